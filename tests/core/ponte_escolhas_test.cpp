// Questions and plans answered from the card: the bodies Claude Code gets for each pick, and the
// picks the core refuses because the card did not offer them.
#include <regex>

#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using Escolhas = ComPonte;

struct Pedido {
    Cliente cliente;
    Pedido(uint16_t porta, const std::string& corpo) : cliente(porta) {
        cliente.enviar(teste::post("/claude/permissao", corpo, porta));
    }
};

std::string permitir_com(const Json& entrada, const std::string& extra = "") {
    return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":)" +
           json_compacto(entrada) + extra + "}}}";
}

bool tem_linha(const std::vector<std::string>& linhas, const std::string& padrao) {
    const std::regex r(padrao);
    return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return std::regex_match(l, r); });
}

Json escolhida(const std::string& pergunta, std::vector<std::string> opcoes) {
    return Json{{"pergunta", pergunta}, {"opcoes", opcoes}};
}

Json com_perguntas(Json perguntas) {
    Json corpo = Json::parse(fixture("permission_request_ask_user_question.json"));
    corpo["tool_input"]["questions"] = std::move(perguntas);
    return corpo;
}

Json pergunta(const std::string& texto, std::vector<std::string> rotulos, bool varias = false) {
    Json opcoes = Json::array();
    for (const auto& r : rotulos) opcoes.push_back(Json{{"label", r}, {"description", "Sobre " + r}});
    return Json{{"question", texto}, {"header", "Tema"}, {"options", opcoes}, {"multiSelect", varias}};
}

// The CLI's own question, answered with one option; two questions, one of several picks. The
// answer is the request's questions with each text mapped to its label(s), and the log says
// which option went.
TEST_F(Escolhas, PerguntaRespondidaComAOpcaoEscolhida) {
    const Json real = Json::parse(fixture("permission_request_ask_user_question.json"));
    const Json duas = com_perguntas(Json::array({pergunta("Qual cor?", {"Azul", "Verde"}),
                                                 pergunta("Quais telas?", {"Início", "Carrinho", "Conta"}, true)}));
    struct Caso {
        Json corpo;
        Json respostas;
        Json answers;
        std::string no_log;
    };
    const Caso casos[] = {
        {real, Json::array({escolhida("Qual cor usar no tema?", {"Verde"})}), Json{{"Qual cor usar no tema?", "Verde"}},
         R"("Verde")"},
        {duas, Json::array({escolhida("Qual cor?", {"Azul"}), escolhida("Quais telas?", {"Início", "Conta"})}),
         Json{{"Qual cor?", "Azul"}, {"Quais telas?", "Início, Conta"}}, R"("Azul"; "Início, Conta")"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        const std::string id = "p" + std::to_string(n);
        Pedido p(porta(), c.corpo.dump());
        ASSERT_EQ(evento("permissao", n)["id"], id);
        EXPECT_TRUE(decidir_na_tela(app, id, "responder", Json{{"respostas", c.respostas}}));
        Json entrada = c.corpo["tool_input"];
        entrada["answers"] = c.answers;
        EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK", permitir_com(entrada)));
        EXPECT_EQ(evento("permissao-fim", n).dump(), Json({{"id", id}, {"motivo", "respondido"}}).dump());
        EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": respondido " + c.no_log + " em [0-9]+ ms"))
            << c.no_log;
        ++n;
    }
}

