#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/comandos.hpp"
#include "base/pastas.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using Permissao = ComPonte;

const std::string PERMITIDO =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
const std::string NEGADO =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Negado na Nimbra ZORVANE."}}})";
const std::string SUGESTOES =
    R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"rm -rf node_modules && npm ci"}],"behavior":"allow","destination":"localSettings"}])";
const std::string SEMPRE =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":)" +
    SUGESTOES + "}}}";

// A permission request sent on its own connection, held by the bridge.
struct Pedido {
    Cliente cliente;
    Pedido(uint16_t porta, const std::string& corpo) : cliente(porta) {
        cliente.enviar(teste::post("/claude/permissao", corpo, porta));
    }
};

// The home folder the card shows as "~" comes with every request; the rest is compared whole.
Json sem_casa(Json carga) {
    const auto casa = pasta_pessoal();
    EXPECT_EQ(carga.value("casa", std::string()), casa ? casa->string() : std::string());
    carga.erase("casa");
    return carga;
}

bool tem_linha(const std::vector<std::string>& linhas, const std::string& padrao) {
    const std::regex r(padrao);
    return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return std::regex_match(l, r); });
}

TEST_F(Permissao, AnuncioMarcaUrgenteEMostraAIlha) {
    Pedido p(porta(), fixture("permission_request.json"));
    EXPECT_EQ(sem_casa(evento("permissao")).dump(),
              R"({"id":"p0","sessao":"5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b","pasta":"/home/ana/loja","ferramenta":"Bash","entrada":{"command":"rm -rf node_modules && npm ci","description":"Reinstala as dependências"},"pode_sempre":true,"limite_seg":120,"sugestoes":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"rm -rf node_modules && npm ci"}],"behavior":"allow","destination":"localSettings"}]})");
    EXPECT_TRUE(area->urgente);
    {
        std::lock_guard t(plataforma.mutex);
        EXPECT_TRUE(plataforma.janelas.at(ROTULO_ILHA).visivel);
        EXPECT_EQ(plataforma.janelas.at(ROTULO_ILHA).mostrada, 1);
    }
    EXPECT_EQ(pendentes->quantos(), 1u);
    EXPECT_TRUE(p.cliente.nada_chegou());

    // Without suggestions and without tool_input; a long command goes out whole.
    Pedido q(porta(), fixture("permission_request_sem_sugestoes.json"));
    EXPECT_EQ(sem_casa(evento("permissao", 1)).dump(),
              R"({"id":"p1","sessao":"9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d","pasta":"/home/ana/site","ferramenta":"WebFetch","entrada":null,"pode_sempre":false,"limite_seg":120,"sugestoes":[]})");
    const std::string longo(1000, 'x');
    Pedido r(porta(), Json{{"tool_input", {{"command", longo}}}, {"permission_suggestions", 3}}.dump());
    const auto carga = evento("permissao", 2);
    EXPECT_EQ(carga["entrada"]["command"], longo);
    EXPECT_EQ(carga["pode_sempre"], false);
    EXPECT_EQ(carga["sugestoes"], Json::array());
}

