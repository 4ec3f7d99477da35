#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/tipos.hpp"

namespace nimbra::plataforma {

// One running copy per user session.
class Instancia {
public:
    virtual ~Instancia() = default;
    // true: this process is the one instance, and `ao_outra` will receive (on the UI thread)
    // the arguments and working directory of every later start. false: another instance runs
    // and has been handed `args`; the caller should end with code 0.
    virtual Resultado<bool> instancia_unica(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string>, std::string)> ao_outra) = 0;
};

}  // namespace nimbra::plataforma
