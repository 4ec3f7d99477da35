// The relay's hooks in Codex's hooks.json and Gemini CLI's settings.json.
#include "agentes/agentes.hpp"
#include "apoio.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;
using agentes::Agente;

const fs::path EXE = "/opt/nimbra/bin/nimbra";

struct Instalar : ::testing::Test {
    PastaTemporaria pasta;
    fs::path arquivo(Agente a) { return agentes::arquivo_de_ganchos(a, pasta.caminho); }
};

// A first install writes exactly the events each agent needs, every one running the relay with
// the agent's own timeout; nothing of it depends on the program's version or port, so installing
// again leaves the very same bytes (Codex trusts a hook by a hash of its text).
TEST_F(Instalar, ArquivoNovoEInstalarDeNovoSemMudarUmByte) {
    struct Caso {
        Agente agente;
        const char* esperado;
    };
    const Caso casos[] = {
        {Agente::codex, R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":10}]}],"UserPromptSubmit":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":10}]}],"PreToolUse":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":10}]}],"PermissionRequest":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":600}]}],"Stop":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":10}]}],"SessionEnd":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho codex","timeout":10}]}]}})"},
        {Agente::gemini, R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"BeforeAgent":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"BeforeTool":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"Notification":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"AfterTool":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"AfterAgent":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}],"SessionEnd":[{"hooks":[{"type":"command","command":"'/opt/nimbra/bin/nimbra' --gancho gemini","timeout":10000}]}]}})"},
    };
    for (const auto& c : casos) {
        const auto estado = agentes::instalar_ganchos(c.agente, pasta.caminho, EXE);
        ASSERT_TRUE(estado) << estado.error();
        EXPECT_TRUE(estado->ligada);
        EXPECT_EQ(estado->caminho, arquivo(c.agente).string());
        const std::string antes = ler_arquivo(arquivo(c.agente));
        EXPECT_EQ(Json::parse(antes).dump(), c.esperado);
        ASSERT_TRUE(agentes::instalar_ganchos(c.agente, pasta.caminho, EXE));
        EXPECT_EQ(ler_arquivo(arquivo(c.agente)), antes);
    }
}

// The user's own hooks and settings stay, in their order; removing takes out only the relay's
// hooks (from wherever the program was installed), and a second removal writes nothing.
TEST_F(Instalar, OsGanchosDoUsuarioFicam) {
    const std::string meu = R"({"general":{"vimMode":true},"hooks":{"BeforeTool":[{"matcher":"write_file","hooks":[{"type":"command","command":"~/bin/revisar","timeout":3000},{"type":"command","command":"'/usr/bin/nimbra' --gancho gemini"}]}]}})";
    gravar_arquivo(arquivo(Agente::gemini), meu);
    ASSERT_TRUE(agentes::instalar_ganchos(Agente::gemini, pasta.caminho, EXE));
    const Json instalado = Json::parse(ler_arquivo(arquivo(Agente::gemini)));
    EXPECT_EQ(instalado["general"]["vimMode"], true);
    ASSERT_EQ(instalado["hooks"]["BeforeTool"].size(), 2u);
    EXPECT_EQ(instalado["hooks"]["BeforeTool"][0].dump(),
              R"({"matcher":"write_file","hooks":[{"type":"command","command":"~/bin/revisar","timeout":3000}]})");
    EXPECT_EQ(ler_arquivo(arquivo(Agente::gemini).string() + ".antes-da-nimbra"), meu);

    const auto fora = agentes::desinstalar_ganchos(Agente::gemini, pasta.caminho);
    ASSERT_TRUE(fora) << fora.error();
    EXPECT_FALSE(fora->ligada);
    EXPECT_EQ(Json::parse(ler_arquivo(arquivo(Agente::gemini))).dump(),
              R"({"general":{"vimMode":true},"hooks":{"BeforeTool":[{"matcher":"write_file","hooks":[{"type":"command","command":"~/bin/revisar","timeout":3000}]}]}})");
    const auto tempo = fs::last_write_time(arquivo(Agente::gemini));
    fs::remove(arquivo(Agente::gemini).string() + ".antes-da-nimbra");
    ASSERT_TRUE(agentes::desinstalar_ganchos(Agente::gemini, pasta.caminho));
    EXPECT_EQ(fs::last_write_time(arquivo(Agente::gemini)), tempo);
    EXPECT_FALSE(fs::exists(arquivo(Agente::gemini).string() + ".antes-da-nimbra"));
}

