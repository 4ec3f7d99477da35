#pragma once

#include <optional>
#include <string>

#include "lib/app.hpp"

namespace nimbra::claude {

struct EstadoClaude {
    bool ligada = false;
    std::string caminho;
    std::optional<std::string> erro;
    bool ganchos_desligados = false;
};

Json para_json(const EstadoClaude& e);

EstadoClaude ler_estado();
Resultado<EstadoClaude> instalar_ganchos();
Resultado<EstadoClaude> desinstalar_ganchos();

// Commands: the operations plus their log lines and the tray mark.
Resultado<EstadoClaude> claude_ligar(App& app);
Resultado<EstadoClaude> claude_desligar(App& app);
EstadoClaude claude_estado();

}  // namespace nimbra::claude
