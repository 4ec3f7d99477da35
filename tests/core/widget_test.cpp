// The widget window's native side on the in-memory desktop: widget.json read and written, where
// the window opens, the delayed geometry save and the four commands.
#include <chrono>
#include <thread>

#include "apoio.hpp"
#include "app/bandeja.hpp"
#include "app/comandos.hpp"
#include "app/inicio.hpp"
#include "widget/widget.hpp"

namespace nimbra::teste {
namespace {

using plataforma::EventoJanela;
using plataforma::Monitor;
using plataforma::Posicao;
using plataforma::Tamanho;
using widget::EstadoWidget;

// Fixture for the tests on a fake desktop: the window, the events and the tray marks are plain
// data in `plataforma`, so a test can set them or read them back directly, while widget.json is a
// real file under the test's own folder.
struct Widget : ComApp {
    std::filesystem::path arquivo() { return pasta.caminho / "config" / "widget.json"; }
    void gravar(const std::string& texto) { gravar_arquivo(arquivo(), texto); }
    EstadoWidget estado() { return widget::ler_estado_widget(app); }
    // The lookup uses `at`, so a test must have opened the window first. The reference must not be
    // kept across `janelas.clear()` or a close, which is why the tests call this again each time.
    auto& janela() { return plataforma.janelas.at(ROTULO_WIDGET); }

