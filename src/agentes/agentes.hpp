// The hooks of the other agents' CLIs: Codex CLI (`$CODEX_HOME/hooks.json`) and Gemini CLI
// (`~/.gemini/settings.json`). Both run command hooks only, so each hook runs the relay
// (`nimbra --gancho codex|gemini`). Their files are edited as Claude Code's is: merged, backed
// up, replaced in one step, and never written when they cannot be read.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/tipos.hpp"

namespace nimbra::agentes {

enum class Agente { codex, gemini };
inline constexpr std::array<Agente, 2> AGENTES{Agente::codex, Agente::gemini};

// "codex", "gemini": the relay's argument and the tray item's id.
std::string_view nome(Agente a);
// "Codex", "Gemini CLI": what the user reads.
std::string_view nome_para_gente(Agente a);

struct EstadoAgente {
    bool ligada = false;      // every event has the program's hook
    bool instalado = false;   // the agent's folder exists: it has been used on this account
    std::string caminho;      // the hooks file; empty when no folder was found
    std::optional<std::string> erro;
};
Json para_json(const EstadoAgente& e);

struct EventoDoAgente {
    const char* nome;
    int timeout;  // in the agent's own unit: seconds for Codex, milliseconds for Gemini
};
// Codex waits on PermissionRequest far past the bridge's limit, so its own prompt is never taken
// from the user by a killed hook. Gemini has no permission event: every hook is answered at once;
// its AfterTool tells that a tool it asked about in the terminal has run.
inline constexpr std::array<EventoDoAgente, 6> EVENTOS_DO_CODEX{{
    {"SessionStart", 10},
    {"UserPromptSubmit", 10},
    {"PreToolUse", 10},
    {"PermissionRequest", 600},
    {"Stop", 10},
    {"SessionEnd", 10},
}};
inline constexpr std::array<EventoDoAgente, 7> EVENTOS_DO_GEMINI{{
    {"SessionStart", 10000},
    {"BeforeAgent", 10000},
    {"BeforeTool", 10000},
    {"Notification", 10000},
    {"AfterTool", 10000},
    {"AfterAgent", 10000},
    {"SessionEnd", 10000},
}};

// CODEX_HOME when set and not empty, else HOME followed by ".codex"; GEMINI_CLI_HOME (or HOME)
// followed by ".gemini".
std::optional<std::filesystem::path> pasta_do_agente(Agente a);
std::filesystem::path arquivo_de_ganchos(Agente a, const std::filesystem::path& pasta);

// The command every hook of `a` runs: the executable's path quoted for the shell, then
// "--gancho" and the agent. Nothing else (no version, no port): Codex asks the user to trust a
// hook again whenever its text changes.
std::string comando_do_rele(const std::filesystem::path& executavel, Agente a);
// A hook object that runs the relay for `a`, from any executable path (a program moved or
// reinstalled elsewhere still finds its old hooks).
bool eh_gancho_nosso(Agente a, const Json& gancho);

EstadoAgente ler_estado(Agente a, const std::optional<std::filesystem::path>& pasta);
Resultado<EstadoAgente> instalar_ganchos(Agente a, const std::optional<std::filesystem::path>& pasta,
                                         const std::filesystem::path& executavel);
Resultado<EstadoAgente> desinstalar_ganchos(Agente a, const std::optional<std::filesystem::path>& pasta);

// The same, in the agent's own folder and with this program's executable.
EstadoAgente ler_estado(Agente a);
Resultado<EstadoAgente> instalar_ganchos(Agente a);
Resultado<EstadoAgente> desinstalar_ganchos(Agente a);

}  // namespace nimbra::agentes
