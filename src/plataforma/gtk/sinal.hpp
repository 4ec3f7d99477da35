// A C++ lambda as a GObject signal handler (a function, so commas inside need no care).
#pragma once

#include <glib-object.h>

namespace nimbra::plataforma {

template <typename F>
GCallback sinal(F f) {
    return reinterpret_cast<GCallback>(f);
}

}  // namespace nimbra::plataforma
