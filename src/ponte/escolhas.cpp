#include "ponte/escolhas.hpp"

#include <set>

#include "base/texto.hpp"

namespace nimbra::ponte {

namespace {

constexpr size_t MAX_PERGUNTAS = 4;
// One answer in the log: enough to tell which option went, never a whole paragraph.
constexpr size_t CORTE_NO_LOG = 60;
constexpr const char* CONTINUAR_PLANEJANDO =
    "O usuário quer continuar planejando: o plano não foi aprovado. Siga no modo de plano.";

const Json* membro(const Json& objeto, const char* chave) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(chave);
    return it == objeto.end() ? nullptr : &*it;
}

bool texto_nao_vazio(const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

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
        const Json* multipla = membro(q, "multiSelect");
        if (!texto_nao_vazio(enunciado) || !vistas.insert(enunciado->get<std::string>()).second)
            return "uma pergunta sem texto, ou repetida";
        if ((cabecalho && !cabecalho->is_string()) || (multipla && !multipla->is_boolean()))
            return "uma pergunta de forma desconhecida";
        if (!opcoes || !opcoes->is_array() || opcoes->empty()) return "uma pergunta sem opções";
        std::set<std::string> rotulos;
        for (const auto& o : *opcoes) {
            const Json* rotulo = membro(o, "label");
            if (!texto_nao_vazio(rotulo) || !rotulos.insert(rotulo->get<std::string>()).second)
                return "uma opção sem rótulo, ou repetida";
        }
    }
    return std::nullopt;
}

bool multipla(const Json& q) {
    const Json* m = membro(q, "multiSelect");
    return m && m->is_boolean() && m->get<bool>();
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
        if (!r.empty()) r += ", ";
        r += l.get<std::string>();
    }
    return r;
}

bool plano_inteiro(const Enviado& e) { return !e.entrada_cortada && texto_nao_vazio(membro(e.entrada, "plan")); }

// One line of the log: control characters become spaces, and a long text is cut.
std::string para_o_log(const std::string& t) {
    std::string r = cortar_utf8(t, CORTE_NO_LOG);
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return contar_utf8(t) > CORTE_NO_LOG ? r + "…" : r;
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
            if (!plano_inteiro(enviado)) return "o plano não chegou inteiro ao cartão";
            return std::nullopt;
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
            // picked label (several joined with ", ").
            Json entrada = enviado.entrada;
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
            return {json_compacto(resposta_de_permitir(enviado.entrada)), "plano aprovado"};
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

std::string detalhe_do_log(const Escolha& escolha) {
    if (escolha.decisao != Decisao::Responder) return "";
    const Json* respostas = membro(escolha.dados, "respostas");
    if (!respostas || !respostas->is_array()) return "";
    std::string r;
    for (const auto& resposta : *respostas) {
        const Json* opcoes = membro(resposta, "opcoes");
        if (!opcoes || !opcoes->is_array()) continue;
        std::string rotulos;
        for (const auto& o : *opcoes)
            if (o.is_string()) rotulos += (rotulos.empty() ? "" : ", ") + o.get<std::string>();
        r += (r.empty() ? " \"" : "; \"") + para_o_log(rotulos) + "\"";
    }
    return r;
}

}  // namespace nimbra::ponte