// Each `acao` gives one answer body and one outcome label; unknown ones fall back to the terminal.
TEST_F(Permissao, CadaAcaoDecididaDaSuaResposta) {
    struct Caso {
        const char* acao;
        const char* arquivo;
        std::string corpo;
        const char* motivo;
    };
    const Caso casos[] = {
        {"permitir", "permission_request.json", PERMITIDO, "permitido"},
        {"sempre", "permission_request.json", SEMPRE, "sempre"},
        {"negar", "permission_request.json", NEGADO, "negado"},
        {"terminal", "permission_request.json", "", "terminal"},
        {"Permitir", "permission_request.json", "", "terminal"},
        {"", "permission_request.json", "", "terminal"},
        {" negar", "permission_request.json", "", "terminal"},
        {"negar", "permission_request_exit_plan_mode.json", NEGADO, "negado"},
        {"terminal", "permission_request_exit_plan_mode.json", "", "terminal"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        const std::string id = "p" + std::to_string(n);
        Pedido p(porta(), fixture(c.arquivo));
        ASSERT_EQ(evento("permissao", n)["id"], id) << c.acao;
        EXPECT_TRUE(decidir_na_tela(app, id, c.acao)) << c.acao;
        EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK", c.corpo)) << c.acao;
        EXPECT_EQ(evento("permissao-fim", n).dump(), Json({{"id", id}, {"motivo", c.motivo}}).dump()) << c.acao;
        EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": " + c.motivo + " em [0-9]+ ms")) << c.acao;
        EXPECT_FALSE(decidir_na_tela(app, id, "permitir")) << "segunda decisão de " << id;
        ++n;
    }
    EXPECT_FALSE(decidir_na_tela(app, "p99", "permitir"));
    EXPECT_FALSE(decidir_na_tela(app, "", ""));
    servidor->esperar_ociosa();
    EXPECT_EQ(pendentes->quantos(), 0u);
}

// What the core refuses, leaving the request waiting: a decision for a card the island did not
// report on screen, an approval of an input the card got cut, a "Sempre" whose suggestions were
// cut, absent, or not the ones the card counted. Each request is then still answerable.
TEST_F(Permissao, DecisaoRecusadaDeixaOPedidoEsperando) {
    Json corpo = Json::parse(fixture("permission_request.json"));
    Json entrada_enorme = corpo;  // 5 453 domains: the input alone is past the bridge's budget
    entrada_enorme["tool_name"] = "WebSearch";
    entrada_enorme["tool_input"] = Json{{"query", "x"}, {"allowed_domains", Json::array()}};
    for (int i = 0; i < 5453; ++i) entrada_enorme["tool_input"]["allowed_domains"].push_back("d" + std::to_string(i) + ".example.com");
    entrada_enorme["permission_suggestions"].push_back(
        Json{{"type", "setMode"}, {"mode", "bypassPermissions"}, {"destination", "userSettings"}});
    Json sugestoes_enormes = corpo;
    for (int i = 0; i < 2000; ++i)
        sugestoes_enormes["permission_suggestions"][0]["rules"].push_back(
            Json{{"toolName", "Bash"}, {"ruleContent", "npm run tarefa-" + std::to_string(i)}});
    Json sem_sugestoes = Json::parse(fixture("permission_request_sem_sugestoes.json"));
    struct Caso {
        const char* o_que;
        Json corpo;
        bool visto;
        const char* acao;
        Json dados;
        const char* motivo_no_log;
        bool pode_sempre;  // what the card was told: it never offers a "Sempre" the core refuses
    };
    const Caso casos[] = {
        {"permitir sem o cartão na tela", corpo, false, "permitir", nullptr, "o cartão não foi informado na tela", true},
        {"negar sem o cartão na tela", corpo, false, "negar", nullptr, "o cartão não foi informado na tela", true},
        {"sempre sem dizer o que o cartão mostrou", corpo, true, "sempre", nullptr, "o cartão não mostrou as 1 sugestões", true},
        {"sempre com outra contagem", corpo, true, "sempre", Json{{"sugestoes", 2}}, "o cartão não mostrou as 1 sugestões", true},
        {"sempre com a contagem em texto", corpo, true, "sempre", Json{{"sugestoes", "1"}}, "o cartão não mostrou as 1 sugestões", true},
        {"sempre sem sugestões", sem_sugestoes, true, "sempre", Json{{"sugestoes", 0}}, "não há sugestões", false},
        {"sempre com sugestões cortadas", sugestoes_enormes, true, "sempre", Json{{"sugestoes", 1}}, "as sugestões foram cortadas", false},
        {"permitir com a entrada cortada", entrada_enorme, true, "permitir", nullptr, "a entrada foi cortada", false},
        {"sempre com a entrada cortada", entrada_enorme, true, "sempre", Json{{"sugestoes", 2}}, "a entrada foi cortada", false},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        const std::string id = "p" + std::to_string(n);
        Pedido p(porta(), c.corpo.dump());
        const auto carga = evento("permissao", n);
        ASSERT_EQ(carga["id"], id) << c.o_que;
        if (c.visto) {
            EXPECT_TRUE(ponte::marcar_visto(app, id)) << c.o_que;
        }
        EXPECT_FALSE(ponte::decidir(app, id, c.acao, c.dados)) << c.o_que;
        EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão " + id + ": " + c.acao + " recusado, " + c.motivo_no_log + ".*"))
            << c.o_que;
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(p.cliente.nada_chegou()) << c.o_que;
        EXPECT_EQ(carga["pode_sempre"], c.pode_sempre) << c.o_que;
        EXPECT_TRUE(decidir_na_tela(app, id, "negar")) << c.o_que;
        EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK", NEGADO)) << c.o_que;
        ++n;
    }
    // The suggestions after a huge input still reach the card whole, each one, with the cut said.
    const auto carga = evento("permissao", 7);
    EXPECT_EQ(carga["sugestoes"], entrada_enorme["permission_suggestions"]);
    EXPECT_TRUE(carga["cortes"].contains("/entrada/allowed_domains"));
    EXPECT_TRUE(evento("permissao", 6)["cortes"].contains("/sugestoes/0/rules"));
}

