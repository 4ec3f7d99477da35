// Reading X11 window properties, for the pieces of the Linux layer that speak Xlib directly.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace nimbra::plataforma {

// The 32-bit items of a window property of type `tipo` (Xlib hands them over as longs), at most
// `maximo` of them; empty when the window has no such property.
inline std::vector<unsigned long> propriedade_x11(Display* d, Window w, Atom nome, Atom tipo, long maximo = 1024) {
    std::vector<unsigned long> r;
    Atom tipo_real = None;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* dados = nullptr;
    if (XGetWindowProperty(d, w, nome, 0, maximo, False, tipo, &tipo_real, &formato, &n, &resto, &dados) != Success)
        return r;
    if (dados && formato == 32 && tipo_real == tipo) {
        auto* itens = reinterpret_cast<unsigned long*>(dados);
        r.assign(itens, itens + n);
    }
    if (dados) XFree(dados);
    return r;
}

}  // namespace nimbra::plataforma
