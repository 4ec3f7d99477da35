#include "ponte/agentes.hpp"

#include <array>
#include <utility>

namespace nimbra::ponte {

namespace {

// Gemini CLI's tools under the names whose descriptions the pages already have; its parameters
// are Claude Code's own (file_path, command, pattern, query), but for the folder of a listing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> FERRAMENTAS_DO_GEMINI{{
    {"run_shell_command", "Bash"},
    {"write_file", "Write"},
    {"replace", "Edit"},
    {"read_file", "Read"},
    {"read_many_files", "Read"},
    {"glob", "Glob"},
    {"grep_search", "Grep"},
    {"web_fetch", "WebFetch"},
    {"google_web_search", "WebSearch"},
}};

// Gemini's events that mean what one of Claude Code's means to the island.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> EVENTOS_DO_GEMINI{{
    {"BeforeAgent", "UserPromptSubmit"},
    {"BeforeTool", "PreToolUse"},
    {"AfterTool", "PostToolUse"},
    {"AfterAgent", "Stop"},
    {"Notification", "Notification"},
    {"SessionStart", "SessionStart"},
    {"SessionEnd", "SessionEnd"},
}};

template <size_t N>
std::string_view traduzir(const std::array<std::pair<std::string_view, std::string_view>, N>& tabela, std::string_view nome) {
    for (const auto& [de, para] : tabela)
        if (de == nome) return para;
    return {};
}

std::string texto_de(const Json& j, const char* chave) {
    auto it = j.find(chave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Gemini's permission notification names what the terminal asks about in `details`: a command
// (`exec`) or a file and its diff (`edit`). The pages read it as a tool input.
Json pedido_do_gemini(const Json& detalhes, std::string& ferramenta) {
    Json entrada = Json::object();
    if (!detalhes.is_object()) return entrada;
    const std::string tipo = texto_de(detalhes, "type");
    if (tipo == "exec") {
        ferramenta = "Bash";
        entrada["command"] = texto_de(detalhes, "command");
    } else if (tipo == "edit") {
        ferramenta = "Edit";
        entrada["file_path"] = texto_de(detalhes, "filePath");
        entrada["diff"] = texto_de(detalhes, "fileDiff");
    } else {
        ferramenta = texto_de(detalhes, "title");
    }
    return entrada;
}

Json do_gemini(Json corpo) {
    const std::string evento = texto_de(corpo, "hook_event_name");
    const std::string_view como = traduzir(EVENTOS_DO_GEMINI, evento);
    // An event the island has no meaning for still names its conversation, and nothing else.
    corpo["hook_event_name"] = std::string(como);
    if (auto ti = corpo.find("tool_input"); ti != corpo.end() && ti->is_object() && !ti->contains("path"))
        if (auto pasta = ti->find("dir_path"); pasta != ti->end()) (*ti)["path"] = *pasta;
    if (const std::string nome = texto_de(corpo, "tool_name"); !nome.empty())
        if (const auto claro = traduzir(FERRAMENTAS_DO_GEMINI, nome); !claro.empty()) corpo["tool_name"] = std::string(claro);
    if (como == "Notification" && texto_de(corpo, "notification_type") == "ToolPermission") {
        std::string ferramenta;
        corpo["tool_input"] = pedido_do_gemini(corpo.contains("details") ? corpo["details"] : Json(nullptr), ferramenta);
        corpo["tool_name"] = ferramenta;
        corpo["notification_type"] = "permission_prompt";
    }
    return corpo;
}

}  // namespace

std::string_view nome_do_agente(Agente a) {
    switch (a) {
        case Agente::codex:
            return "codex";
        case Agente::gemini:
            return "gemini";
        case Agente::claude:
            break;
    }
    return "claude";
}

std::optional<Agente> agente_de_nome(std::string_view nome) {
    for (Agente a : {Agente::claude, Agente::codex, Agente::gemini})
        if (nome_do_agente(a) == nome) return a;
    return std::nullopt;
}

std::optional<RotaDeAgente> rota_de_agente(std::string_view rota) {
    if (rota == "/codex/evento") return RotaDeAgente{Agente::codex, false};
    if (rota == "/codex/permissao") return RotaDeAgente{Agente::codex, true};
    if (rota == "/gemini/evento") return RotaDeAgente{Agente::gemini, false};
    return std::nullopt;
}

std::string rota_do_rele(Agente agente, const Json& corpo) {
    const bool permissao = agente == Agente::codex && corpo.is_object() && texto_de(corpo, "hook_event_name") == "PermissionRequest";
    return "/" + std::string(nome_do_agente(agente)) + (permissao ? "/permissao" : "/evento");
}

Json normalizar(Agente agente, Json corpo) {
    if (!corpo.is_object()) return corpo;
    if (agente == Agente::gemini) return do_gemini(std::move(corpo));
    // Codex speaks Claude Code's shape, but fails closed on an answer that carries permissions.
    if (agente == Agente::codex) corpo.erase("permission_suggestions");
    return corpo;
}

}  // namespace nimbra::ponte