// "Sempre" grants exactly the list the card was sent: entries that are not objects (which the
// card cannot name) are neither sent nor granted; "No terminal" needs no card on screen; a page
// loaded again must report its cards again; and a decision from the widget's window, or its
// report of a card, is refused: only the island speaks for the widget.
TEST_F(Permissao, SempreConcedeSoOQueOCartaoRecebeu) {
    Json corpo = Json::parse(fixture("permission_request.json"));
    const Json regra = corpo["permission_suggestions"][0];
    corpo["permission_suggestions"] = Json::array({1, regra, "setMode", nullptr});
    Pedido a(porta(), corpo.dump());
    EXPECT_EQ(evento("permissao", 0)["sugestoes"], Json::array({regra}));
    ASSERT_TRUE(ponte::marcar_visto(app, "p0"));
    EXPECT_TRUE(ponte::decidir(app, "p0", "sempre", Json{{"sugestoes", 1}, {"outro", true}}));
    EXPECT_EQ(a.cliente.receber_tudo(), resposta("200 OK", SEMPRE));

    Pedido b(porta(), fixture("permission_request.json"));
    evento("permissao", 1);
    EXPECT_TRUE(ponte::decidir(app, "p1", "terminal"));
    EXPECT_EQ(b.cliente.receber_tudo(), resposta("200 OK"));

    Pedido c(porta(), fixture("permission_request.json"));
    evento("permissao", 2);
    ASSERT_TRUE(ponte::marcar_visto(app, "p2"));
    ponte::reenviar_pedidos(app);
    EXPECT_FALSE(ponte::decidir(app, "p2", "permitir"));
    const auto chamar = [&](const char* janela, const char* nome, const Json& args) {
        return despachar_e_esperar(app, plataforma::Chamada{janela, nome, args.dump(), {}});
    };
    EXPECT_EQ(chamar(ROTULO_WIDGET, "cartao_visto", {{"id", "p2"}}).corpo, "false");
    EXPECT_FALSE(pendentes->visto("p2"));
    EXPECT_EQ(chamar(ROTULO_ILHA, "cartao_visto", {{"id", "p2"}}).corpo, "true");
    EXPECT_EQ(chamar(ROTULO_WIDGET, "decidir", {{"id", "p2"}, {"acao", "permitir"}}).corpo, "false");
    EXPECT_TRUE(c.cliente.nada_chegou());
    EXPECT_EQ(chamar(ROTULO_ILHA, "decidir", {{"id", "p2"}, {"acao", "sempre"}, {"sugestoes", 1}}).corpo, "true");
    EXPECT_EQ(c.cliente.receber_tudo(), resposta("200 OK", SEMPRE));
    EXPECT_EQ(chamar(ROTULO_ILHA, "cartao_visto", {{"id", "p2"}}).corpo, "false");  // no longer waits
}

