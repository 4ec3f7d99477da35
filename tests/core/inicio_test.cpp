/*
 * Exercises the start of the application on an in-memory desktop, whose fields the tests set to
 * choose a failure and read back to see the effect. A start takes two calls in order:
 * registrar_estado_inicial fills the app's state, then preparar does the first-run work, brings up
 * the tray and logs the opening. executar_nimbra turns the outcome into an exit code, and
 * outra_instancia acts on the arguments a second launch hands over. Results are judged from the
 * log, the marker file and what the desktop recorded.
 */
#include "apoio.hpp"
#include "app/inicio.hpp"

namespace nimbra::teste {
namespace {

const Trabalhadores sem_threads{};

struct Inicio : ComApp {
    // Reads the whole log again on each call and cuts the time stamp, so "1700000000 aberta"
    // becomes "aberta". A line without a space stays whole, because npos + 1 wraps to 0.
    std::vector<std::string> linhas() {
        std::vector<std::string> r;
        std::istringstream s(log());
        for (std::string l; std::getline(s, l);) r.push_back(l.substr(l.find(' ') + 1));
        return r;
    }
    std::filesystem::path marcador() { return pasta.caminho / "config" / "primeira-abertura"; }
};

TEST_F(Inicio, PrimeiraAberturaLigaUmaVezPorPerfil) {
    registrar_estado_inicial(app);
    ASSERT_TRUE(preparar(app, sem_threads));
    EXPECT_TRUE(plataforma.inicio);
    EXPECT_EQ(linhas(), (std::vector<std::string>{"primeira abertura: passa a abrir ao entrar na sessão", "aberta, versão 0.1.0"}));
    EXPECT_EQ(ler_arquivo(marcador()), "ok");

    // The user switches it off; the next start leaves that alone.
    plataforma.inicio = false;
    // The state registered above is still in the app, so only preparar is repeated. It adds just
    // the opening line: 2 + 1 = 3.
    ASSERT_TRUE(preparar(app, sem_threads));
    EXPECT_FALSE(plataforma.inicio);
    EXPECT_EQ(linhas().size(), 3u);
    EXPECT_EQ(linhas().back(), "aberta, versão 0.1.0");

    // Without the marker it is a first run again.
    std::filesystem::remove(marcador());
    ASSERT_TRUE(preparar(app, sem_threads));
    EXPECT_TRUE(plataforma.inicio);
    // Index 3 is the first line of the third start, after two lines from the first and one from
    // the second.
    EXPECT_EQ(linhas()[3], "primeira abertura: passa a abrir ao entrar na sessão");
}

TEST_F(Inicio, FalhaAoLigarFicaNoLogEOMarcadorEGravadoMesmoAssim) {
    plataforma.falha_inicio = "pasta somente leitura";
    registrar_estado_inicial(app);
    ASSERT_TRUE(preparar(app, sem_threads));
    EXPECT_EQ(linhas().front(), "primeira abertura: não deu para abrir ao entrar na sessão (pasta somente leitura)");
    // The marker is what makes a start count as a later one, so a failed switch-on is not tried
    // again next time.
    EXPECT_EQ(ler_arquivo(marcador()), "ok");
}

TEST_F(Inicio, BandejaQueNaoAbreImpedeOInicio) {
    plataforma.falha_bandeja = "sem bandeja";
    registrar_estado_inicial(app);
    const auto r = preparar(app, sem_threads);
    // Must stop the test on success, since error() may only be read when there is no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sem bandeja");
    EXPECT_EQ(executar_nimbra(plataforma, {"nimbra"}, sem_threads), 1);
}

TEST_F(Inicio, MarcasIniciaisDoMenu) {
    plataforma.inicio = true;
    registrar_estado_inicial(app);
    ASSERT_TRUE(preparar(app, sem_threads));
    EXPECT_EQ(plataforma.marcas["iniciar"], true);
    EXPECT_EQ(plataforma.marcas["claude"], false);
    EXPECT_EQ(plataforma.marcas["widget"], false);
}

TEST_F(Inicio, WidgetPedidoNaLinhaDeComandoQueFalhaSoVaiParaOLog) {
    app.argumentos = {"/usr/bin/nimbra", "--widget"};
    plataforma.falha_janela = "sem janelas";
    registrar_estado_inicial(app);
    ASSERT_TRUE(preparar(app, sem_threads));
    const auto l = linhas();
    // First-run line, widget failure, opening line. The size is asserted first because l[1] and
    // l[2] are indexed below.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[1].starts_with("widget: ")) << l[1];
    EXPECT_EQ(l[2], "aberta, versão 0.1.0");
}

TEST_F(Inicio, OutraInstancia) {
    struct Caso {
        std::vector<std::string> args;
        std::string alvo, evento;  // evento empty: no event, a log line instead
    };
    // --avisos wins over --widget in either order. Flags match exactly, so --Widget, -avisos and
    // --avisos=1 fall through to the panel like no flag at all.
    const Caso casos[] = {
        {{"nimbra"}, "", "painel"},
        {{"nimbra", "--avisos", "--widget"}, "nimbra", "demo"},
        {{"nimbra", "--widget", "--avisos"}, "nimbra", "demo"},
        {{"nimbra", "--Widget", "-avisos", "--avisos=1"}, "", "painel"},
        {{"nimbra", "--widget"}, "", ""},
    };
    // Makes the widget attempt visible: its window cannot open, which leaves a log line and no
    // event.
    plataforma.falha_janela = "sem janelas";
    for (const auto& c : casos) {
        plataforma.eventos.clear();
        outra_instancia(app, c.args, "/");
        if (c.evento.empty()) {
            EXPECT_TRUE(plataforma.eventos.empty());
            EXPECT_TRUE(linhas().back().starts_with("widget: "));
        } else {
            ASSERT_EQ(plataforma.eventos.size(), 1u) << c.args.back();
            EXPECT_EQ(plataforma.eventos[0].alvo, c.alvo);
            EXPECT_EQ(plataforma.eventos[0].nome, c.evento);
            EXPECT_TRUE(plataforma.eventos[0].dado.is_null());
        }
    }
}

// A subsystem whose state is missing would do nothing, quietly (a bridge without its pending
// requests sends every one to the terminal): the start stops instead, naming it.
TEST_F(Inicio, EstadoAusenteParaAPartida) {
    auto faltando = conferir_estado(app);
    ASSERT_FALSE(faltando);
    EXPECT_EQ(faltando.error(), "estado ausente na partida: os pedidos pendentes");
    registrar_estado_inicial(app);
    EXPECT_TRUE(conferir_estado(app));
}

TEST_F(Inicio, SegundaInstanciaEntregaOsArgumentosESaiSemJanela) {
    plataforma.outra_instancia_rodando = true;
    EXPECT_EQ(executar_nimbra(plataforma, {"nimbra", "--avisos"}, sem_threads), 0);
    EXPECT_TRUE(plataforma.janelas.empty());
    ASSERT_EQ(plataforma.entregues_a_outra.size(), 1u);
    // The argument list is handed over whole, program name included.
    EXPECT_EQ(plataforma.entregues_a_outra[0], (std::vector<std::string>{"nimbra", "--avisos"}));
}

}  // namespace
}  // namespace nimbra::teste
