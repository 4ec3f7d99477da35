#pragma once

#include <string>

#include "base/app.hpp"

namespace nimbra::midia {

// play/pause, next or previous on the current media session.
Resultado<> midia_controle(App& app, const std::string& acao);

}  // namespace nimbra::midia
