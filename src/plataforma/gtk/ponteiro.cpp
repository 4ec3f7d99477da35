// Pointer position, full-screen detection and the watch that tells the pointer thread when to
// look at them. Each calling thread gets an X connection of its own, so neither touches GDK's
// connection or waits for the UI thread.
#include "plataforma/gtk/plataforma_gtk.hpp"
#include "plataforma/gtk/camadas.hpp"
#include "plataforma/gtk/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace nimbra::plataforma {

namespace {

// Errors on this connection (a window that vanished between two requests) reach GDK's error
// handler, which ignores displays it did not open; every request here checks its own status.
struct Conexao {
    Display* d = nullptr;
    Atom ativa = None, estado = None, cheia = None, tipo = None, area_de_trabalho = None, doca = None;

    // The watch (`vigiar`): what this connection selected events on.
    bool vigiando = false;
    int xi = -1;          // the XInput extension's opcode, when raw motion is selected
    Window ilha = None;   // the watched window (crossings, motion over it, its geometry)
    Window em_frente = None;  // the active window whose state is watched

    Conexao() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        ativa = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        estado = XInternAtom(d, "_NET_WM_STATE", False);
        cheia = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        tipo = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        area_de_trabalho = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        doca = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    }
    ~Conexao() {
        if (d) XCloseDisplay(d);
    }
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    std::vector<unsigned long> propriedade(Window w, Atom nome, Atom tipo) { return propriedade_x11(d, w, nome, tipo); }
};

Conexao& conexao() {
    thread_local Conexao c;
    return c;
}

constexpr long PONTEIRO_NA_ILHA = EnterWindowMask | LeaveWindowMask | PointerMotionMask;
constexpr long EVENTOS_DA_ATIVA = PropertyChangeMask | StructureNotifyMask;

// The masks are this connection's own: other clients' selections on the same windows stay.
void selecionar(Conexao& c, Window w) {
    long m = 0;
    if (w == c.ilha) m |= StructureNotifyMask | (c.xi < 0 ? PONTEIRO_NA_ILHA : 0);
    if (w == c.em_frente) m |= EVENTOS_DA_ATIVA;
    XSelectInput(c.d, w, m);
}

// GDK takes the pointer events of its windows through XInput2, and the server then hands the
// core motion events of that window to nobody else: the pointer over the island is watched
// through XInput2 as well.
void selecionar_ponteiro_na_ilha(Conexao& c) {
    if (c.xi < 0) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_Enter);
    XISetMask(bits, XI_Leave);
    XIEventMask mascara{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(c.d, c.ilha, &mascara, 1);
}

// Follows the active window: its full-screen state and its size count, no other window's.
void seguir_a_ativa(Conexao& c) {
    const auto ativa = c.propriedade(DefaultRootWindow(c.d), c.ativa, XA_WINDOW);
    const Window nova = ativa.empty() ? None : Window(ativa[0]);
    if (nova == c.em_frente) return;
    const Window velha = c.em_frente;
    c.em_frente = nova;
    if (velha != None) selecionar(c, velha);
    if (nova != None) selecionar(c, nova);
}

// Raw motion is reported for every pointer device wherever the pointer is, also over other
// clients' windows; a warp (a program moving the pointer) is not, and is seen instead through
// the crossing and motion events of the watched window (which a warp does produce).
int selecionar_movimento_bruto(Display* d) {
    int opcode = 0, evento = 0, erro = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &evento, &erro)) return -1;
    int maior = 2, menor = 2;
    if (XIQueryVersion(d, &maior, &menor) != Success) return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mascara{XIAllMasterDevices, int(sizeof bits), bits};
    if (XISelectEvents(d, DefaultRootWindow(d), &mascara, 1) != Success) return -1;
    return opcode;
}

void classificar(Conexao& c, XEvent& e, Sinais& s) {
    switch (e.type) {
        case GenericEvent:
            if (e.xcookie.extension == c.xi &&
                (e.xcookie.evtype == XI_RawMotion || e.xcookie.evtype == XI_Motion ||
                 e.xcookie.evtype == XI_Enter || e.xcookie.evtype == XI_Leave))
                s.ponteiro = true;
            break;
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify: s.ponteiro = true; break;
        case PropertyNotify:
            if (e.xproperty.window == DefaultRootWindow(c.d) && e.xproperty.atom == c.ativa) {
                s.tela_cheia = true;
                seguir_a_ativa(c);
            } else if (e.xproperty.window == c.em_frente && e.xproperty.atom == c.estado) {
                s.tela_cheia = true;
            }
            break;
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify: {
            // Only StructureNotify on each window itself is selected: the window the event
            // came for is the one that changed.
            const Window w = e.xany.window;
            if (w == c.ilha) {
                s.janela = true;
                if (e.type == DestroyNotify) c.ilha = None;
            }
            if (w == c.em_frente) {
                s.tela_cheia = true;
                if (e.type == DestroyNotify) c.em_frente = None;
            }
            break;
        }
        default: break;
    }
}

}  // namespace

void PlataformaGtk::acordar_vigia() {
    if (fd_vigia_ < 0) return;
    const uint64_t um = 1;
    (void)!write(fd_vigia_, &um, sizeof um);
}

