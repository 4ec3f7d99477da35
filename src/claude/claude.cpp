#include "claude/claude.hpp"

namespace nimbra::claude {

Json para_json(const EstadoClaude& e) {
    Json j;
    j["ligada"] = e.ligada;
    j["caminho"] = e.caminho;
    j["erro"] = e.erro ? Json(*e.erro) : Json(nullptr);
    j["ganchos_desligados"] = e.ganchos_desligados;
    return j;
}

EstadoClaude ler_estado() { return {}; }
Resultado<EstadoClaude> instalar_ganchos() { return erro("a ligação com o Claude Code ainda não está disponível"); }
Resultado<EstadoClaude> desinstalar_ganchos() { return erro("a ligação com o Claude Code ainda não está disponível"); }
Resultado<EstadoClaude> claude_ligar(App&) { return instalar_ganchos(); }
Resultado<EstadoClaude> claude_desligar(App&) { return desinstalar_ganchos(); }
EstadoClaude claude_estado() { return ler_estado(); }

}  // namespace nimbra::claude