// A file that cannot be read as JSON (Gemini allows comments in its settings) or has the wrong
// shape is left as it is, with the reason.
TEST_F(Instalar, ArquivoQueNaoDaParaLerFicaComoEsta) {
    struct Caso {
        const char* conteudo;
        const char* erro;  // the start of the message
    };
    const Caso casos[] = {
        {"{\n  // o tema\n  \"ui\": {}\n}\n", "não consegui ler o "},
        {"[1]", "o settings.json não é um objeto JSON"},
        {R"({"hooks":"nenhum"})", "o campo \"hooks\" do settings.json não é um objeto"},
        {R"({"hooks":{"Notification":{}}})", "o evento Notification do settings.json não é uma lista"},
    };
    for (const auto& c : casos) {
        gravar_arquivo(arquivo(Agente::gemini), c.conteudo);
        const auto r = agentes::instalar_ganchos(Agente::gemini, pasta.caminho, EXE);
        ASSERT_FALSE(r) << c.conteudo;
        EXPECT_TRUE(r.error().starts_with(c.erro)) << r.error();
        EXPECT_EQ(ler_arquivo(arquivo(Agente::gemini)), c.conteudo);
    }
    EXPECT_FALSE(agentes::ler_estado(Agente::gemini, pasta.caminho).ligada);
}

// The executable's path reaches the shell as one word whatever it holds, and is still known as
// the program's hook afterwards; another agent's relay is not this agent's.
TEST_F(Instalar, CaminhoComAspasEEspacos) {
    const fs::path estranho = "/home/ana/it's mine/$HOME/nimbra";
    const std::string comando = agentes::comando_do_rele(estranho, Agente::codex);
    EXPECT_EQ(comando, R"('/home/ana/it'\''s mine/$HOME/nimbra' --gancho codex)");
    const Json gancho = {{"type", "command"}, {"command", comando}};
    EXPECT_TRUE(agentes::eh_gancho_nosso(Agente::codex, gancho));
    EXPECT_FALSE(agentes::eh_gancho_nosso(Agente::gemini, gancho));
    EXPECT_FALSE(agentes::eh_gancho_nosso(Agente::codex, Json{{"command", "meu-script --gancho codex"}}));
}

// Where each agent keeps its files, and whether it has been used here at all (the tray shows its
// item only then).
TEST_F(Instalar, PastaDeCadaAgente) {
    Ambiente amb;
    amb.definir("HOME", pasta.caminho.string());
    amb.definir("CODEX_HOME", std::nullopt);
    amb.definir("GEMINI_CLI_HOME", std::nullopt);
    EXPECT_EQ(agentes::pasta_do_agente(Agente::codex), pasta.caminho / ".codex");
    EXPECT_EQ(agentes::pasta_do_agente(Agente::gemini), pasta.caminho / ".gemini");
    EXPECT_FALSE(agentes::ler_estado(Agente::codex).instalado);
    fs::create_directories(pasta.caminho / ".codex");
    EXPECT_TRUE(agentes::ler_estado(Agente::codex).instalado);

    amb.definir("CODEX_HOME", (pasta.caminho / "codex").string());
    amb.definir("GEMINI_CLI_HOME", (pasta.caminho / "g").string());
    EXPECT_EQ(agentes::pasta_do_agente(Agente::codex), pasta.caminho / "codex");
    EXPECT_EQ(agentes::pasta_do_agente(Agente::gemini), pasta.caminho / "g" / ".gemini");
}

}  // namespace
}  // namespace nimbra::teste
