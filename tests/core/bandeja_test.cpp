/*
 * Builds the tray menu on the in-memory platform, sends it clicks and checks what each one leaves
 * in the marks, events, opened addresses, log and files. The fixture points HOME at the temporary
 * folder and builds the menu before each of its tests, so a test that changes what the menu
 * depends on has to build it again. A click first flips the mark and then calls the handler, which
 * takes the new mark as the wanted state and may put it back. The last test stands outside the
 * fixture because there the build itself must fail.
 */
#include <cstdlib>

#include "apoio.hpp"
#include "app/bandeja.hpp"
#include "app/inicio.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

using plataforma::ItemMenu;

struct Bandeja : ComApp {
    // The other agents' items depend on their folders: none here unless a test makes them.
    Ambiente amb;
    void SetUp() override {
        // With the two agent variables unset, an agent's folder is looked for under HOME, so
        // agents installed on the developer's machine cannot add items to the menu.
        amb.definir("HOME", pasta.caminho.string());
        amb.definir("CODEX_HOME", std::nullopt);
        amb.definir("GEMINI_CLI_HOME", std::nullopt);
        // These arguments give the starting marks the tests count on: "iniciar" and "sons"
        // checked, "claude" and "widget" not.
        ASSERT_TRUE(construir_bandeja(app, false, true, false));
    }
    // A click as the platform delivers it: a check item's mark is flipped first.
    void clicar(const std::string& id) {
        // The contains test keeps operator[] from adding a mark for a plain item such as "painel"
        // or for an unknown id.
        if (plataforma.marcas.contains(id)) plataforma.marcas[id] = !plataforma.marcas[id];
        plataforma.bandeja.ao_escolher(id);
    }
};

TEST_F(Bandeja, EntradasEmOrdemComTextosEPrimeirasMarcas) {
    struct Esperado {
        ItemMenu::Tipo tipo;
        const char* id;
        const char* texto;
        bool marcado;
    };
    using enum ItemMenu::Tipo;
    const Esperado esperado[] = {
        {item, "painel", "Abrir o painel", false},
        {marcavel, "widget", "Widget (a nimbra numa janela)", false},
        {item, "demo", "Ver os avisos", false},
        {separador, "", "", false},
        {marcavel, "claude", "Ligada no Claude Code", false},
        {marcavel, "iniciar", "Abrir ao entrar na sessão", true},
        {marcavel, "sons", "Sons", true},
        {separador, "", "", false},
        {item, "pagina", "Página do projeto", false},
        {item, "sair", "Sair", false},
    };
    const auto& itens = plataforma.itens_da_bandeja;
    // The loop below indexes both lists by the same i, so a different length has to stop the test
    // here.
    ASSERT_EQ(itens.size(), std::size(esperado));
    for (size_t i = 0; i < itens.size(); ++i) {
        EXPECT_EQ(itens[i].tipo, esperado[i].tipo) << i;
        EXPECT_EQ(itens[i].id, esperado[i].id) << i;
        EXPECT_EQ(itens[i].texto, esperado[i].texto) << i;
        EXPECT_EQ(itens[i].marcado, esperado[i].marcado) << i;
    }
    EXPECT_EQ(plataforma.bandeja.id, "bandeja");
    EXPECT_EQ(plataforma.bandeja.dica, "Nimbra ZORVANE");
}

TEST_F(Bandeja, ItensRegistradosMudamAsMarcas) {
    // Marks are changed by item type here and read back by menu id, which shows that the build
    // registered each type for its own entry. "iniciar", not touched, keeps its starting mark.
    marcar<ItemClaude>(app, true);
    marcar<ItemWidget>(app, true);
    EXPECT_TRUE(plataforma.marcas["claude"]);
    EXPECT_TRUE(plataforma.marcas["widget"]);
    EXPECT_TRUE(plataforma.marcas["iniciar"]);
}

TEST_F(Bandeja, CliquesQueSoEmitemOuAbrem) {
    plataforma.bandeja.ao_clicar();
    clicar("painel");
    clicar("demo");
    clicar("pagina");
    // An id the menu does not have must do nothing: of the five actions, the tray click, "painel"
    // and "demo" each emit one event, "pagina" only opens an address, and the count stays at 3.
    clicar("desconhecido");
    const auto& ev = plataforma.eventos;
    ASSERT_EQ(ev.size(), 3u);
    // The tray icon's own click and the "painel" item give the same event, with an empty target,
    // while "demo" is aimed at "nimbra".
    EXPECT_EQ((std::tuple{ev[0].alvo, ev[0].nome, ev[0].dado}), (std::tuple{"", "painel", Json(nullptr)}));
    EXPECT_EQ((std::tuple{ev[1].alvo, ev[1].nome}), (std::tuple{"", "painel"}));
    EXPECT_EQ((std::tuple{ev[2].alvo, ev[2].nome, ev[2].dado}), (std::tuple{"nimbra", "demo", Json(nullptr)}));
    EXPECT_EQ(plataforma.urls_abertas, std::vector<std::string>{PAGINA_DO_PROJETO});
    EXPECT_FALSE(plataforma.codigo_de_saida);
}

TEST_F(Bandeja, WidgetQueNaoAbreAnotaELimpaAMarca) {
    // The click turns the mark from false to true before the window fails to open, so the handler
    // has to set it back to false.
    plataforma.falha_janela = "sem janelas";
    clicar("widget");
    EXPECT_FALSE(plataforma.marcas["widget"]);
    EXPECT_NE(log().find(" widget: "), std::string::npos);
}