// An answer the card did not offer is refused and the question keeps waiting: a label that is
// not among the options, a question the request did not ask, a count that does not match, two
// picks on a one-pick question, a bare allow; and so is any answer to questions the card could
// not show whole or key an answer by.
TEST_F(Escolhas, RespostaForaDoCartaoERecusada) {
    const Json real = Json::parse(fixture("permission_request_ask_user_question.json"));
    const std::string q = "Qual cor usar no tema?";
    Json cortada = real;
    Json muitas_opcoes = Json::array();
    for (int i = 0; i < 8000; ++i) muitas_opcoes.push_back(Json{{"label", "opção " + std::to_string(i)}});
    cortada["tool_input"]["questions"][0]["options"] = muitas_opcoes;
    Json bash = Json::parse(fixture("permission_request.json"));
    struct Caso {
        const char* o_que;
        Json corpo;
        const char* acao;
        Json dados;
        const char* motivo;
    };
    const auto r = [](Json respostas) { return Json{{"respostas", std::move(respostas)}}; };
    const Caso casos[] = {
        {"opção que não existe", real, "responder", r(Json::array({escolhida(q, {"Amarelo"})})), "uma opção que a pergunta não tem"},
        {"rótulo quase igual", real, "responder", r(Json::array({escolhida(q, {"verde"})})), "uma opção que a pergunta não tem"},
        {"outra pergunta", real, "responder", r(Json::array({escolhida("Qual fonte?", {"Verde"})})), "uma resposta para uma pergunta"},
        {"resposta a mais", real, "responder", r(Json::array({escolhida(q, {"Verde"}), escolhida(q, {"Azul"})})), "as respostas não são uma por pergunta"},
        {"sem respostas", real, "responder", nullptr, "as respostas não são uma por pergunta"},
        {"duas numa de uma só", real, "responder", r(Json::array({escolhida(q, {"Azul", "Verde"})})), "várias opções numa pergunta de uma só"},
        {"nenhuma opção", real, "responder", r(Json::array({escolhida(q, {})})), "uma pergunta sem resposta"},
        {"permitir sem resposta", real, "permitir", nullptr, "uma pergunta se responde com uma das suas opções"},
        {"sempre sem resposta", real, "sempre", Json{{"sugestoes", 0}}, "uma pergunta se responde"},
        {"responder um comando", bash, "responder", r(Json::array({escolhida(q, {"Verde"})})), "não é uma pergunta"},
        {"perguntas cortadas", cortada, "responder", r(Json::array({escolhida(q, {"opção 1"})})), "a pergunta foi cortada no cartão"},
        {"perguntas repetidas", com_perguntas(Json::array({pergunta("A?", {"x"}), pergunta("A?", {"y"})})), "responder",
         r(Json::array({escolhida("A?", {"x"}), escolhida("A?", {"y"})})), "uma pergunta sem texto, ou repetida"},
        {"rótulos repetidos", com_perguntas(Json::array({pergunta("A?", {"x", "x"})})), "responder",
         r(Json::array({escolhida("A?", {"x"})})), "uma opção sem rótulo, ou repetida"},
        {"cinco perguntas", com_perguntas(Json::array({pergunta("A?", {"x"}), pergunta("B?", {"x"}), pergunta("C?", {"x"}), pergunta("D?", {"x"}), pergunta("E?", {"x"})})),
         "responder", r(Json::array({escolhida("A?", {"x"})})), "o pedido não traz de 1 a 4 perguntas"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        const std::string id = "p" + std::to_string(n);
        Pedido p(porta(), c.corpo.dump());
        ASSERT_EQ(evento("permissao", n)["id"], id) << c.o_que;
        EXPECT_FALSE(decidir_na_tela(app, id, c.acao, c.dados)) << c.o_que;
        EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": " + c.acao + " recusado, " + c.motivo + ".*")) << c.o_que;
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(p.cliente.nada_chegou()) << c.o_que;
        EXPECT_TRUE(decidir_na_tela(app, id, "terminal")) << c.o_que;
        EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK")) << c.o_que;
        ++n;
    }
    EXPECT_TRUE(evento("permissao", 10)["cortes"].contains("/entrada/questions/0/options"));
}

