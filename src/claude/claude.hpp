// Claude Code's user settings file: putting the program's HTTP hooks in, taking them out and
// saying whether they are there. The file is the only record; every call reads it again.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "base/tipos.hpp"

namespace nimbra::claude {

struct EstadoClaude {
    bool ligada = false;
    std::string caminho;
    std::optional<std::string> erro;
    bool ganchos_desligados = false;
};

Json para_json(const EstadoClaude& e);

struct EventoDeGancho {
    const char* nome;
    const char* matcher;  // nullptr: the entry has no matcher
    const char* caminho;  // "evento" or "permissao", after /claude/
    int timeout;          // seconds
};

// In the order they are installed.
inline constexpr std::array<EventoDeGancho, 6> EVENTOS_DE_GANCHO{{
    {"UserPromptSubmit", nullptr, "evento", 5},
    {"PreToolUse", "*", "evento", 5},
    {"PermissionRequest", "*", "permissao", 600},
    {"Notification", nullptr, "evento", 5},
    {"Stop", nullptr, "evento", 5},
    {"SessionEnd", nullptr, "evento", 5},
}};

inline constexpr const char* SEM_PASTA = "não achei a pasta do usuário";

// CLAUDE_CONFIG_DIR when set and not empty, else USERPROFILE or HOME followed by ".claude".
std::optional<std::filesystem::path> pasta_do_claude();
std::filesystem::path arquivo_de_settings(const std::filesystem::path& pasta);

// The entry installed for one event, e.g. {"matcher":"*","hooks":[{"type":"http",...}]}.
Json entrada_do_gancho(const EventoDeGancho& evento);
// A hook object whose url points at this program's bridge.
bool eh_gancho_nosso(const Json& gancho);

// The parsed file: a missing, empty or blank file is an empty object.
Resultado<Json> ler_settings(const std::filesystem::path& arquivo);
// Takes the program's hooks out of `settings` in place, dropping what becomes empty; true when
// at least one was found.
bool remover_ganchos(Json& settings);
// Backup, temporary file, rename over the file (through a symbolic link to its target).
Resultado<> gravar_settings(const std::filesystem::path& arquivo, const Json& settings);

// The same operations on an explicit folder (none: no folder was found); the versions without
// it use pasta_do_claude().
EstadoClaude ler_estado(const std::optional<std::filesystem::path>& pasta);
Resultado<EstadoClaude> instalar_ganchos(const std::optional<std::filesystem::path>& pasta);
Resultado<EstadoClaude> desinstalar_ganchos(const std::optional<std::filesystem::path>& pasta);

EstadoClaude ler_estado();
Resultado<EstadoClaude> instalar_ganchos();
Resultado<EstadoClaude> desinstalar_ganchos();

EstadoClaude claude_estado();

}  // namespace nimbra::claude