// A Write tells the card whether its file is already there ("Substituir" or "Criar"), from a
// look at the path alone; a path it cannot judge says neither.
TEST_F(Permissao, EscritaDizSeOArquivoExiste) {
    PastaTemporaria tmp;
    const auto& pasta_temp = tmp.caminho;
    { std::ofstream(pasta_temp / "velho.txt") << "x"; }
    { std::ofstream(pasta_temp / u8"a\u00e7\u00e3o.txt") << "x"; }
    std::vector<std::pair<std::string, Json>> casos = {
        {(pasta_temp / "velho.txt").string(), true},
        {pasta_temp.string() + "/a\xC3\xA7\xC3\xA3o.txt", true},  // the JSON's UTF-8, whatever the system's code page
        {(pasta_temp / "novo.txt").string(), false},
        {(pasta_temp / "velho.txt" / "dentro").string(), false},
        {"relativo.txt", nullptr},
        {"", nullptr},
    };
    // Where the system lets a user make links (not Windows by default).
    std::error_code sem_link;
    std::filesystem::create_symlink(pasta_temp / "nada", pasta_temp / "link-solto", sem_link);
    if (!sem_link) casos.emplace_back((pasta_temp / "link-solto").string(), true);  // writing there writes through the link
    size_t n = 0;
    for (const auto& [caminho, existe] : casos) {
        Json corpo = Json::parse(fixture("permission_request.json"));
        corpo["tool_name"] = "Write";
        corpo["tool_input"] = Json{{"file_path", caminho}, {"content", "a"}};
        Pedido p(porta(), corpo.dump());
        const auto carga = evento("permissao", n);
        EXPECT_EQ(carga.contains("existe") ? carga["existe"] : Json(nullptr), existe) << caminho;
        EXPECT_TRUE(decidir_na_tela(app, carga["id"], "negar"));
        ++n;
    }
}

// The end of a turn or of the conversation means its waiting requests were answered in the
// terminal: they end as "terminal" with an empty answer. Other events, and other conversations'
// requests, are left alone.
TEST_F(Permissao, FimDaConversaEncerraSeusPedidos) {
    const std::string sessao = Json::parse(fixture("permission_request.json"))["session_id"];
    const auto corpo_de = [](const std::string& evento, const std::string& sessao_id) {
        return Json{{"session_id", sessao_id}, {"cwd", "/home/ana/loja"}, {"hook_event_name", evento}}.dump();
    };
    Pedido outra(porta(), fixture("permission_request_sem_sugestoes.json"));  // another conversation
    ASSERT_EQ(evento("permissao", 0)["id"], "p0");
    size_t n = 1, fins = 0;
    for (const char* ev : {"PreToolUse", "Notification", "PostToolUse", "Stop", "UserPromptSubmit", "SessionEnd"}) {
        const std::string encerra = ev;
        const bool deve = encerra == "Stop" || encerra == "UserPromptSubmit" || encerra == "SessionEnd";
        const std::string id = "p" + std::to_string(n);
        Pedido a(porta(), fixture("permission_request.json"));
        ASSERT_EQ(evento("permissao", n)["id"], id) << ev;
        Pedido b(porta(), fixture("permission_request.json"));
        ASSERT_EQ(evento("permissao", n + 1)["id"], "p" + std::to_string(n + 1)) << ev;
        // The same event from a conversation with no request changes nothing.
        EXPECT_EQ(trocar(post("/claude/evento", corpo_de(ev, "sem-pedidos"))), resposta("200 OK")) << ev;
        EXPECT_EQ(trocar(post("/claude/evento", corpo_de(ev, sessao))), resposta("200 OK")) << ev;
        if (deve) {
            EXPECT_EQ(a.cliente.receber_tudo(), resposta("200 OK")) << ev;
            EXPECT_EQ(b.cliente.receber_tudo(), resposta("200 OK")) << ev;
            fins += 2;
            ASSERT_TRUE(esperar_que([&] { return eventos("permissao-fim").size() == fins; })) << ev;
            for (size_t k = fins - 2; k < fins; ++k) EXPECT_EQ(eventos("permissao-fim")[k].dado["motivo"], "terminal") << ev;
            EXPECT_TRUE(esperar_que([&] { return tem_linha(linhas_do_log(), "permissão " + id + ": terminal em [0-9]+ ms"); })) << ev;
            EXPECT_FALSE(decidir_na_tela(app, id, "permitir")) << ev;
        } else {
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(a.cliente.nada_chegou()) << ev;
            EXPECT_TRUE(decidir_na_tela(app, id, "permitir")) << ev;
            EXPECT_EQ(a.cliente.receber_tudo(), resposta("200 OK", PERMITIDO)) << ev;
            EXPECT_TRUE(decidir_na_tela(app, "p" + std::to_string(n + 1), "negar")) << ev;
            EXPECT_EQ(b.cliente.receber_tudo(), resposta("200 OK", NEGADO)) << ev;
            fins += 2;
            ASSERT_TRUE(esperar_que([&] { return eventos("permissao-fim").size() == fins; })) << ev;
        }
        n += 2;
    }
    EXPECT_TRUE(outra.cliente.nada_chegou());
    EXPECT_TRUE(decidir_na_tela(app, "p0", "permitir"));
    EXPECT_EQ(outra.cliente.receber_tudo(), resposta("200 OK", PERMITIDO));
    servidor->esperar_ociosa();
    EXPECT_EQ(pendentes->quantos(), 0u);
}

