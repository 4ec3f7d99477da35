#include "ponte/escolhas.hpp"

#include <cstdint>
#include <cstdio>
#include <set>

#include "base/texto.hpp"

namespace nimbra::ponte {

namespace {

constexpr size_t MAX_PERGUNTAS = 4;
// The longest option label the card lays out whole (Unicode scalar values); a longer one makes
// its question one for the terminal. It also bounds what the log writes of an answer.
constexpr size_t MAX_ROTULO = 200;
// How Claude Code joins the labels of a multi-select answer.
constexpr std::string_view SEPARADOR = ", ";
constexpr const char* CONTINUAR_PLANEJANDO =
    "O usuário quer continuar planejando: o plano não foi aprovado. Siga no modo de plano.";

const Json* membro(const Json& objeto, const char* chave) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(chave);
    return it == objeto.end() ? nullptr : &*it;
}

bool texto_nao_vazio(const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

bool multipla(const Json& q) {
    const Json* m = membro(q, "multiSelect");
    return m && m->is_boolean() && m->get<bool>();
}

// A label as the eye reads it on the card: without the blanks at its ends.
std::string aparado(const std::string& t) {
    const auto inicio = t.find_first_not_of(" \t\n\r");
    if (inicio == std::string::npos) return "";
    return t.substr(inicio, t.find_last_not_of(" \t\n\r") - inicio + 1);
}

// The questions as the card could offer them, or why it could not: the same rules the page
// draws by, so a card that offered no option never has an answer taken for it.
std::optional<std::string> perguntas_invalidas(const Enviado& e) {
    if (e.entrada_cortada) return "a pergunta foi cortada no cartão";
    const Json* lista = membro(e.entrada, "questions");
    if (!lista || !lista->is_array() || lista->empty() || lista->size() > MAX_PERGUNTAS)
        return "o pedido não traz de 1 a " + std::to_string(MAX_PERGUNTAS) + " perguntas";
    std::set<std::string> vistas;
    for (const auto& q : *lista) {
        const Json* enunciado = membro(q, "question");
        const Json* opcoes = membro(q, "options");
        const Json* cabecalho = membro(q, "header");
        const Json* varias = membro(q, "multiSelect");
        if (!texto_nao_vazio(enunciado) || !vistas.insert(enunciado->get<std::string>()).second)
            return "uma pergunta sem texto, ou repetida";
        if ((cabecalho && !cabecalho->is_string()) || (varias && !varias->is_boolean()))
            return "uma pergunta de forma desconhecida";
        if (!opcoes || !opcoes->is_array() || opcoes->empty()) return "uma pergunta sem opções";
        // Two labels that look the same cannot be told apart on the card, and in a multi-select
        // answer a label holding the separator reads as several picks.
        std::set<std::string> rotulos;
        for (const auto& o : *opcoes) {
            const Json* rotulo = membro(o, "label");
            if (!texto_nao_vazio(rotulo) || !rotulos.insert(aparado(rotulo->get<std::string>())).second)
                return "uma opção sem rótulo, ou repetida";
            if (contar_utf8(rotulo->get_ref<const std::string&>()) > MAX_ROTULO) return "uma opção longa demais para o cartão";
            if (multipla(q) && rotulo->get_ref<const std::string&>().find(SEPARADOR) != std::string::npos)
                return "uma opção que se confunde com outras quando juntadas";
        }
    }
    return std::nullopt;
}

// The page's answers: one entry per question, in the card's order, each naming the question's
// text and labels that are among its options (one, unless the question takes several).
std::optional<std::string> respostas_invalidas(const Json& dados, const Json& perguntas) {
    const Json* respostas = membro(dados, "respostas");
    if (!respostas || !respostas->is_array() || respostas->size() != perguntas.size())
        return "as respostas não são uma por pergunta";
    for (size_t i = 0; i < perguntas.size(); ++i) {
        const Json& q = perguntas[i];
        const Json& r = (*respostas)[i];
        const Json* pergunta = membro(r, "pergunta");
        if (!pergunta || *pergunta != q["question"]) return "uma resposta para uma pergunta que o pedido não fez";
        const Json* escolhidas = membro(r, "opcoes");
        if (!escolhidas || !escolhidas->is_array() || escolhidas->empty()) return "uma pergunta sem resposta";
        if (escolhidas->size() > 1 && !multipla(q)) return "várias opções numa pergunta de uma só";
        std::set<std::string> rotulos, ja;
        for (const auto& o : q["options"]) rotulos.insert(o["label"].get<std::string>());
        for (const auto& e : *escolhidas) {
            if (!e.is_string() || !rotulos.contains(e.get<std::string>())) return "uma opção que a pergunta não tem";
            if (!ja.insert(e.get<std::string>()).second) return "uma opção repetida";
        }
    }
    return std::nullopt;
}

std::string juntar(const Json& rotulos) {
    std::string r;
    for (const auto& l : rotulos) {
        if (!r.empty()) r += SEPARADOR;
        r += l.get<std::string>();
    }
    return r;
}

bool plano_inteiro(const Enviado& e) { return !e.entrada_cortada && texto_nao_vazio(membro(e.entrada, "plan")); }

// A request without its plan is approved as the terminal's own dialog approves it, with the
// plan found in the conversation shown whole, or with none found at all (the terminal shows
// none either); never with a found plan the card could not show whole.
bool aprovavel_sem_plano(const Enviado& e) { return e.plano_de_fora && !e.entrada_cortada && !e.plano_de_fora_cortado; }

// A label quoted for the log, whole: its quotes and backslashes escaped, so that no label can
// read as the end of another, and the marks that turn text around written as escapes (the log
// itself escapes control characters).
std::string entre_aspas(const std::string& t) {
    // Zero-width characters and direction marks, embeddings, overrides and isolates.
    const auto vira = [](uint32_t cp) {
        return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    };
    std::string r = "\"";
    for (size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"' || c == '\\') {
            r += '\\';
            r += t[i];
            continue;
        }
        // All of them are three bytes long in UTF-8, starting with 0xE2.
        if (c == 0xE2 && i + 2 < t.size()) {
            const uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(t[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(t[i + 2]) & 0x3Fu);
            if (vira(cp)) {
                char hexa[8];
                std::snprintf(hexa, sizeof hexa, "\\u%04X", static_cast<unsigned>(cp));
                r += hexa;
                i += 2;
                continue;
            }
        }
        r += t[i];
    }
    return r + "\"";
}

}  // namespace

bool tem_escolhas_proprias(const std::string& ferramenta) {
    return ferramenta == "AskUserQuestion" || ferramenta == "ExitPlanMode";
}

std::optional<std::string> recusa_da_escolha(const Escolha& escolha, const Enviado& enviado) {
    const bool pergunta = enviado.ferramenta == "AskUserQuestion", plano = enviado.ferramenta == "ExitPlanMode";
    switch (escolha.decisao) {
        case Decisao::Permitir:
        case Decisao::Sempre:
            if (pergunta) return "uma pergunta se responde com uma das suas opções";
            if (plano) return "um plano se aprova com uma das respostas do cartão";
            return std::nullopt;
        case Decisao::Negar:
        case Decisao::Terminal:
            return std::nullopt;
        case Decisao::Responder:
            if (!pergunta) return "não é uma pergunta";
            if (auto porque = perguntas_invalidas(enviado)) return porque;
            return respostas_invalidas(escolha.dados, enviado.entrada["questions"]);
        case Decisao::PlanoEditar:
        case Decisao::PlanoAprovar:
            if (!plano) return "não é um plano";
            if (plano_inteiro(enviado)) return std::nullopt;
            // The terminal offers no "accept edits" for a request without its plan.
            if (escolha.decisao == Decisao::PlanoAprovar && aprovavel_sem_plano(enviado)) return std::nullopt;
            return "o plano não chegou inteiro ao cartão";
        case Decisao::PlanoContinuar:
            if (!plano) return "não é um plano";
            return std::nullopt;
    }
    return "decisão desconhecida";
}

std::pair<std::string, std::string> desfecho_da_escolha(const Escolha& escolha, const Enviado& enviado) {
    switch (escolha.decisao) {
        case Decisao::Responder: {
            // The form Claude Code takes: its own questions, and each question's text mapped to the
            // picked label (several joined with ", "). Nothing else of the request goes back: the
            // model's own `annotations` were never on the card, and would read as the user's.
            Json entrada = Json::object();
            entrada["questions"] = enviado.entrada["questions"];
            Json respostas = Json::object();
            for (const auto& r : escolha.dados["respostas"])
                respostas[r["pergunta"].get<std::string>()] = juntar(r["opcoes"]);
            entrada["answers"] = std::move(respostas);
            return {json_compacto(resposta_de_permitir(entrada)), "respondido"};
        }
        case Decisao::PlanoEditar: {
            Json r = resposta_de_permitir(enviado.entrada);
            Json modo = Json::object();
            modo["type"] = "setMode";
            modo["mode"] = "acceptEdits";
            modo["destination"] = "session";
            r["hookSpecificOutput"]["decision"]["updatedPermissions"] = Json::array({std::move(modo)});
            return {json_compacto(r), "plano aprovado, aceitando edições"};
        }
        case Decisao::PlanoAprovar:
            // The CLI takes an allow only with the input handed back ({} when it sent none).
            return {json_compacto(resposta_de_permitir(enviado.entrada.is_object() ? enviado.entrada : Json::object())),
                    "plano aprovado"};
        case Decisao::PlanoContinuar: {
            Json r = resposta_de_decisao("deny");
            r["hookSpecificOutput"]["decision"]["message"] = CONTINUAR_PLANEJANDO;
            return {json_compacto(r), "continuar planejando"};
        }
        default:
            break;
    }
    return {"", "terminal"};
}

std::string detalhe_do_log(const Escolha& escolha, const Enviado& enviado) {
    // Called for answers `recusa_da_escolha` took: one per question, labels among its options.
    if (escolha.decisao != Decisao::Responder) return "";
    const Json& perguntas = enviado.entrada["questions"];
    const Json& respostas = escolha.dados["respostas"];
    std::string r;
    for (size_t i = 0; i < respostas.size() && i < perguntas.size(); ++i) {
        const Json& opcoes = perguntas[i]["options"];
        std::string escolhidas;
        for (const auto& rotulo : respostas[i]["opcoes"]) {
            size_t n = 0;
            while (n < opcoes.size() && opcoes[n]["label"] != rotulo) ++n;
            escolhidas += (escolhidas.empty() ? "" : " + ") + std::to_string(n + 1) + " " + entre_aspas(rotulo.get<std::string>());
        }
        r += (r.empty() ? " " : "; ") + escolhidas;
    }
    return r;
}

}  // namespace nimbra::ponte
