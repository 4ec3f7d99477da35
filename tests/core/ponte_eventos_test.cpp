#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using Eventos = ComPonte;

// Hook bodies as Claude Code sends them become these `claude` payloads, byte for byte.
TEST_F(Eventos, CorposDoClaudeCodeViramOEventoClaude) {
    struct Caso {
        const char* arquivo;
        const char* carga;
    };
    const Caso casos[] = {
        {"pre_tool_use.json",
         R"({"evento":"PreToolUse","sessao":"5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b","pasta":"/home/ana/loja","ferramenta":"Bash","entrada":{"command":"npm test -- --watch=false","description":"Roda os testes"},"tipo":"","mensagem":"","titulo":""})"},
        {"post_tool_use_edit.json",
         R"({"evento":"PostToolUse","sessao":"9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d","pasta":"/home/ana/site","ferramenta":"Edit","entrada":{"file_path":"/home/ana/site/src/Cabecalho.tsx"},"tipo":"","mensagem":"","titulo":""})"},
        {"notification.json",
         R"({"evento":"Notification","sessao":"5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b","pasta":"/home/ana/loja","ferramenta":"","entrada":{},"tipo":"permission_prompt","mensagem":"Claude needs your permission to use Bash","titulo":""})"},
        {"user_prompt_submit.json",
         R"({"evento":"UserPromptSubmit","sessao":"9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d","pasta":"/home/ana/site","ferramenta":"","entrada":{},"tipo":"","mensagem":"","titulo":"Cabeçalho da página"})"},
        {"session_end.json",
         R"({"evento":"SessionEnd","sessao":"9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d","pasta":"/home/ana/site","ferramenta":"","entrada":{},"tipo":"","mensagem":"","titulo":""})"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        EXPECT_EQ(trocar(post("/claude/evento", fixture(c.arquivo))), resposta("200 OK")) << c.arquivo;
        EXPECT_EQ(evento("claude", n++).dump(), c.carga) << c.arquivo;
    }
}

// `entrada` keeps the ten known string fields in their fixed order, cut to 400 scalar values.
TEST_F(Eventos, EntradaSoComOsDezCamposDeTextoCortados) {
    std::string longo;
    for (int i = 0; i < 999; ++i) longo += "ã";
    longo += "😀";
    Json ti = Json::object();
    ti["skill"] = "revisar";
    ti["command"] = longo;
    ti["timeout"] = 5;
    ti["file_path"] = Json::array({"a"});
    ti["path"] = "/tmp";
    ti["url"] = nullptr;
    ti["subagent_type"] = "explorar";
    ti["query"] = "gatos";
    ti["pattern"] = "*.rs";
    ti["description"] = "d";
    ti["notebook_path"] = "/n.ipynb";
    ti["outra"] = "fora";
    Json corpo = {{"hook_event_name", "PreToolUse"}, {"tool_input", ti}};
    trocar(post("/claude/evento", corpo.dump()));

    std::string cortado;
    for (int i = 0; i < 400; ++i) cortado += "ã";
    Json esperada = Json::object();
    esperada["path"] = "/tmp";
    esperada["notebook_path"] = "/n.ipynb";
    esperada["command"] = cortado;
    esperada["description"] = "d";
    esperada["pattern"] = "*.rs";
    esperada["query"] = "gatos";
    esperada["subagent_type"] = "explorar";
    esperada["skill"] = "revisar";
    EXPECT_EQ(evento("claude")["entrada"].dump(), esperada.dump());

    // Exactly at the limit nothing is cut, and a character outside the BMP counts once.
    std::string quatrocentos;
    for (int i = 0; i < 399; ++i) quatrocentos += "a";
    quatrocentos += "😀";
    trocar(post("/claude/evento", Json{{"tool_input", {{"command", quatrocentos}}}}.dump()));
    EXPECT_EQ(evento("claude", 1)["entrada"]["command"], quatrocentos);
}

// Valid JSON that is not the expected shape still gives an event, with every text empty.
TEST_F(Eventos, FormasInesperadasDaoTextosVazios) {
    const char* vazia = R"({"evento":"","sessao":"","pasta":"","ferramenta":"","entrada":{},"tipo":"","mensagem":"","titulo":""})";
    const char* corpos[] = {
        "[1,2]",
        "\"texto\"",
        "null",
        R"({"hook_event_name":5,"session_id":null,"cwd":["/"],"tool_name":{},"tool_input":"x","message":true})",
        R"({"tool_input":[{"command":"ls"}]})",
    };
    size_t n = 0;
    for (const char* c : corpos) {
        EXPECT_EQ(trocar(post("/claude/evento", c)), resposta("200 OK")) << c;
        EXPECT_EQ(evento("claude", n++).dump(), vazia) << c;
    }
}

}  // namespace
}  // namespace nimbra::teste

namespace nimbra::teste {
namespace {

// A bridge that cannot listen says so at start-up, before the island page listens: the message
// must wait for the page instead of being lost.
TEST(PonteErro, EsperaAPaginaFicarPronta) {
    PastaTemporaria pasta;
    plataforma::PlataformaTeste plataforma{pasta.caminho};
    App app{plataforma, {"nimbra"}};
    auto area = std::make_shared<janela::Area>();
    app.estado.registrar(area);
    ligar_subsistemas(app);

    std::thread t([&] { ponte::emitir_quando_pronta(app, "ponte-erro", "A porta está ocupada.", 10s); });
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(plataforma.eventos_chamados("ponte-erro").empty());
    area->pronta = true;
    t.join();
    const auto eventos = plataforma.eventos_chamados("ponte-erro");
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].dado, "A porta está ocupada.");
}

}  // namespace
}  // namespace nimbra::teste
