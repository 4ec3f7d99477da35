#include "midia/midia.hpp"

namespace nimbra::midia {

Resultado<> midia_controle(App&, const std::string&) {
    return erro("os controles de mídia ainda não estão disponíveis nesta versão");
}

}  // namespace nimbra::midia
