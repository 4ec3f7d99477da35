// Raising a window through the Wayland compositor that manages it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/plataforma.hpp"

namespace nimbra::plataforma {

// Focuses the window of the first process of `linhagem` (a process, then its parent, and so on)
// that has one, asking the session's compositor; what was done, or why nothing was. None: this
// session's compositor is not one that can be asked.
std::optional<Resultado<std::string>> focar_no_compositor(const std::vector<int32_t>& linhagem);

}  // namespace nimbra::plataforma
