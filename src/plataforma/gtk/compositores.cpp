// A terminal's window found and raised where the Wayland compositor, not X11, knows the windows
// and the processes behind them: sway (its IPC socket: the tree's pids, then a `focus` command),
// Hyprland (hyprctl) and KWin (a script loaded over D-Bus). The compositor's answers are read
// whole and bounded before any of them is trusted to name a window.
#include "plataforma/gtk/compositores.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "base/sistema.hpp"
#include "plataforma/gtk/processos.hpp"

namespace nimbra::plataforma {

namespace {

constexpr std::chrono::milliseconds LIMITE_DO_COMPOSITOR{2000};
// A tree of a few thousand windows is a few MiB.
constexpr uint32_t MAIOR_RESPOSTA = 32u * 1024 * 1024;
constexpr char MAGICO[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t RUN_COMMAND = 0, GET_TREE = 4;

// Reads exactly `n` bytes before the deadline.
bool ler_ate(int fd, char* destino, size_t n, std::chrono::steady_clock::time_point prazo) {
    while (n > 0) {
        const auto falta =
            std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (falta <= 0 || ::poll(&p, 1, int(falta)) <= 0) return false;
        const ssize_t lidos = ::read(fd, destino, n);
        if (lidos <= 0) return false;
        destino += lidos;
        n -= size_t(lidos);
    }
    return true;
}

// One request on sway's IPC socket ("i3-ipc", payload length, type, payload) and its answer's payload.
Resultado<std::string> pedir_ao_sway(const std::string& caminho, uint32_t tipo, const std::string& carga) {
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    if (caminho.empty() || caminho.size() >= sizeof endereco.sun_path) return erro("o sway não disse onde ouve");
    std::memcpy(endereco.sun_path, caminho.data(), caminho.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return erro("o sway não respondeu");
    struct Fechar {
        int fd;
        ~Fechar() { ::close(fd); }
    } fechar{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) return erro("o sway não respondeu");

    std::string pedido(MAGICO, sizeof MAGICO);
    const uint32_t cabecalho[2] = {uint32_t(carga.size()), tipo};
    pedido.append(reinterpret_cast<const char*>(cabecalho), sizeof cabecalho);
    pedido += carga;
    if (!escrever_tudo(fd, pedido)) return erro("o sway não respondeu");

    const auto prazo = std::chrono::steady_clock::now() + LIMITE_DO_COMPOSITOR;
    char topo[sizeof MAGICO + 8];
    if (!ler_ate(fd, topo, sizeof topo, prazo) || std::memcmp(topo, MAGICO, sizeof MAGICO) != 0)
        return erro("o sway não respondeu");
    uint32_t tamanho = 0;
    std::memcpy(&tamanho, topo + sizeof MAGICO, sizeof tamanho);
    if (tamanho > MAIOR_RESPOSTA) return erro("a resposta do sway é grande demais");
    std::string resposta(tamanho, '\0');
    if (!ler_ate(fd, resposta.data(), tamanho, prazo)) return erro("o sway não respondeu");
    return resposta;
}

// The windows of sway's tree by the pid of their program; of several, the focused one, else the
// first met.
std::map<int32_t, int64_t> janelas_do_sway(const Json& arvore) {
    std::map<int32_t, int64_t> r;
    std::vector<const Json*> pilha{&arvore};
    while (!pilha.empty()) {
        const Json& no = *pilha.back();
        pilha.pop_back();
        if (!no.is_object()) continue;
        const auto pid = no.find("pid");
        const auto id = no.find("id");
        if (pid != no.end() && id != no.end() && pid->is_number_integer() && id->is_number_integer()) {
            const auto p = pid->get<int64_t>();
            if (p > 0 && p < (int64_t(1) << 31) && (!r.contains(int32_t(p)) || no.value("focused", false)))
                r[int32_t(p)] = id->get<int64_t>();
        }
        for (const char* filhos : {"nodes", "floating_nodes"})
            if (auto f = no.find(filhos); f != no.end() && f->is_array())
                for (const auto& filho : *f) pilha.push_back(&filho);
    }
    return r;
}

Resultado<std::string> focar_no_sway(const std::string& soquete, const std::vector<int32_t>& linhagem) {
    auto arvore = pedir_ao_sway(soquete, GET_TREE, "");
    if (!arvore) return erro(arvore.error());
    const Json lida = Json::parse(*arvore, nullptr, false);
    if (lida.is_discarded()) return erro("o sway respondeu o que não se entende");
    const auto janelas = janelas_do_sway(lida);
    for (const int32_t pid : linhagem) {
        const auto it = janelas.find(pid);
        if (it == janelas.end()) continue;
        auto feito = pedir_ao_sway(soquete, RUN_COMMAND, "[con_id=" + std::to_string(it->second) + "] focus");
        if (!feito) return erro(feito.error());
        const Json r = Json::parse(*feito, nullptr, false);
        if (!r.is_array() || r.empty() || !r[0].is_object() || !r[0].value("success", false))
            return erro("o sway recusou o foco na janela do pid " + std::to_string(pid));
        return "janela " + std::to_string(it->second) + " do sway, do pid " + std::to_string(pid);
    }
    return erro("nenhuma janela do sway acima do pid " + std::to_string(linhagem.empty() ? 0 : linhagem.front()));
}

Resultado<std::string> focar_no_hyprland(const std::vector<int32_t>& linhagem) {
    auto clientes = rodar({"hyprctl", "clients", "-j"});
    if (!clientes) return erro(clientes.error());
    const Json lidos = Json::parse(*clientes, nullptr, false);
    if (!lidos.is_array()) return erro("o hyprctl respondeu o que não se entende");
    std::map<int32_t, std::string> janelas;
    for (const auto& c : lidos) {
        if (!c.is_object() || !c.value("pid", Json()).is_number_integer() || !c.value("address", Json()).is_string())
            continue;
        const auto pid = c["pid"].get<int64_t>();
        const auto endereco = c["address"].get<std::string>();
        // "0x55d0…": anything else is not passed on as an argument.
        const bool valido = endereco.size() > 2 && endereco.size() <= 18 && endereco.starts_with("0x") &&
                            endereco.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
        if (pid > 0 && pid < (int64_t(1) << 31) && valido) janelas.try_emplace(int32_t(pid), endereco);
    }
    for (const int32_t pid : linhagem) {
        const auto it = janelas.find(pid);
        if (it == janelas.end()) continue;
        if (auto feito = rodar({"hyprctl", "dispatch", "focuswindow", "address:" + it->second}); !feito)
            return erro(feito.error());
        return "janela " + it->second + " do Hyprland, do pid " + std::to_string(pid);
    }
    return erro("nenhuma janela do Hyprland acima do pid " + std::to_string(linhagem.empty() ? 0 : linhagem.front()));
}

// KWin takes no window command from outside, but runs scripts loaded over D-Bus: one that
// activates the first window whose pid is in the chain. Its own API differs between KWin 5
// (clientList, activeClient) and 6 (windowList, activeWindow).
Resultado<std::string> focar_no_kwin(GDBusConnection* barramento, const std::vector<int32_t>& linhagem) {
    std::string pids;
    for (const int32_t pid : linhagem) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
    const std::string script =
        "const pids = [" + pids + "];\n"
        "const janelas = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
        "for (const pid of pids) {\n"
        "  const j = janelas.find(c => c.pid === pid && c.normalWindow);\n"
        "  if (!j) continue;\n"
        "  if (\"activeWindow\" in workspace) workspace.activeWindow = j; else workspace.activeClient = j;\n"
        "  break;\n"
        "}\n";
    gchar* caminho = nullptr;
    const int fd = g_file_open_tmp("nimbra-kwin-XXXXXX.js", &caminho, nullptr);
    if (fd < 0) return erro("o script do KWin não pôde ser escrito");
    const bool escrito = bool(escrever_tudo(fd, script));
    ::close(fd);
    const std::string arquivo = caminho;
    g_free(caminho);
    if (!escrito) {
        ::unlink(arquivo.c_str());
        return erro("o script do KWin não pôde ser escrito");
    }
    const std::string nome = "nimbra-terminal-" + std::to_string(::getpid());
    auto chamar = [&](const std::string& objeto, const char* interface, const char* metodo, GVariant* args,
                      const GVariantType* resposta) {
        return g_dbus_connection_call_sync(barramento, "org.kde.KWin", objeto.c_str(), interface, metodo, args,
                                           resposta, G_DBUS_CALL_FLAGS_NONE, int(LIMITE_DO_COMPOSITOR.count()),
                                           nullptr, nullptr);
    };
    // A script of the same name left by an earlier jump would refuse the new one.
    if (GVariant* v = chamar("/Scripting", "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", nome.c_str()),
                             nullptr))
        g_variant_unref(v);
    GVariant* carregado = chamar("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                 g_variant_new("(ss)", arquivo.c_str(), nome.c_str()), G_VARIANT_TYPE("(i)"));
    Resultado<std::string> r = erro("o KWin não carregou o script");
    if (carregado) {
        gint32 id = -1;
        g_variant_get(carregado, "(i)", &id);
        g_variant_unref(carregado);
        if (GVariant* v = chamar("/Scripting/Script" + std::to_string(id), "org.kde.kwin.Script", "run", nullptr, nullptr)) {
            g_variant_unref(v);
            r = "KWin: a janela do primeiro dos pids " + pids + " que tem uma";
        } else {
            r = erro("o KWin não rodou o script");
        }
        if (GVariant* v = chamar("/Scripting", "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", nome.c_str()),
                                 nullptr))
            g_variant_unref(v);
    }
    ::unlink(arquivo.c_str());
    return r;
}

// KWin on its own session bus, in a Wayland session (on X11 its windows are found through X11).
GDBusConnection* kwin_no_wayland() {
    if (!g_getenv("WAYLAND_DISPLAY")) return nullptr;
    GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!b) return nullptr;
    GVariant* v = g_dbus_connection_call_sync(b, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.kde.KWin"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean tem = FALSE;
    if (v) {
        g_variant_get(v, "(b)", &tem);
        g_variant_unref(v);
    }
    if (tem) return b;
    g_object_unref(b);
    return nullptr;
}

}  // namespace

std::optional<Resultado<std::string>> focar_no_compositor(const std::vector<int32_t>& linhagem) {
    // i3 on X11 answers on the same socket but names no pids: its windows are found through X11.
    if (const char* sway = g_getenv("SWAYSOCK"); sway && *sway) return focar_no_sway(sway, linhagem);
    if (const char* hypr = g_getenv("HYPRLAND_INSTANCE_SIGNATURE"); hypr && *hypr) return focar_no_hyprland(linhagem);
    if (GDBusConnection* kwin = kwin_no_wayland()) {
        auto r = focar_no_kwin(kwin, linhagem);
        g_object_unref(kwin);
        return r;
    }
    return std::nullopt;
}

}  // namespace nimbra::plataforma
