// The agents whose hooks reach the bridge besides Claude Code: Codex CLI and Gemini CLI. Their
// command hooks run the relay (`rele.hpp`), which posts the hook's input under the agent's own
// route; here each body becomes the shape the rest of the bridge and the pages already know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/tipos.hpp"

namespace nimbra::ponte {

enum class Agente { claude, codex, gemini };

// "claude", "codex", "gemini": the `agente` of the events and cards, and the relay's argument.
std::string_view nome_do_agente(Agente a);
std::optional<Agente> agente_de_nome(std::string_view nome);

// The bridge's routes of an agent's relay: /codex/evento, /codex/permissao, /gemini/evento.
struct RotaDeAgente {
    Agente agente;
    bool permissao;
};
std::optional<RotaDeAgente> rota_de_agente(std::string_view rota);
// The route the relay posts a hook body to: only Codex's PermissionRequest waits for a decision.
std::string rota_do_rele(Agente agente, const Json& corpo);

// A hook body of `agente` in Claude Code's shape: Gemini's events and tools under the names the
// pages know (BeforeTool -> PreToolUse, run_shell_command -> Bash, its permission notification ->
// a "permission_prompt" Notification whose `tool_input` holds the command, or the file and its
// diff); Codex's bodies already have that shape. What the agent cannot take in an answer (Codex
// fails closed on `updatedPermissions`) is dropped here, so no card can offer it.
Json normalizar(Agente agente, Json corpo);

}  // namespace nimbra::ponte