    // A fatal failure here makes gtest skip the test body, so no test runs without its registered
    // state and its tray.
    void SetUp() override {
        registrar_estado_inicial(app);
        ASSERT_TRUE(construir_bandeja(app, false, false, false));
    }
    // Delayed saves hold the app: let them end before it goes.
    void TearDown() override { esperar_saves(); }
    // Polls the count of saves in flight and returns only once it is zero. After that, a test can
    // read the file knowing that no delayed save is still to come.
    void esperar_saves() {
        auto g = app.estado.buscar<widget::Geracao>();
        while (g->em_voo.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The fake window does not move by itself, so its stored position is set before the event is
    // sent. Saving reads the geometry from the window, and the event alone would leave the old
    // position there.
    void mover(int32_t x, int32_t y) {
        janela().posicao = {x, y};
        widget::ao_evento_janela(app, {EventoJanela::Tipo::movida, ROTULO_WIDGET, {x, y}, {}});
    }
    // The callback writes to a local by reference, so this suits only commands that answer before
    // `despachar` returns. The check on `ok` is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    Json comando(const std::string& nome, const std::string& corpo = "{}") {
        plataforma::Resposta resposta;
        despachar(app, {ROTULO_WIDGET, nome, corpo, {}}, [&](plataforma::Resposta r) { resposta = std::move(r); });
        EXPECT_TRUE(resposta.ok) << resposta.corpo;
        return Json::parse(resposta.corpo);
    }
};

TEST(WidgetArquivo, LeituraEstrita) {
    const EstadoWidget padrao;
    // Differs from the default in all four fields, so a field that the reader drops shows up in
    // the comparison.
    const EstadoWidget cheio{Posicao{120, 80}, Tamanho{380, 480}, false, true};
    struct Caso {
        const char* nome;
        std::string texto;
        EstadoWidget esperado;
    };
    // Reading is all or nothing. Most bad texts carry `"fixo":false` while the default is true, so
    // a reader that kept the good half of a bad file would fail. The list form goes by position
    // (posicao, tamanho, fixo, aberto): a short list leaves the rest at the default, a fifth item
    // rejects it all. Positions are signed 32-bit and sizes unsigned, so 2147483648 is one too
    // many for x, and 120.0 is refused although its value is whole.
    const Caso casos[] = {
        {"completo", R"({"posicao":[120,80],"tamanho":[380,480],"fixo":false,"aberto":true})", cheio},
        {"espacos livres e chave desconhecida",
         "\n {\"cor\": \"azul\", \"posicao\" : [ 120 , 80 ],\t\"tamanho\":[380,480],\"fixo\":false,\"aberto\":true } \n", cheio},
        {"em lista", R"([[120,80],[380,480],false,true])", cheio},
        {"lista curta", R"([[120,80]])", EstadoWidget{Posicao{120, 80}, {}, true, false}},
        {"chaves faltando", R"({"aberto":true})", EstadoWidget{{}, {}, true, true}},
        {"nulos", R"({"posicao":null,"tamanho":null,"fixo":true,"aberto":false})", padrao},
        {"limites", R"({"posicao":[-2147483648,2147483647],"tamanho":[4294967295,0]})",
         EstadoWidget{Posicao{INT32_MIN, INT32_MAX}, Tamanho{UINT32_MAX, 0}, true, false}},
        {"vazio", "", padrao},
        {"json inválido", R"({"fixo":false,)", padrao},
        {"chave repetida", R"({"fixo":false,"aberto":true,"fixo":false})", padrao},
        {"x fora do alcance", R"({"posicao":[2147483648,0],"fixo":false})", padrao},
        {"largura negativa", R"({"tamanho":[-1,480],"fixo":false})", padrao},
        {"não inteiro", R"({"posicao":[120.0,80],"fixo":false})", padrao},
        {"par com três", R"({"posicao":[1,2,3],"fixo":false})", padrao},
        {"par com um", R"({"tamanho":[380],"fixo":false})", padrao},
        {"fixo em texto", R"({"fixo":"false"})", padrao},
        {"texto depois", R"({"fixo":false} x)", padrao},
        {"dois valores", R"({"fixo":false}{})", padrao},
        {"lista longa", R"([null,null,false,true,1])", padrao},
        {"número solto", "7", padrao},
    };
    for (const auto& c : casos) EXPECT_EQ(widget::estado_do_texto(c.texto), c.esperado) << c.nome;
}

// Compares the exact text: key order, two-space indent and no final newline. A missing position or
// size is written as null, not left out.
TEST(WidgetArquivo, TextoGravado) {
    EXPECT_EQ(widget::texto_do_estado({Posicao{120, -80}, Tamanho{380, 480}, true, false}),
              "{\n  \"posicao\": [\n    120,\n    -80\n  ],\n  \"tamanho\": [\n    380,\n    480\n  ],\n"
              "  \"fixo\": true,\n  \"aberto\": false\n}");
    EXPECT_EQ(widget::texto_do_estado({}),
              "{\n  \"posicao\": null,\n  \"tamanho\": null,\n  \"fixo\": true,\n  \"aberto\": false\n}");
}

TEST_F(Widget, PrimeiraAberturaNoCantoDoMonitorPrincipal) {
    struct Caso {
        double escala;
        Posicao esperada;
    };
    // The margins follow the monitor's scale but the width of 380 does not. At 1.0, x = 1920 - 380
    // - 28 = 1512 and y = 84; at 1.5, the margins become 42 and 126, so x = 1498.
    for (const auto& c : {Caso{1.0, {1512, 84}}, Caso{1.5, {1920 - 380 - 42, 126}}}) {
        // Both passes share one fixture. With the first window still present, the second call
        // would only show it and never work out a new corner.
        plataforma.janelas.clear();
        plataforma.eventos.clear();
        std::filesystem::remove(arquivo());
        plataforma.lista_de_monitores = {{"outra", {-1280, 0}, {1280, 1024}, 1.0}, {"tela", {0, 0}, {1920, 1080}, c.escala}};
        // The primary monitor is the second in the list, so code that just took the first one
        // would land on the screen at x = -1280.
        plataforma.primario = 1;

        ASSERT_TRUE(widget::abrir_widget(app));
        const auto& j = janela();
        EXPECT_EQ(j.posicao, c.esperada) << c.escala;
        EXPECT_TRUE(j.visivel);
        EXPECT_TRUE(j.no_topo);
        EXPECT_EQ(j.def.pagina, "widget.html");
        EXPECT_FALSE(j.def.decorada);
        EXPECT_FALSE(j.def.aceita_foco);
        EXPECT_TRUE(j.def.redimensionavel);
        EXPECT_EQ((std::pair{j.def.largura_minima, j.def.altura_minima}), (std::pair{300.0, 240.0}));
        // Opening records `aberto` but not the corner it chose: the position stays null until a
        // geometry save.
        EXPECT_EQ(ler_arquivo(arquivo()),
                  "{\n  \"posicao\": null,\n  \"tamanho\": null,\n  \"fixo\": true,\n  \"aberto\": true\n}");
        const auto ev = plataforma.eventos_chamados("widget");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].dado, true);
        EXPECT_TRUE(plataforma.marcas["widget"]);
    }
}

TEST_F(Widget, VoltaOndeEstavaSeASondaCaiNumMonitor) {
    plataforma.lista_de_monitores = {{"a", {0, 0}, {1920, 1080}, 1.0}, {"b", {1920, 0}, {1280, 1024}, 1.0}};
    // The probe point is (2000 + 160/2, 300 + 12) = (2080, 312), inside monitor b, which spans x
    // from 1920 to 3199.
    gravar(R"({"posicao":[2000,300],"tamanho":[500,600],"fixo":false,"aberto":false})");
    ASSERT_TRUE(widget::abrir_widget(app));
    EXPECT_EQ(janela().posicao, (Posicao{2000, 300}));
    EXPECT_EQ((std::pair{janela().largura, janela().altura}), (std::pair{500.0, 600.0}));
    EXPECT_FALSE(janela().no_topo);
}

TEST_F(Widget, SondaForaDeTodoMonitorVaiParaOCanto) {
    // Two monitors side by side; each probe point (x + min(w,160)/2, y + 12) is one pixel off.
    plataforma.lista_de_monitores = {{"a", {0, 0}, {1920, 1080}, 1.0}, {"b", {1920, 0}, {1280, 1024}, 1.0}};
    plataforma.primario = 0;
    // Right and bottom edges are exclusive, as 3200 and 1080 already count as outside. The fifth
    // case has py = 1024, which the box around both monitors would still contain, so each monitor
    // must be tested by itself. The last one would pass with a fixed offset of 80 (-51 + 80 = 29)
    // and fails only because half of its width is 50.
    const char* casos[] = {
        R"({"posicao":[-81,300],"tamanho":[500,600]})",     // px = -1
        R"({"posicao":[3120,300],"tamanho":[500,600]})",    // px = 3200
        R"({"posicao":[100,-13],"tamanho":[500,600]})",     // py = -1
        R"({"posicao":[100,1068],"tamanho":[500,600]})",    // py = 1080, below a
        R"({"posicao":[2000,1012],"tamanho":[100,600]})",   // py = 1024, below b
        R"({"posicao":[-51,300],"tamanho":[100,600]})",     // narrow: px = -51 + 50
    };
    for (const char* texto : casos) {
        plataforma.janelas.clear();
        gravar(texto);
        ASSERT_TRUE(widget::abrir_widget(app));
        // The corner is the same for saved widths of 500 and 100, since it is worked out with 380.
        EXPECT_EQ(janela().posicao, (Posicao{1512, 84})) << texto;
        // The remembered geometry stays until the window moves.
        EXPECT_EQ(estado().posicao, widget::estado_do_texto(texto).posicao) << texto;
    }
}

TEST_F(Widget, SemMonitorPrincipalFicaOndeOSistemaPos) {
    // With no primary monitor there is no corner to compute, so the window keeps the fake's
    // initial position. Opening still succeeds and is recorded.
    plataforma.primario.reset();
    ASSERT_TRUE(widget::abrir_widget(app));
    EXPECT_EQ(janela().posicao, (Posicao{0, 0}));
    EXPECT_TRUE(estado().aberto);
}

TEST_F(Widget, AbrirDeNovoSoMostra) {
    ASSERT_TRUE(widget::abrir_widget(app));
    janela().visivel = false;
    // With the file gone and the events cleared, any write or notice from the second call would be
    // visible.
    std::filesystem::remove(arquivo());
    plataforma.eventos.clear();
    ASSERT_TRUE(widget::abrir_widget(app));
    EXPECT_TRUE(janela().visivel);
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_TRUE(plataforma.eventos.empty());
}

TEST_F(Widget, CriacaoQueFalhaDevolveOErroENadaGrava) {
    // Makes the fake refuse to create the window. The file and the event must come only after
    // creation succeeds, or the state would claim a widget that is not there.
    plataforma.falha_janela = "sem janelas";
    const auto feito = widget::abrir_widget(app);
    ASSERT_FALSE(feito);
    EXPECT_EQ(feito.error(), "sem janelas");
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_TRUE(plataforma.eventos_chamados("widget").empty());
}

TEST_F(Widget, VariosMovimentosUmaGravacao) {
    ASSERT_TRUE(widget::abrir_widget(app));
    const auto antes = std::filesystem::last_write_time(arquivo());
    for (int i = 0; i < 5; ++i) {
        mover(100 + i, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still inside the quiet period after the last move: nothing written yet.
    EXPECT_EQ(std::filesystem::last_write_time(arquivo()), antes);
    // Backs up the time check, which could miss a write on a file system with coarse timestamps.
    EXPECT_FALSE(estado().posicao);
    esperar_saves();
    const auto e = estado();
    EXPECT_EQ(e.posicao, (Posicao{104, 200}));
    EXPECT_EQ(e.tamanho, (Tamanho{380, 480}));
    EXPECT_TRUE(e.aberto);
    // One step per move: opening the window does not advance the counter.
    EXPECT_EQ(app.estado.buscar<widget::Geracao>()->valor.load(), 5u);
}

TEST_F(Widget, PosicaoDeMinimizadaNuncaESalva) {
    ASSERT_TRUE(widget::abrir_widget(app));
    // Windows parks minimised windows at -32000, -32000; saving that would lose the real position.
    mover(-32000, -32000);
    esperar_saves();
    EXPECT_FALSE(estado().posicao);
    janela().posicao = {10, 10};
    // A zero width also blocks the save, even with a plausible position. The direct call skips the
    // delay, so there is nothing to wait for.
    janela().largura = 0;
    widget::salvar_geometria(app);
    EXPECT_FALSE(estado().posicao);
}

TEST_F(Widget, FecharGuardaAGeometriaEAvisa) {
    ASSERT_TRUE(widget::abrir_widget(app));
    // Set without a move event, so no delayed save is pending: 40, 50 can reach the file only if
    // closing reads the window before destroying it.
    janela().posicao = {40, 50};
    plataforma.eventos.clear();
    EXPECT_TRUE(comando("widget_fechar").is_null());
    EXPECT_FALSE(plataforma.existe_janela(ROTULO_WIDGET));
    EXPECT_EQ(estado(), (EstadoWidget{Posicao{40, 50}, Tamanho{380, 480}, true, false}));
    ASSERT_EQ(plataforma.eventos_chamados("widget").size(), 1u);
    EXPECT_EQ(plataforma.eventos_chamados("widget")[0].dado, false);
    EXPECT_FALSE(plataforma.marcas["widget"]);

    // Without a window it still records closed and says so.
    gravar(R"({"aberto":true})");
    plataforma.eventos.clear();
    widget::fechar_widget(app);
    EXPECT_FALSE(estado().aberto);
    EXPECT_EQ(plataforma.eventos_chamados("widget").size(), 1u);
}

TEST_F(Widget, FixarValeJaENaProximaAbertura) {
    // No file and no window exist yet, so this is the default. The next command must then store
    // its value without a window, for the later opening to apply.
    EXPECT_EQ(comando("widget_fixo"), true);
    EXPECT_EQ(comando("widget_fixar", R"({"fixo":false})"), false);
    EXPECT_EQ(comando("widget_fixo"), false);
    ASSERT_TRUE(widget::abrir_widget(app));
    EXPECT_FALSE(janela().no_topo);
    EXPECT_EQ(comando("widget_fixar", R"({"fixo":true})"), true);
    EXPECT_TRUE(janela().no_topo);
    EXPECT_TRUE(estado().fixo);
    EXPECT_TRUE(estado().aberto);
}

TEST_F(Widget, FechadoPeloSistemaContinuaAbertoNoArquivo) {
    ASSERT_TRUE(widget::abrir_widget(app));
    // Unlike `widget_fechar`, a close that comes from the system leaves `aberto` true, so the
    // widget returns at the next start.
    widget::ao_evento_janela(app, {EventoJanela::Tipo::fechada, ROTULO_WIDGET, {}, {}});
    EXPECT_FALSE(plataforma.existe_janela(ROTULO_WIDGET));
    EXPECT_TRUE(estado().aberto);
    EXPECT_TRUE(plataforma.marcas["widget"]);
}

TEST_F(Widget, SairGuardaEReabreNoInicio) {
    ASSERT_TRUE(widget::abrir_widget(app));
    janela().posicao = {300, 200};
    sair(app);
    EXPECT_EQ(plataforma.codigo_de_saida, 0);
    EXPECT_EQ(estado(), (EstadoWidget{Posicao{300, 200}, Tamanho{380, 480}, true, true}));

    // A new start of the program finds it open and puts it back.
    plataforma.janelas.clear();
    ASSERT_TRUE(preparar(app, Trabalhadores{}));
    // Fatal, because `janela()` below needs the window to exist.
    ASSERT_TRUE(plataforma.existe_janela(ROTULO_WIDGET));
    EXPECT_EQ(janela().posicao, (Posicao{300, 200}));
    EXPECT_TRUE(plataforma.marcas["widget"]);
}

TEST_F(Widget, AtualizacoesSimultaneasNaoSePerdem) {
    // A delayed save and the pin command write different parts; neither may undo the other.
    ASSERT_TRUE(widget::abrir_widget(app));
    std::thread a([&] {
        for (int i = 0; i < 200; ++i) widget::salvar_geometria(app);
    });
    std::thread b([&] {
        // The last pass has i = 199, which is odd, so the final value is false. A geometry save
        // that wrote back an older copy of the state could leave it true, and a pin that did so
        // could erase the position.
        for (int i = 0; i < 200; ++i) widget::fixar(app, i % 2 == 0);
    });
    a.join();
    b.join();
    const auto e = estado();
    EXPECT_FALSE(e.fixo);
    EXPECT_TRUE(e.posicao);
    EXPECT_TRUE(e.aberto);
}

}  // namespace
}  // namespace nimbra::teste