TEST_F(Bandeja, IniciarSegueAMarcaEFalhaFicaNoLog) {
    // The mark starts true, so the first click asks for no automatic start and the second asks for
    // it again.
    clicar("iniciar");
    EXPECT_FALSE(plataforma.inicio);
    clicar("iniciar");
    EXPECT_TRUE(plataforma.inicio);

    // The third click takes the mark from true to false. Unlike the widget's, a failure here does
    // not put the mark back; it is only logged.
    plataforma.falha_inicio = "sem permissão";
    clicar("iniciar");
    EXPECT_FALSE(plataforma.marcas["iniciar"]);  // stays as clicked
    EXPECT_NE(log().find(" abrir ao entrar na sessão: sem permissão\n"), std::string::npos);
}

// Settings that cannot be written: the mark and the pages show the state read afresh.
TEST_F(Bandeja, ClaudeQueFalhaMostraOEstadoRelido) {
    // A plain file stands where a parent folder would be needed, so "arquivo/claude" cannot be
    // created and the install fails.
    gravar_arquivo(pasta.caminho / "arquivo", "x");
    {
        // This inner guard hides the fixture's and restores CLAUDE_CONFIG_DIR at the end of the
        // block, before the checks.
        Ambiente amb;
        amb.definir("CLAUDE_CONFIG_DIR", (pasta.caminho / "arquivo" / "claude").string());
        clicar("claude");
    }

    EXPECT_FALSE(plataforma.marcas["claude"]);
    auto ev = plataforma.eventos_chamados("claude-estado");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].alvo, "");
    EXPECT_EQ(ev[0].dado.at("ligada"), false);
    // The failure of this click leaves no line naming claude in the log; the event is where it
    // shows.
    EXPECT_EQ(log().find("claude"), std::string::npos);
}

// An agent used on this account gets its item beside Claude Code's; a click puts the relay's
// hooks in or takes them out, and the pages are told, error included.
TEST_F(Bandeja, AgenteUsadoGanhaOItemQueLigaEDesliga) {
    std::filesystem::create_directories(pasta.caminho / ".codex");
    // The fixture built its menu before .codex existed. Clearing the list leaves only the second
    // build's entries to compare.
    plataforma.itens_da_bandeja.clear();
    ASSERT_TRUE(construir_bandeja(app, false, true, false));
    const auto& itens = plataforma.itens_da_bandeja;
    std::vector<std::string> ids;
    for (const auto& i : itens) ids.push_back(i.id);
    // Separators have an empty id but still take a place, which puts "codex" at index 5.
    EXPECT_EQ(ids, (std::vector<std::string>{"painel", "widget", "demo", "", "claude", "codex", "iniciar", "sons", "", "pagina", "sair"}));
    EXPECT_EQ(itens[5].texto, "Ligar no Codex");
    EXPECT_FALSE(itens[5].marcado);

    const auto ganchos = pasta.caminho / ".codex" / "hooks.json";
    clicar("codex");
    EXPECT_TRUE(plataforma.marcas["codex"]);
    EXPECT_NE(ler_arquivo(ganchos).find("--gancho codex"), std::string::npos);
    clicar("codex");
    EXPECT_FALSE(plataforma.marcas["codex"]);
    // A missing file reads as "", so this holds whether removal keeps the file or deletes it.
    EXPECT_EQ(ler_arquivo(ganchos).find("--gancho"), std::string::npos);

    // Broken JSON: the click turns the mark to true, the file cannot be read, and the mark must
    // return to false.
    gravar_arquivo(ganchos, "{quebrado");
    clicar("codex");
    EXPECT_FALSE(plataforma.marcas["codex"]);
    const auto ev = plataforma.eventos_chamados("agente-estado");
    // One event for each of the three clicks: connected, disconnected, then the error.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].dado.at("ligada"), true);
    EXPECT_EQ(ev[0].dado.at("nome"), "Codex");
    EXPECT_EQ(ev[1].dado.at("ligada"), false);
    EXPECT_TRUE(ev[2].dado.at("erro").get<std::string>().starts_with("não consegui ler o "));
    EXPECT_NE(log().find(" ganchos do Codex: não consegui ler o "), std::string::npos);
    // The unreadable file must keep its exact text, since it may hold the user's own hooks.
    EXPECT_EQ(ler_arquivo(ganchos), "{quebrado");
}

TEST_F(Bandeja, SairTerminaComZero) {
    clicar("sair");
    EXPECT_EQ(plataforma.codigo_de_saida, 0);
}

// The menu is built before the first run registers the program: its mark must follow.
TEST_F(Bandeja, PrimeiraAberturaMarcaIniciar) {
    // The mark starts true, so it is unchecked first; otherwise the test would pass even if the
    // first run changed nothing.
    clicar("iniciar");
    primeira_abertura(app);
    EXPECT_TRUE(plataforma.inicio);
    EXPECT_TRUE(plataforma.marcas["iniciar"]);
}

TEST(BandejaQueFalha, FalhaDaBandejaFalhaOInicio) {
    PastaTemporaria pasta;
    plataforma::PlataformaTeste p{pasta.caminho};
    App app{p};
    // The failure has to be set before the build, which is why this test makes its own platform:
    // the fixture's SetUp requires a build that succeeds.
    p.falha_bandeja = "sem bandeja";
    auto r = construir_bandeja(app, false, false, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sem bandeja");
    // A failed build must not leave a menu item registered in the app's state.
    EXPECT_FALSE(app.estado.buscar<ItemClaude>());
}

}  // namespace
}  // namespace nimbra::teste
