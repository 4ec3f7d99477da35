/*
 * Adds, removes and reports the program's hooks in the JSON files of Codex and Gemini CLI.
 * Installing and uninstalling each hand a change function to `claude::editar_settings`, then read
 * the file again, so the state returned is what is on disk and not what was meant. Nothing is
 * remembered between calls: a hook is known as ours only by the form of its command, so the code
 * that writes the command and the code that recognises it must change together. The short
 * overloads at the end fill in the agent's folder and the running executable.
 */
#include "agentes/agentes.hpp"

#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "claude/claude.hpp"

namespace nimbra::agentes {

namespace fs = std::filesystem;

namespace {

// Used both to write the command and to recognise it. With another text here, hooks already in
// users' files would no longer be found, and so neither replaced nor removed.
constexpr std::string_view GANCHO = " --gancho ";

// Single quotes keep every byte of the path as it is; a quote inside becomes '\''.
std::string entre_aspas(const std::string& texto) {
    // Nothing can be escaped inside single quotes in a shell, so a quote in the path closes the
    // string, adds an escaped quote and opens it again: d'ana becomes 'd'\''ana'.
    std::string r = "'";
    for (char c : texto) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

template <typename F>
void cada_evento(Agente a, F&& f) {
    if (a == Agente::codex)
        for (const auto& ev : EVENTOS_DO_CODEX) f(ev);
    else
        for (const auto& ev : EVENTOS_DO_GEMINI) f(ev);
}

std::string nome_do_arquivo(Agente a) { return a == Agente::codex ? "hooks.json" : "settings.json"; }

// One missing event is enough for false: Codex with five of its six hooks counts as not connected,
// and installing again completes it. A file of another shape also gives false, not an error.
bool todos_ligados(Agente a, const Json& arquivo) {
    if (!arquivo.is_object()) return false;
    const auto hooks = arquivo.find("hooks");
    if (hooks == arquivo.end() || !hooks->is_object()) return false;
    // `cada_evento` can't be stopped halfway, so the flag starts true and can only go to false.
    bool todos = true;
    cada_evento(a, [&](const EventoDoAgente& ev) {
        const auto lista = hooks->find(ev.nome);
        if (lista == hooks->end() || !claude::tem_gancho(*lista, [a](const Json& g) { return eh_gancho_nosso(a, g); })) todos = false;
    });
    return todos;
}

// Neither agent needs a matcher to run a hook for every tool (Codex would read "*" as a broken
// pattern).
Json entrada_do_gancho(const EventoDoAgente& ev, const std::string& comando) {
    // Builds {"hooks": [{"type": "command", "command": ..., "timeout": ...}]}, one element of an
    // event's list.
    Json gancho = Json::object();
    gancho["type"] = "command";
    gancho["command"] = comando;
    gancho["timeout"] = ev.timeout;
    Json entrada = Json::object();
    entrada["hooks"] = Json::array({gancho});
    return entrada;
}

bool existe_pasta(const fs::path& pasta) {
    // With an error code, a folder that can't be examined counts as absent instead of throwing.
    std::error_code ec;
    return fs::is_directory(pasta, ec);
}

}  // namespace

std::string_view nome(Agente a) { return a == Agente::codex ? "codex" : "gemini"; }
std::string_view nome_para_gente(Agente a) { return a == Agente::codex ? "Codex" : "Gemini CLI"; }

Json para_json(const EstadoAgente& e) {
    Json j = Json::object();
    j["ligada"] = e.ligada;
    j["instalado"] = e.instalado;
    j["caminho"] = e.caminho;
    // The key is there even without an error, as null, so the reader finds the same fields each
    // time.
    j["erro"] = e.erro ? Json(*e.erro) : Json(nullptr);
    return j;
}

std::optional<fs::path> pasta_do_agente(Agente a) {
    // CODEX_HOME names the agent's folder itself, while GEMINI_CLI_HOME names the one that holds
    // .gemini. With no variable to go by the result is empty, which callers report as SEM_PASTA.
    if (a == Agente::codex) {
        if (auto c = variavel_de_caminho("CODEX_HOME")) return *c;
        if (auto h = variavel_de_caminho("HOME")) return *h / ".codex";
        return std::nullopt;
    }
    if (auto g = variavel_de_caminho("GEMINI_CLI_HOME")) return *g / ".gemini";
    if (auto h = variavel_de_caminho("HOME")) return *h / ".gemini";
    return std::nullopt;
}

fs::path arquivo_de_ganchos(Agente a, const fs::path& pasta) { return pasta / nome_do_arquivo(a); }

std::string comando_do_rele(const fs::path& executavel, Agente a) {
    return entre_aspas(utf8_do_caminho(executavel)) + std::string(GANCHO) + std::string(nome(a));
}

bool eh_gancho_nosso(Agente a, const Json& gancho) {
    if (!gancho.is_object()) return false;
    const auto comando = gancho.find("command");
    if (comando == gancho.end() || !comando->is_string()) return false;
    const auto& c = comando->get_ref<const std::string&>();
    // Only the two ends are compared, so the path between them may be any: '/opt/nimbra' --gancho
    // codex matches for Codex and not for Gemini. An unquoted path doesn't match, as
    // `comando_do_rele` always quotes it.
    return c.starts_with("'") && c.ends_with("'" + std::string(GANCHO) + std::string(nome(a)));
}

EstadoAgente ler_estado(Agente a, const std::optional<fs::path>& pasta) {
    EstadoAgente e;
    if (!pasta) {
        e.erro = claude::SEM_PASTA;
        return e;
    }
    // Set before the file is read, so an agent with an unreadable file still counts as installed
    // and keeps its tray item, with the error beside it.
    e.instalado = existe_pasta(*pasta);
    const fs::path arquivo = arquivo_de_ganchos(a, *pasta);
    e.caminho = utf8_do_caminho(arquivo);
    const auto lido = claude::ler_settings(arquivo);
    if (!lido) {
        e.erro = lido.error();
        return e;
    }
    e.ligada = todos_ligados(a, *lido);
    return e;
}

Resultado<EstadoAgente> instalar_ganchos(Agente a, const std::optional<fs::path>& pasta, const fs::path& executavel) {
    if (!pasta) return erro(claude::SEM_PASTA);
    const std::string comando = comando_do_rele(executavel, a);
    const std::string arquivo = nome_do_arquivo(a);
    const auto mudar = [&](Json& valor) -> Resultado<bool> {
        // A null value stands for no settings yet and starts as an empty object. Our old hooks are
        // then taken out before new ones go in, so installing twice leaves no duplicates and a
        // moved program gets its new path.
        if (valor.is_null()) valor = Json::object();
        (void)claude::remover_ganchos(valor, [a](const Json& g) { return eh_gancho_nosso(a, g); });
        if (!valor.is_object()) return erro("o " + arquivo + " não é um objeto JSON");
        if (!valor.contains("hooks")) valor["hooks"] = Json::object();
        Json& hooks = valor["hooks"];
        if (!hooks.is_object()) return erro("o campo \"hooks\" do " + arquivo + " não é um objeto");
        // Shared with the lambda below: after the first error the remaining events are skipped,
        // since `cada_evento` itself goes on to the end.
        Resultado<bool> r = true;
        cada_evento(a, [&](const EventoDoAgente& ev) {
            if (!r) return;
            if (!hooks.contains(ev.nome)) hooks[ev.nome] = Json::array();
            Json& lista = hooks[ev.nome];
            if (!lista.is_array()) {
                r = erro(std::string("o evento ") + ev.nome + " do " + arquivo + " não é uma lista");
                return;
            }
            // Appended, so hooks the user already has for this event stay, and stay ahead of ours.
            lista.push_back(entrada_do_gancho(ev, comando));
        });
        return r;
    };
    if (auto feito = claude::editar_settings(arquivo_de_ganchos(a, *pasta), mudar); !feito) return erro(feito.error());
    return ler_estado(a, pasta);
}

Resultado<EstadoAgente> desinstalar_ganchos(Agente a, const std::optional<fs::path>& pasta) {
    if (!pasta) return erro(claude::SEM_PASTA);
    // Takes out only the hooks that `eh_gancho_nosso` accepts for this agent, whatever executable
    // path they carry.
    const auto mudar = [a](Json& valor) -> Resultado<bool> {
        return claude::remover_ganchos(valor, [a](const Json& g) { return eh_gancho_nosso(a, g); });
    };
    if (auto feito = claude::editar_settings(arquivo_de_ganchos(a, *pasta), mudar); !feito) return erro(feito.error());
    return ler_estado(a, pasta);
}

EstadoAgente ler_estado(Agente a) { return ler_estado(a, pasta_do_agente(a)); }

Resultado<EstadoAgente> instalar_ganchos(Agente a) {
    const auto exe = caminho_do_executavel();
    // The path goes into the hook's command, so without it nothing is written and the reason is
    // returned.
    if (!exe) return erro("não achei o caminho da nimbra (" + exe.error() + ")");
    return instalar_ganchos(a, pasta_do_agente(a), *exe);
}

Resultado<EstadoAgente> desinstalar_ganchos(Agente a) { return desinstalar_ganchos(a, pasta_do_agente(a)); }

}  // namespace nimbra::agentes
