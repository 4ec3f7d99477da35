/*
 * Runs the Claude Code connection through its two entrances, the commands sent by the pages and
 * the tray item, against a settings.json in a temporary folder. Each test writes the file in some
 * state, asks for a change, and compares the reply or event with the JSON the program would make
 * for the expected state. The tray menu is built first wherever marks are checked, because
 * connecting also has to update them.
 */
#include "apoio.hpp"
#include "claude/claude.hpp"
#include "claude_apoio.hpp"
#include "app/bandeja.hpp"
#include "app/comandos.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;

struct ClaudeComandos : ComApp {
    Ambiente ambiente;
    // Built from the base's folder, and arquivo from this one, so their order matters.
    fs::path config = pasta.caminho / "claude-config";
    fs::path arquivo = config / "settings.json";

    // Without this the commands would edit the real settings of whoever runs the tests.
    void SetUp() override { ambiente.definir("CLAUDE_CONFIG_DIR", config.string()); }

    plataforma::Resposta chamar(const char* nome) { return despachar_e_esperar(app, {"nimbra", nome, "{}", {}}); }

    // Uses the program's own para_json, so replies can be compared as whole strings, path
    // included; a null erro means the state carries no error.
    std::string estado(bool ligada, const char* erro = nullptr, bool desligados = false) {
        claude::EstadoClaude e{ligada, arquivo.string(), erro ? std::optional<std::string>(erro) : std::nullopt,
                               desligados};
        return claude::para_json(e).dump();
    }
};

TEST_F(ClaudeComandos, LigarEEstadoPeloDespachante) {
    ASSERT_TRUE(construir_bandeja(app, false, false, false));
    // Hooks turned off by the user are reported beside the connection, not instead of it: after
    // connecting, both flags are true, and the user's setting stays.
    gravar_arquivo(arquivo, R"({"disableAllHooks":true})");

    auto r = chamar("claude_estado");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.corpo, estado(false, nullptr, true));

    r = chamar("claude_ligar");
    ASSERT_TRUE(r.ok) << r.corpo;
    EXPECT_EQ(r.corpo, estado(true, nullptr, true));
    EXPECT_TRUE(plataforma.marcas["claude"]);
    EXPECT_NE(log().find(" ganchos ligados em " + arquivo.string() + "\n"), std::string::npos) << log();

    EXPECT_EQ(chamar("claude_estado").corpo, estado(true, nullptr, true));
}

TEST_F(ClaudeComandos, FalhasViramOErroDoComando) {
    // The first argument starts the "claude" mark as true, so a handler that cleared it on failure
    // would be noticed.
    ASSERT_TRUE(construir_bandeja(app, true, false, false));
    // Valid JSON, but not an object, so there is nowhere to put the hooks.
    gravar_arquivo(arquivo, "[]");

    auto r = chamar("claude_ligar");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.corpo, "o settings.json não é um objeto JSON");
    EXPECT_NE(log().find(" falha ao ligar: o settings.json não é um objeto JSON\n"), std::string::npos) << log();
    EXPECT_TRUE(plataforma.marcas["claude"]) << "uma falha não mexe na marca";

    // For text that does not parse, reading the state still succeeds as a command and carries the
    // reason in "erro", whereas connecting fails the command itself.
    gravar_arquivo(arquivo, "{");
    r = chamar("claude_estado");
    EXPECT_TRUE(r.ok);
    const auto e = Json::parse(r.corpo);
    EXPECT_FALSE(e["ligada"].get<bool>());
    const auto texto = e["erro"].get<std::string>();
    EXPECT_TRUE(texto.starts_with("não consegui ler o " + arquivo.string() + " (")) << texto;
    EXPECT_TRUE(texto.ends_with("). Nada foi mudado.")) << texto;
    EXPECT_EQ(ler_arquivo(arquivo), "{");
}

// The tray item: a failed install leaves it unchecked and tells the pages why.
TEST_F(ClaudeComandos, ItemDaBandeja) {
    ASSERT_TRUE(construir_bandeja(app, false, false, false));
    // "hooks" holds a string instead of an object, so the install fails. The file still parses, so
    // the state sent to the pages is simply not connected.
    gravar_arquivo(arquivo, R"({"hooks":"x"})");
    plataforma.marcas["claude"] = true;  // the user's click flips it before the handler runs
    ao_escolher_no_menu(app, "claude");
    EXPECT_FALSE(plataforma.marcas["claude"]);
    auto eventos = plataforma.eventos_chamados("claude-estado");
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].dado.dump(), estado(false));

    gravar_arquivo(arquivo, "{}");
    plataforma.marcas["claude"] = true;
    ao_escolher_no_menu(app, "claude");
    EXPECT_TRUE(plataforma.marcas["claude"]);
    eventos = plataforma.eventos_chamados("claude-estado");
    ASSERT_EQ(eventos.size(), 2u);
    EXPECT_EQ(eventos[1].dado.dump(), estado(true));

    // Unchecking removes the hooks. The file must end as the bare object it was before, without an
    // empty "hooks" left behind.
    plataforma.marcas["claude"] = false;
    ao_escolher_no_menu(app, "claude");
    EXPECT_FALSE(plataforma.marcas["claude"]);
    EXPECT_EQ(Json::parse(ler_arquivo(arquivo)), Json::object());
}

}  // namespace
}  // namespace nimbra::teste
