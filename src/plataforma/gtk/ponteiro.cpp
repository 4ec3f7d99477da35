// Pointer position and full-screen detection for the pointer thread. Each calling thread gets an
// X connection of its own, so polling never touches GDK's connection or waits for the UI thread.
#include "plataforma/gtk/plataforma_gtk.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nimbra::plataforma {

namespace {

// Errors on this connection (a window that vanished between two requests) reach GDK's error
// handler, which ignores displays it did not open; every request here checks its own status.
struct Conexao {
    Display* d = nullptr;
    Atom ativa = None, estado = None, cheia = None, tipo = None, area_de_trabalho = None, doca = None;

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

    // The 32-bit items of a window property (Xlib hands them over as longs).
    std::vector<unsigned long> propriedade(Window w, Atom nome, Atom tipo) {
        std::vector<unsigned long> r;
        Atom tipo_real = None;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* dados = nullptr;
        if (XGetWindowProperty(d, w, nome, 0, 1024, False, tipo, &tipo_real, &formato, &n, &resto, &dados) != Success)
            return r;
        if (dados && formato == 32 && tipo_real == tipo) {
            auto* itens = reinterpret_cast<unsigned long*>(dados);
            r.assign(itens, itens + n);
        }
        if (dados) XFree(dados);
        return r;
    }
};

Conexao& conexao() {
    thread_local Conexao c;
    return c;
}

}  // namespace

std::optional<Posicao> PlataformaGtk::ponteiro() {
    auto& c = conexao();
    if (!c.d) return std::nullopt;
    Window raiz = DefaultRootWindow(c.d), raiz_ret = None, filha = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mascara = 0;
    // False: the pointer is on another screen of this display; its position means nothing here.
    if (!XQueryPointer(c.d, raiz, &raiz_ret, &filha, &x, &y, &wx, &wy, &mascara)) return std::nullopt;
    return Posicao{x, y};
}

Resultado<bool> PlataformaGtk::tela_cheia() {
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
