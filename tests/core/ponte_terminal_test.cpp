// Which process posted each conversation's hooks, and the jump to its terminal that a click asks for.
#include "ponte_apoio.hpp"
#include "app/comandos.hpp"

namespace nimbra::teste {
namespace {

constexpr const char* LOJA = "5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b";  // pre_tool_use.json, notification.json
constexpr const char* SITE = "9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d";  // user_prompt_submit.json, session_end.json

struct Terminal : ComPonte {
    std::shared_ptr<ponte::Processos> processos = std::make_shared<ponte::Processos>();

    void SetUp() override {
        app.estado.registrar(processos);
        ComPonte::SetUp();
    }

    // One hook on a connection of its own; the process the in-memory desktop names for it. With
    // the bridge's secret, so that it passes even when its process is not found.
    int32_t gancho(const std::string& rota, const std::string& corpo) {
        Cliente c(porta());
        EXPECT_TRUE(c.conectado());
        std::string pedido = post(rota, corpo);
        const auto segredo = ponte::segredo_da_ponte(pasta.caminho / "config", true);
        EXPECT_TRUE(segredo);
        pedido.insert(pedido.find("\r\n") + 2, "X-Nimbra-Segredo: " + segredo.value_or("") + "\r\n");
        c.enviar(pedido);
        const int32_t pid = c.porta_local();
        if (rota == "/claude/evento") c.receber_tudo();
        return pid;
    }
    int32_t evento(const std::string& fixture_) { return gancho("/claude/evento", fixture(fixture_)); }

    Json ir(const Json& args) {
        auto r = despachar_e_esperar(app, plataforma::Chamada{ROTULO_ILHA, "ir_ao_terminal", args.dump(), {}});
        return r.ok ? Json::parse(r.corpo) : Json(r.corpo);
    }
    std::vector<plataforma::Processo> trazidos() {
        std::lock_guard t(plataforma.mutex);
        return plataforma.terminais_trazidos;
    }
    int leituras() {
        std::lock_guard t(plataforma.mutex);
        return plataforma.leituras_de_processo;
    }
    bool no_log(const std::string& linha) {
        const auto l = linhas_do_log();
        return std::find(l.begin(), l.end(), linha) != l.end();
    }
};

// The process is read as each connection is accepted and kept at the conversation's first hook:
// the jump names that one, whatever later hooks of it came from.
TEST_F(Terminal, ProcessoLidoUmaVezPorConversaEUsadoNoSalto) {
    const int32_t primeiro = evento("pre_tool_use.json");
    evento("notification.json");
    evento("pre_tool_use.json");
    Cliente pedido(porta());
    pedido.enviar(post("/claude/permissao", fixture("permission_request.json")));
    evento("user_prompt_submit.json");
    ASSERT_TRUE(esperar_que([&] { return plataforma.eventos_chamados("permissao").size() == 1; }));
    EXPECT_EQ(leituras(), 5);  // one per connection, on accepting it

    EXPECT_EQ(ir({{"sessao", LOJA}}), true);
    ASSERT_EQ(trazidos().size(), 1u);
    EXPECT_EQ(trazidos()[0], (plataforma::Processo{primeiro, 1}));
    EXPECT_TRUE(no_log("terminal: pid " + std::to_string(primeiro)));
    pedido.fechar();
}

// Only an id the bridge heard from moves anything; every other call is refused and logged.
TEST_F(Terminal, SoUmaConversaConhecidaMoveAlgo) {
    evento("pre_tool_use.json");
    const struct {
        Json args;
        bool erro_de_argumento;
    } casos[] = {
        {{{"sessao", "outra-conversa"}}, false},
        {{{"sessao", ""}}, false},
        {{{"sessao", std::string(LOJA) + std::string(200, 'x')}}, false},
        {{{"sessao", 42}}, true},
        {Json::object(), true},
    };
    for (const auto& c : casos) {
        const Json r = ir(c.args);
        if (c.erro_de_argumento)
            EXPECT_TRUE(r.is_string()) << c.args.dump();
        else
            EXPECT_EQ(r, false) << c.args.dump();
    }
    EXPECT_TRUE(trazidos().empty());
    EXPECT_TRUE(no_log("terminal: nenhuma conversa conhecida com esse id"));
}

// A session id too long to be Claude Code's is not remembered.
TEST_F(Terminal, IdLongoDemaisNaoELido) {
    Json corpo = Json::parse(fixture("pre_tool_use.json"));
    corpo["session_id"] = std::string(ponte::MAX_ID_DA_SESSAO + 1, 'a');
    gancho("/claude/evento", corpo.dump());
    EXPECT_EQ(ir({{"sessao", corpo["session_id"]}}), false);
    EXPECT_TRUE(no_log("terminal: nenhuma conversa conhecida com esse id"));
}

// The conversation's end forgets it; if its id comes back, its process is read again.
TEST_F(Terminal, SessionEndEsqueceAConversa) {
    evento("user_prompt_submit.json");
    evento("session_end.json");
    EXPECT_EQ(ir({{"sessao", SITE}}), false);
    const int32_t de_novo = evento("user_prompt_submit.json");
    EXPECT_EQ(ir({{"sessao", SITE}}), true);
    ASSERT_EQ(trazidos().size(), 1u);
    EXPECT_EQ(trazidos()[0].pid, de_novo);
}

// A process not found is said once and not looked for at every hook; the jump says why it does
// nothing. A desktop that finds nothing to raise says so too.
TEST_F(Terminal, SemProcessoOuSemJanelaNadaAconteceEOLogDizPorque) {
    {
        std::lock_guard t(plataforma.mutex);
        plataforma.sem_processos = true;
    }
    evento("pre_tool_use.json");
    evento("pre_tool_use.json");
    EXPECT_EQ(ir({{"sessao", LOJA}}), false);
    EXPECT_TRUE(no_log("terminal: o processo da conversa não foi encontrado"));

    {
        std::lock_guard t(plataforma.mutex);
        plataforma.sem_processos = false;
        plataforma.falha_terminal = "nenhuma janela de terminal acima do pid 7";
    }
    evento("user_prompt_submit.json");
    EXPECT_EQ(ir({{"sessao", SITE}}), false);
    EXPECT_TRUE(no_log("terminal: nada feito, nenhuma janela de terminal acima do pid 7"));
    EXPECT_TRUE(trazidos().empty());
}

}  // namespace
}  // namespace nimbra::teste