// A plan the card showed whole gets the terminal's three answers; one the card did not show (the
// CLI sent none, or it was cut) can only be kept in planning, or left to the terminal.
TEST_F(Escolhas, PlanoComAsTresRespostasDoTerminal) {
    Json com_plano = Json::parse(fixture("permission_request_exit_plan_mode.json"));
    com_plano["tool_input"] = Json{{"plan", "# Plano\n\n1. Rodar os testes.\n"}};
    const Json sem_plano = Json::parse(fixture("permission_request_exit_plan_mode.json"));
    Json plano_cortado = com_plano;
    plano_cortado["tool_input"]["plan"] = std::string(20000, 'p');
    const std::string MODO = R"(,"updatedPermissions":[{"type":"setMode","mode":"acceptEdits","destination":"session"}])";
    const std::string CONTINUAR =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"O usuário quer continuar planejando: o plano não foi aprovado. Siga no modo de plano."}}})";
    struct Caso {
        const char* o_que;
        Json corpo;
        const char* acao;
        std::string corpo_da_resposta;  // empty with no motivo: refused
        const char* motivo;
    };
    const Caso casos[] = {
        {"aprovar aceitando edições", com_plano, "plano-editar", permitir_com(com_plano["tool_input"], MODO), "plano aprovado, aceitando edições"},
        {"aprovar", com_plano, "plano-aprovar", permitir_com(com_plano["tool_input"]), "plano aprovado"},
        {"continuar planejando", com_plano, "plano-continuar", CONTINUAR, "continuar planejando"},
        {"continuar sem o plano", sem_plano, "plano-continuar", CONTINUAR, "continuar planejando"},
        {"aprovar sem o plano", sem_plano, "plano-aprovar", "", "o plano não chegou inteiro ao cartão"},
        {"aceitar edições sem o plano", sem_plano, "plano-editar", "", "o plano não chegou inteiro ao cartão"},
        {"aprovar o plano cortado", plano_cortado, "plano-aprovar", "", "o plano não chegou inteiro ao cartão"},
        {"permitir um plano", com_plano, "permitir", "", "um plano se aprova com uma das respostas do cartão"},
        {"plano num comando", Json::parse(fixture("permission_request.json")), "plano-editar", "", "não é um plano"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        const std::string id = "p" + std::to_string(n);
        Pedido p(porta(), c.corpo.dump());
        ASSERT_EQ(evento("permissao", n)["id"], id) << c.o_que;
        const bool aceita = !c.corpo_da_resposta.empty();
        EXPECT_EQ(decidir_na_tela(app, id, c.acao), aceita) << c.o_que;
        if (aceita) {
            EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK", c.corpo_da_resposta)) << c.o_que;
            EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": " + c.motivo + " em [0-9]+ ms")) << c.o_que;
        } else {
            EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": " + c.acao + " recusado, " + c.motivo)) << c.o_que;
            EXPECT_TRUE(decidir_na_tela(app, id, "terminal")) << c.o_que;
            EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK")) << c.o_que;
        }
        ++n;
    }
    EXPECT_TRUE(evento("permissao", 6)["cortes"].contains("/entrada/plan"));
}

// An answer's labels reach the log on one line, cut: a label is outside text.
TEST_F(Escolhas, RotuloLongoOuComQuebraNoLogFicaNumaLinha) {
    const std::string longo = "linha um\nlinha dois " + std::string(200, 'x');
    Pedido p(porta(), com_perguntas(Json::array({pergunta("A?", {longo})})).dump());
    evento("permissao");
    EXPECT_TRUE(decidir_na_tela(app, "p0", "responder", Json{{"respostas", Json::array({escolhida("A?", {longo})})}}));
    EXPECT_NE(p.cliente.receber_tudo().find(R"("answers":{"A?":"linha um\nlinha dois )"), std::string::npos);
    EXPECT_TRUE(tem_linha(linhas_do_log(), R"(permissão p0: respondido "linha um linha dois x{40}…" em [0-9]+ ms)"));
}

}  // namespace
}  // namespace nimbra::teste
