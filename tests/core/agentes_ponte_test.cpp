// Codex's and Gemini's hooks on the bridge: their routes, their bodies in the pages' shape, what a
// Codex card can answer, and the relay the hooks run.
#include <sstream>

#include "ponte/rele.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using Agentes = ComPonte;

const std::string PERMITIDO =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
const std::string NEGADO =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Negado na Nimbra ZORVANE."}}})";

Json codex(const char* ferramenta = "Bash") {
    Json corpo = Json::parse(fixture("codex/permission_request.json"));
    corpo["tool_name"] = ferramenta;
    // Codex sends none; one that did must still not reach an answer, which Codex would refuse.
    corpo["permission_suggestions"] = Json::parse(R"([{"type":"setMode","mode":"acceptEdits","destination":"session"}])");
    return corpo;
}

// Codex's card offers allow, deny and its own prompt, each answered in Claude Code's shape; an
// answer Codex fails closed on ("Sempre" and its permissions, a plan's input) is never written.
TEST_F(Agentes, CartaoDoCodexSoPermiteNegaOuDeixaNoTerminal) {
    struct Caso {
        const char* ferramenta;
        const char* acao;
        bool aceito;
        std::string corpo;  // the answer, after a "terminal" when the decision was refused
    };
    const Caso casos[] = {
        {"Bash", "permitir", true, PERMITIDO},
        {"Bash", "negar", true, NEGADO},
        {"Bash", "terminal", true, ""},
        {"Bash", "sempre", false, ""},
        {"ExitPlanMode", "permitir", true, PERMITIDO},
        {"ExitPlanMode", "plano-aprovar", false, ""},
        {"AskUserQuestion", "responder", false, ""},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        Cliente cliente(porta());
        cliente.enviar(post("/codex/permissao", codex(c.ferramenta).dump()));
        const Json carga = evento("permissao", n);
        const std::string id = "p" + std::to_string(n++);
        EXPECT_EQ(carga["agente"], "codex") << c.acao;
        EXPECT_EQ(carga["pode_sempre"], false) << c.acao;
        EXPECT_EQ(carga["sugestoes"], Json::array()) << c.acao;
        EXPECT_EQ(decidir_na_tela(app, id, c.acao), c.aceito) << c.ferramenta << " " << c.acao;
        if (!c.aceito) {
            EXPECT_TRUE(ponte::decidir(app, id, "terminal"));
        }
        EXPECT_EQ(cliente.receber_tudo(), resposta("200 OK", c.corpo)) << c.ferramenta << " " << c.acao;
    }
}

// Gemini's events and tools under the names the pages know; its permission notification says
// what the terminal asks about.
TEST_F(Agentes, EventosDoGeminiNaFormaDasPaginas) {
    struct Caso {
        const char* arquivo;
        const char* carga;
    };
    const Caso casos[] = {
        {"gemini/before_tool.json",
         R"({"evento":"PreToolUse","sessao":"f70da064-0ff5-4a2f-9b4b-c47393091427","pasta":"/home/ana/loja","ferramenta":"Bash","entrada":{"command":"echo ok > prova","description":"Roda o comando pedido"},"tipo":"","mensagem":"","titulo":"","agente":"gemini"})"},
        {"gemini/notification_exec.json",
         R"({"evento":"Notification","sessao":"f70da064-0ff5-4a2f-9b4b-c47393091427","pasta":"/home/ana/loja","ferramenta":"Bash","entrada":{"command":"echo ok > prova"},"tipo":"permission_prompt","mensagem":"Tool Confirm Shell Command requires execution","titulo":"","agente":"gemini"})"},
        {"gemini/notification_edit.json",
         R"({"evento":"Notification","sessao":"b1f0e2d3-4c5b-4a69-8e7f-0a1b2c3d4e5f","pasta":"/home/ana/loja","ferramenta":"Edit","entrada":{"file_path":"/home/ana/loja/src/a.js","diff":"Index: a.js\n===================================================================\n--- a.js\tCurrent\n+++ a.js\tProposed\n@@ -1,1 +1,1 @@\n-const a = 1;\n+const a = 2;\n"},"tipo":"permission_prompt","mensagem":"Tool Edit requires editing","titulo":"","agente":"gemini"})"},
        {"gemini/after_agent.json",
         R"({"evento":"Stop","sessao":"f70da064-0ff5-4a2f-9b4b-c47393091427","pasta":"/home/ana/loja","ferramenta":"","entrada":{},"tipo":"","mensagem":"","titulo":"","agente":"gemini"})"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        EXPECT_EQ(trocar(post("/gemini/evento", fixture(c.arquivo))), resposta("200 OK")) << c.arquivo;
        EXPECT_EQ(evento("claude", n++).dump(), c.carga) << c.arquivo;
    }
    // An event the island has no meaning for names its conversation and nothing else.
    Json modelo = Json::parse(fixture("gemini/before_tool.json"));
    modelo["hook_event_name"] = "BeforeModel";
    trocar(post("/gemini/evento", modelo.dump()));
    EXPECT_EQ(evento("claude", n)["evento"], "");
}

// Only Codex has a held route; Gemini cannot take an approval, and unknown agents have no route.
TEST_F(Agentes, RotasQueNaoExistem) {
    for (const char* rota : {"/gemini/permissao", "/claude/gancho", "/codex", "/outro/evento"})
        EXPECT_EQ(trocar(post(rota, fixture("gemini/before_tool.json"))), resposta("404 Not Found")) << rota;
    EXPECT_EQ(pendentes->quantos(), 0u);
}

int rele(std::string_view agente, const std::string& entrada, std::string& saida, std::string& erros, uint16_t porta) {
    std::istringstream in(entrada);
    std::ostringstream out, err;
    const int codigo = ponte::retransmitir(agente, in, out, err, porta);
    saida = out.str();
    erros = err.str();
    return codigo;
}

// The relay carries a Codex request to its card and prints the decision; an event is answered
// at once with nothing to print.
TEST_F(Agentes, ReleLevaOPedidoEDevolveADecisao) {
    std::string saida, erros;
    std::thread decide([&] {
        if (esperar_que([&] { return !eventos("permissao").empty(); })) decidir_na_tela(app, "p0", "permitir");
    });
    EXPECT_EQ(rele("codex", fixture("codex/permission_request.json"), saida, erros, porta()), 0);
    decide.join();
    EXPECT_EQ(saida, PERMITIDO);
    EXPECT_EQ(evento("permissao")["entrada"]["command"], "echo ok > prova");

    EXPECT_EQ(rele("gemini", fixture("gemini/before_tool.json"), saida, erros, porta()), 0);
    EXPECT_EQ(saida, "");
    EXPECT_EQ(evento("claude")["agente"], "gemini");
}

// Without the bridge the hook prints nothing and succeeds: the agent does what it does without
// hooks (asks in its terminal), never something a missing answer approved.
TEST_F(Agentes, ReleSemPonteNaoDecideNada) {
    const uint16_t livre = porta();
    servidor.reset();
    std::string saida, erros;
    for (const char* agente : {"codex", "gemini"}) {
        EXPECT_EQ(rele(agente, fixture("codex/permission_request.json"), saida, erros, livre), 0) << agente;
        EXPECT_EQ(saida, "") << agente;
    }
    for (const char* agente : {"", "claude", "Codex"}) {
        EXPECT_EQ(rele(agente, "{}", saida, erros, livre), 2) << agente;
        EXPECT_EQ(erros, "nimbra: --gancho espera codex ou gemini\n");
    }
}

}  // namespace
}  // namespace nimbra::teste