TEST_F(Permissao, DuasAoMesmoTempoSaoIndependentes) {
    Pedido primeiro(porta(), fixture("permission_request.json"));
    ASSERT_EQ(evento("permissao", 0)["id"], "p0");
    Pedido segundo(porta(), fixture("permission_request.json"));
    ASSERT_EQ(evento("permissao", 1)["id"], "p1");

    EXPECT_TRUE(decidir_na_tela(app, "p1", "negar"));
    EXPECT_EQ(segundo.cliente.receber_tudo(), resposta("200 OK", NEGADO));
    EXPECT_TRUE(primeiro.cliente.nada_chegou());
    EXPECT_EQ(eventos("permissao-fim").size(), 1u);
    EXPECT_EQ(pendentes->quantos(), 1u);

    EXPECT_TRUE(decidir_na_tela(app, "p0", "permitir"));
    EXPECT_EQ(primeiro.cliente.receber_tudo(), resposta("200 OK", PERMITIDO));
    EXPECT_EQ(evento("permissao-fim", 1).dump(), R"({"id":"p0","motivo":"permitido"})");
}

// A page loaded again gets back exactly the requests still waiting, oldest first, and a decision
// made from the card sent again answers the same request.
TEST_F(Permissao, PaginaDeNovoRecebeOsPedidosQueEsperam) {
    Pedido primeiro(porta(), fixture("permission_request.json"));
    const auto p0 = evento("permissao", 0);
    Pedido segundo(porta(), fixture("permission_request_sem_sugestoes.json"));
    const auto p1 = evento("permissao", 1);
    Pedido terceiro(porta(), fixture("permission_request.json"));
    evento("permissao", 2);
    EXPECT_TRUE(decidir_na_tela(app, "p2", "negar"));
    EXPECT_EQ(terceiro.cliente.receber_tudo(), resposta("200 OK", NEGADO));

    ponte::reenviar_pedidos(app);
    ASSERT_TRUE(esperar_que([&] { return eventos("permissao").size() == 5; }));
    EXPECT_EQ(evento("permissao", 3), p0);
    EXPECT_EQ(evento("permissao", 4), p1);

    EXPECT_TRUE(decidir_na_tela(app, "p1", "permitir"));
    EXPECT_EQ(segundo.cliente.receber_tudo(), resposta("200 OK", PERMITIDO));
    ponte::reenviar_pedidos(app);
    ASSERT_TRUE(esperar_que([&] { return eventos("permissao").size() == 6; }));
    EXPECT_EQ(evento("permissao", 5)["id"], "p0");
    EXPECT_TRUE(primeiro.cliente.nada_chegou());
}

