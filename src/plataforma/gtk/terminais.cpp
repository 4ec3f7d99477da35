// A conversation's terminal brought to the front. Inside tmux the pane is selected with tmux's own
// commands (run with an argument vector, never through a shell) in an attached client; the window
// is the one of the nearest ancestor of that client (or, outside tmux, of the process itself):
// asked of the Wayland compositor where it can say (compositores.cpp), else the one whose
// _NET_WM_PID it is, activated as a pager does so that window managers honour it over their
// focus-stealing rules. The island's own window never takes the focus on the way.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plataforma/gtk/compositores.hpp"
#include "plataforma/gtk/plataforma_gtk.hpp"
#include "plataforma/gtk/processos.hpp"
#include "plataforma/gtk/x11.hpp"

namespace nimbra::plataforma {

namespace {


std::string hex(unsigned long v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// "%12": a pane as tmux names it in TMUX_PANE.
bool painel_valido(const std::string& p) {
    if (p.size() < 2 || p.size() > 12 || p[0] != '%') return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

std::vector<std::string> linhas(const std::string& texto) {
    std::vector<std::string> r;
    std::istringstream s(texto);
    std::string l;
    while (std::getline(s, l))
        if (!l.empty()) r.push_back(l);
    return r;
}

struct NoTmux {
    int32_t cliente = 0;  // the pid of the client now showing the pane
    std::string painel;
};

// Selects the pane of a process inside tmux and shows it in an attached client; none when the
// process is not inside tmux.
Resultado<std::optional<NoTmux>> selecionar_no_tmux(int32_t pid) {
    const auto tmux = variavel_do_processo(pid, "TMUX");
    const auto painel = variavel_do_processo(pid, "TMUX_PANE");
    if (!tmux || !painel || tmux->empty()) return std::optional<NoTmux>();
    // "socket,server pid,session": the socket's path may hold commas of its own.
    const auto ultima = tmux->rfind(',');
    const auto penultima = ultima == std::string::npos || ultima == 0 ? std::string::npos : tmux->rfind(',', ultima - 1);
    const std::string socket = penultima == std::string::npos ? "" : tmux->substr(0, penultima);
    if (socket.empty() || socket.front() != '/' || !painel_valido(*painel))
        return erro("o ambiente do processo não diz qual é o tmux");
    const std::vector<std::string> base{"tmux", "-S", socket};
    auto com = [&](std::initializer_list<std::string> resto) {
        std::vector<std::string> v = base;
        v.insert(v.end(), resto);
        return v;
    };

    auto sessao = rodar(com({"display-message", "-p", "-t", *painel, "#{session_id}"}));
    if (!sessao) return erro("o painel " + *painel + " do tmux não existe mais");
    const auto lidas = linhas(*sessao);
    const std::string id_da_sessao = lidas.empty() ? "" : lidas.front();

    // The client to show it in: one already on that session, else the one used last. Switching
    // every attached client would pull other terminals away from what they show.
    auto clientes = rodar(com({"list-clients", "-F", "#{client_activity} #{client_pid} #{session_id} #{client_tty}"}));
    if (!clientes) return erro("o tmux não listou os clientes");
    struct Cliente {
        uint64_t atividade = 0;
        int32_t pid = 0;
        std::string sessao, tty;
    };
    std::optional<Cliente> escolhido;
    bool na_sessao = false;
    for (const auto& l : linhas(*clientes)) {
        std::istringstream campos(l);
        Cliente c;
        if (!(campos >> c.atividade >> c.pid >> c.sessao >> c.tty) || c.pid <= 0) continue;
        const bool este_na_sessao = c.sessao == id_da_sessao;
        if (!escolhido || (este_na_sessao && !na_sessao) ||
            (este_na_sessao == na_sessao && c.atividade > escolhido->atividade)) {
            escolhido = c;
            na_sessao = este_na_sessao;
        }
    }
    if (!escolhido) return erro("a sessão do tmux não está aberta em nenhum terminal");
    if (!na_sessao) {
        if (auto feito = rodar(com({"switch-client", "-c", escolhido->tty, "-t", *painel})); !feito)
            return erro(feito.error());
    }
    if (auto feito = rodar(com({"select-window", "-t", *painel})); !feito) return erro(feito.error());
    if (auto feito = rodar(com({"select-pane", "-t", *painel})); !feito) return erro(feito.error());
    return std::optional<NoTmux>(NoTmux{escolhido->pid, *painel});
}

// The managed top-level windows by the pid that put its name on them; where a process has
// several (one terminal program, many windows), the one highest in the stack.
std::map<int32_t, Window> janelas_por_pid(Display* d) {
    std::map<int32_t, Window> r;
    const Window raiz = DefaultRootWindow(d);
    auto janelas = propriedade_x11(d, raiz, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 16384);
    if (janelas.empty()) janelas = propriedade_x11(d, raiz, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 16384);
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    for (const auto w : janelas) {
        // Bottom to top: a later window of the same process replaces an earlier one.
        const auto pid = propriedade_x11(d, w, wm_pid, XA_CARDINAL, 1);
        if (!pid.empty() && pid[0] > 0 && pid[0] < (1ul << 31)) r[static_cast<int32_t>(pid[0])] = w;
    }
    return r;
}

}  // namespace

Resultado<std::string> PlataformaGtk::trazer_terminal(const Processo& processo) {
    const auto estado = estado_do_processo(processo.pid);
    if (!estado || estado->inicio != processo.inicio)
        return erro("o processo " + std::to_string(processo.pid) + " da conversa terminou");

    auto tmux = selecionar_no_tmux(processo.pid);
    if (!tmux) return erro(tmux.error());
    const int32_t inicio = *tmux ? (*tmux)->cliente : processo.pid;
    std::string feito = *tmux ? "tmux " + (*tmux)->painel + ", " : "";
    const auto ancestrais = linhagem(inicio);

    // A Wayland compositor knows the windows of native programs, which X11 never sees; sway's
    // tree holds its X11 ones too.
    if (auto no_compositor = focar_no_compositor(ancestrais)) {
        if (!*no_compositor) return erro(feito + no_compositor->error());
        return feito + **no_compositor;
    }

    return na_ui([&]() -> Resultado<std::string> {
        GdkDisplay* tela = gdk_display_get_default();
        if (!tela || !GDK_IS_X11_DISPLAY(tela))
            return erro(feito + "nenhuma janela de terminal acima do pid " + std::to_string(inicio) +
                        " (este compositor não diz de quem são as janelas)");
        Display* d = GDK_DISPLAY_XDISPLAY(tela);
        gdk_x11_display_error_trap_push(tela);
        const auto janelas = janelas_por_pid(d);
        gdk_x11_display_error_trap_pop_ignored(tela);

        for (const int32_t pid : ancestrais) {
            const auto it = janelas.find(pid);
            if (it == janelas.end()) continue;
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = it->second;
            ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            ev.xclient.format = 32;
            // Source 2: a pager, acting for the user; the time of the click that asked for it.
            ev.xclient.data.l[0] = 2;
            ev.xclient.data.l[1] = static_cast<long>(gdk_x11_display_get_user_time(tela));
            ev.xclient.data.l[2] = 0;
            gdk_x11_display_error_trap_push(tela);
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            XFlush(d);
            gdk_x11_display_error_trap_pop_ignored(tela);
            return feito + "janela " + hex(it->second) + " do pid " + std::to_string(pid);
        }
        return erro(feito + "nenhuma janela de terminal acima do pid " + std::to_string(inicio));
    });
}

}  // namespace nimbra::plataforma