Resultado<std::optional<Ponto>> PlataformaGtk::ponteiro_na_janela(const std::string& rotulo) {
    if (!camadas_) return erro("o ponteiro é lido na tela inteira");
    if (rotulo != ROTULO_ILHA) return erro("só o ponteiro sobre a ilha é seguido");
    return ponteiro_na_ilha_->onde();
}

// A layer surface: the pointer is reported by the island's own surface (camadas.cpp), and the
// layers keep the island under full screen or above it; nothing else to watch.
Resultado<Sinais> PlataformaGtk::vigiar_camada(std::chrono::milliseconds limite) {
    Sinais s;
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        s.ponteiro = ponteiro_na_ilha_->limpar();
        uint64_t n = 0;
        if (read(fd_vigia_, &n, sizeof n) == sizeof n && n) s.acordado = true;
        if (s != Sinais{}) return s;
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (falta.count() <= 0) return s;
        pollfd fds[2] = {{ponteiro_na_ilha_->fd(), POLLIN, 0}, {fd_vigia_, POLLIN, 0}};
        if (poll(fds, 2, int(std::min<int64_t>(falta.count(), 24 * 3600 * 1000))) < 0 && errno != EINTR)
            return erro("a espera por eventos da tela falhou");
    }
}

Resultado<Sinais> PlataformaGtk::vigiar(const std::string& rotulo, std::chrono::milliseconds limite) {
    if (camadas_) return vigiar_camada(limite);
    auto& c = conexao();
    if (!c.d || fd_vigia_ < 0) return erro("sem conexão com a tela");
    if (!c.vigiando) {
        c.vigiando = true;
        c.xi = selecionar_movimento_bruto(c.d);
        XSelectInput(c.d, DefaultRootWindow(c.d), PropertyChangeMask);
        seguir_a_ativa(c);
    }
    // The window exists from the start but reaches the screen only when shown.
    if (c.ilha == None) {
        if (const Window w = id_x(rotulo)) {
            c.ilha = w;
            selecionar(c, w);
            selecionar_ponteiro_na_ilha(c);
        }
    }

    Sinais s;
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        // Replies to earlier requests may have brought events along: those are queued already.
        while (XPending(c.d)) {
            XEvent e;
            XNextEvent(c.d, &e);
            classificar(c, e, s);
        }
        uint64_t n = 0;
        if (read(fd_vigia_, &n, sizeof n) == sizeof n && n) s.acordado = true;
        if (s != Sinais{}) return s;

        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (falta.count() <= 0) return s;
        pollfd fds[2] = {{ConnectionNumber(c.d), POLLIN, 0}, {fd_vigia_, POLLIN, 0}};
        const int r = poll(fds, 2, int(std::min<int64_t>(falta.count(), 24 * 3600 * 1000)));
        if (r < 0 && errno != EINTR) return erro("a espera por eventos da tela falhou");
        if (fds[0].revents & (POLLERR | POLLHUP)) return erro("a conexão com a tela caiu");
    }
}

std::optional<Posicao> PlataformaGtk::ponteiro() {
    auto& c = conexao();
    if (!c.d) return std::nullopt;
    Window raiz = DefaultRootWindow(c.d), raiz_ret = None, filha = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mascara = 0;
    // False: the pointer is on another screen of this display; its position means nothing here.
    if (!XQueryPointer(c.d, raiz, &raiz_ret, &filha, &x, &y, &wx, &wy, &mascara)) return std::nullopt;
    // Over no X window under XWayland: over a native one, somewhere this client cannot see.
    if (xwayland_ && filha == None) return std::nullopt;
    return Posicao{x, y};
}

Resultado<bool> PlataformaGtk::tela_cheia() {
    // The island sits in the top layer, which a compositor draws under a full-screen window,
    // and in the overlay above it while a card waits: never hidden by hand.
    if (camadas_) return false;
    auto& c = conexao();
    if (!c.d) return erro("sem conexão com a tela");
    const Window raiz = DefaultRootWindow(c.d);
    const auto ativa = c.propriedade(raiz, c.ativa, XA_WINDOW);
    if (ativa.empty() || ativa[0] == None) return false;
    const Window w = Window(ativa[0]);

    for (auto a : c.propriedade(w, c.estado, XA_ATOM))
        if (Atom(a) == c.cheia) return true;

    // Some programs go full screen by covering a monitor without asking the window manager. A
    // desktop background or a panel covers one too and is no reason to hide.
    for (auto t : c.propriedade(w, c.tipo, XA_ATOM))
        if (Atom(t) == c.area_de_trabalho || Atom(t) == c.doca) return false;
    XWindowAttributes atributos;
    if (!XGetWindowAttributes(c.d, w, &atributos) || atributos.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window filha = None;
    if (!XTranslateCoordinates(c.d, w, raiz, 0, 0, &x, &y, &filha)) return false;
    const long direita = long(x) + atributos.width, baixo = long(y) + atributos.height;
    for (const auto& m : monitores()) {
        if (x <= m.posicao.x && y <= m.posicao.y && direita >= long(m.posicao.x) + long(m.tamanho.w) &&
            baixo >= long(m.posicao.y) + long(m.tamanho.h))
            return true;
    }
    return false;
}

}  // namespace nimbra::plataforma