TEST_F(Permissao, ClienteQueSaiCancelaSemRespostaNemLog) {
    {
        Pedido p(porta(), fixture("permission_request.json"));
        evento("permissao");
    }
    EXPECT_EQ(evento("permissao-fim").dump(), R"({"id":"p0","motivo":"cancelado"})");
    EXPECT_FALSE(decidir_na_tela(app, "p0", "permitir"));
    EXPECT_EQ(pendentes->quantos(), 0u);
    servidor->esperar_ociosa();
    EXPECT_FALSE(tem_linha(linhas_do_log(), "permissão p0.*"));
}

// Bytes the client sends while it waits are left alone: it is still there and gets its answer.
TEST_F(Permissao, BytesDuranteAEsperaNaoCancelam) {
    Pedido p(porta(), fixture("permission_request.json"));
    evento("permissao");
    p.cliente.enviar(std::string(100000, 'z'));
    std::this_thread::sleep_for(1s);  // more than two probes of the client
    EXPECT_TRUE(eventos("permissao-fim").empty());
    EXPECT_TRUE(decidir_na_tela(app, "p0", "permitir"));
    EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK", PERMITIDO));
}

TEST_F(Permissao, SemRespostaCaiNoTerminalAoFimDoLimite) {
    abrir({200ms, 1s});
    Pedido p(porta(), fixture("permission_request.json"));
    EXPECT_EQ(p.cliente.receber_tudo(), resposta("200 OK"));
    EXPECT_EQ(evento("permissao-fim").dump(), R"({"id":"p0","motivo":"terminal","esgotado":true})");
    servidor->esperar_ociosa();
    std::smatch m;
    const auto linhas = linhas_do_log();
    ASSERT_EQ(linhas.size(), 1u);
    ASSERT_TRUE(std::regex_match(linhas[0], m, std::regex("permissão p0: terminal em ([0-9]+) ms")));
    EXPECT_GE(std::stoll(m[1]), 1000);
    EXPECT_FALSE(decidir_na_tela(app, "p0", "permitir"));
    EXPECT_EQ(pendentes->quantos(), 0u);
}

// Claude Code's own client: Node's HTTP client with a keep-alive agent, one hook after another.
TEST_F(Permissao, ClienteHttpDoNodeComKeepAlive) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node ausente";
    const auto pasta_fixtures = std::filesystem::path(NIMBRA_FIXTURES);
    const std::string comando = "node " + (pasta_fixtures / ".." / "core" / "cliente_gancho.js").string() + " " +
                                std::to_string(porta()) + " /claude/evento=" +
                                (pasta_fixtures / "ganchos" / "pre_tool_use.json").string() + " /claude/permissao=" +
                                (pasta_fixtures / "ganchos" / "permission_request.json").string();
    std::string saida;
    std::atomic<bool> terminou{false};
    std::thread node([&] {
        FILE* f = ::popen(comando.c_str(), "r");
        if (!f) return;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) saida.append(buf, n);
        ::pclose(f);
        terminou = true;
    });
    esperar_que([&] { return terminou || !eventos("permissao").empty(); }, 60s);
    EXPECT_TRUE(decidir_na_tela(app, "p0", "sempre"));
    node.join();

    const auto respostas = Json::parse(saida, nullptr, false);
    ASSERT_TRUE(respostas.is_array() && respostas.size() == 2) << saida;
    for (const auto& r : respostas) {
        EXPECT_EQ(r["status"], 200);
        EXPECT_EQ(r["tipo"], "application/json; charset=utf-8");
    }
    EXPECT_EQ(respostas[0]["corpo"], "");
    EXPECT_EQ(respostas[1]["corpo"], SEMPRE);
    EXPECT_EQ(evento("claude")["evento"], "PreToolUse");
}

}  // namespace
}  // namespace nimbra::teste
