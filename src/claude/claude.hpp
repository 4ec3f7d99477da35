// Claude Code's user settings file: putting the program's HTTP hooks in, taking them out and
// saying whether they are there. The file is the only record; every call reads it again.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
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
// {"hooks": {...}}: what installing adds, event by event, for pasting into the settings.json of
// another machine whose hooks reach this one through a forward. Each hook carries `segredo`, when
// given, in the header the bridge asks of forwarded connections (`cabecalho`).
Json bloco_de_ganchos(const std::optional<std::pair<std::string, std::string>>& cabecalho = std::nullopt);
// A hook object whose url points at this program's bridge.
bool eh_gancho_nosso(const Json& gancho);

// The parsed file: a missing, empty or blank file is an empty object. JSON nested deeper than
// PROFUNDIDADE_DO_SETTINGS is refused as invalid (writing it back would overflow the stack).
inline constexpr size_t PROFUNDIDADE_DO_SETTINGS = 512;
Resultado<Json> ler_settings(const std::filesystem::path& arquivo);
// Takes the program's hooks (those `nosso` says are) out of `settings` in place, dropping what
// becomes empty; true when at least one was found. Other agents' hook files have the same shape.
bool remover_ganchos(Json& settings, const std::function<bool(const Json&)>& nosso = eh_gancho_nosso);
// Whether an event's list of matcher entries holds a hook `nosso` takes for ours.
bool tem_gancho(const Json& lista, const std::function<bool(const Json&)>& nosso = eh_gancho_nosso);
// Backup, temporary file, rename over the file (through a symbolic link to its target).
Resultado<> gravar_settings(const std::filesystem::path& arquivo, const Json& settings);

// Claude Code writes the same file: read, change and write must not undo what it wrote in
// between. Reads the file, applies `mudar` (an error stops everything; false: nothing to write)
// and writes the result only when the file still holds what was read; otherwise reads it again
// and redoes the change, up to TENTATIVAS_DE_GRAVAR times. A file found empty or cut short (a
// writer saving in place, caught between its truncation and its write) is read again before it is
// believed; a write that lands in the file just as it is replaced is read back from the replaced
// file and merged in turn, and so is a file another writer renamed in after the check (the swap
// takes it out whole). `antes_de_trocar` runs after each temporary file is written, just before
// that check, and `apos_conferir` right after it (tests change the file there).
inline constexpr int TENTATIVAS_DE_GRAVAR = 5;
using Mudanca = std::function<Resultado<bool>(Json&)>;
Resultado<> editar_settings(const std::filesystem::path& arquivo, const Mudanca& mudar,
                            const std::function<void()>& antes_de_trocar = {},
                            const std::function<void()>& apos_conferir = {});

// The same operations on an explicit folder (none: no folder was found); the versions without
// it use pasta_do_claude().
EstadoClaude ler_estado(const std::optional<std::filesystem::path>& pasta);
Resultado<EstadoClaude> instalar_ganchos(const std::optional<std::filesystem::path>& pasta,
                                         const std::function<void()>& antes_de_trocar = {});
Resultado<EstadoClaude> desinstalar_ganchos(const std::optional<std::filesystem::path>& pasta,
                                            const std::function<void()>& antes_de_trocar = {});

EstadoClaude ler_estado();
Resultado<EstadoClaude> instalar_ganchos();
Resultado<EstadoClaude> desinstalar_ganchos();

EstadoClaude claude_estado();

}  // namespace nimbra::claude
