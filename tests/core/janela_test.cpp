/*
 * Checks the island window's geometry, its pointer hit test and the cycle that tracks pointer and
 * full screen. Pure functions come first: placement in physical pixels, conversion to logical
 * ones, the inside and near tests, and the decisions on click-through and hiding. posicionar then
 * applies the placement and marks the page ready, which the tracker needs before it does anything.
 * Rastreio drives the tracker by elapsed time and Avisado by desktop signals. Both use a clock
 * advanced by hand, so the expected pauses are exact and no test sleeps.
 */
#include <cmath>
#include <limits>

#include "apoio.hpp"
#include "janela/janela.hpp"

namespace nimbra::teste {
namespace {

plataforma::DefinicaoJanela definicao_de_ilha(double largura, double altura) {
    plataforma::DefinicaoJanela d;
    d.rotulo = "nimbra";
    d.largura = largura;
    d.altura = altura;
    return d;
}

using namespace std::chrono_literals;
using janela::AcaoTela;
using janela::Passagem;
using janela::Retangulo;
using plataforma::Monitor;
using plataforma::Posicao;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Posicionamento, CentroNoTopoDoMonitorEmPixelsFisicos) {
    struct Caso {
        const char* nome;
        Monitor monitor;
        Posicao esperada;
    } casos[] = {
        {"4K a 150%", {"", {0, 0}, {3840, 2160}, 1.5}, {1575, 0}},
        {"1366 a 125%: 395,5 trunca", {"", {0, 0}, {1366, 768}, 1.25}, {395, 0}},
        {"segundo monitor à direita e abaixo", {"", {1920, 120}, {1920, 1080}, 1.0}, {2650, 120}},
        {"monitor mais estreito que a janela: trunca para zero", {"", {0, 0}, {401, 300}, 1.0}, {-29, 0}},
        {"escala NaN conta largura 0", {"", {10, 0}, {800, 600}, NaN}, {410, 0}},
    };
    for (const auto& c : casos) EXPECT_EQ(janela::posicao_da_ilha(c.monitor), c.esperada) << c.nome;
}

// Takes the scale first, then the logical value. Unlike the centring above, this rounds halves
// away from zero. NaN becomes 0 and results beyond int32_t stop at its ends, because casting such
// doubles directly would be undefined behaviour.
TEST(Posicionamento, ArredondaMetadeParaLongeDoZeroESatura) {
    EXPECT_EQ(janela::para_fisico(1.0, 2.5), 3);
    EXPECT_EQ(janela::para_fisico(1.0, -2.5), -3);
    EXPECT_EQ(janela::para_fisico(1.25, 460), 575);
    EXPECT_EQ(janela::para_fisico(NaN, 460), 0);
    EXPECT_EQ(janela::para_fisico(1e300, 460), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(janela::para_fisico(-1e300, 460), std::numeric_limits<int32_t>::min());
}

using Pronta = ComApp;

TEST_F(Pronta, ColocaMostraEMarcaPronta) {
    auto area = std::make_shared<janela::Area>();
    app.estado.registrar(area);
    plataforma.lista_de_monitores = {{"a", {0, 0}, {1920, 1080}, 1.0}, {"b", {1920, 0}, {3840, 2160}, 1.5}};
    // An index into the list, counted from 0, so monitor "b" is the primary one.
    plataforma.primario = 1;
    ASSERT_TRUE(plataforma.criar_janela(definicao_de_ilha(100, 100)));

    janela::posicionar(app);
    const auto& j = plataforma.janelas["nimbra"];
    EXPECT_EQ(j.posicao, (Posicao{1920 + 1575, 0}));
    // The 100 x 100 window is resized to 460 x 400. The size stays in logical px, even at scale
    // 1.5, while the position is physical.
    EXPECT_EQ((std::pair{j.largura, j.altura}), (std::pair{460.0, 400.0}));
    EXPECT_TRUE(j.visivel);
    EXPECT_TRUE(area->pronta);
}

TEST_F(Pronta, SemPrimarioUsaOMonitorDaJanelaESemNenhumSoMostra) {
    auto area = std::make_shared<janela::Area>();
    app.estado.registrar(area);
    ASSERT_TRUE(plataforma.criar_janela(definicao_de_ilha(100, 100)));
    plataforma.lista_de_monitores = {{"a", {0, 0}, {1366, 768}, 1.25}};
    // With no primary monitor the window's own is used; its 1366 px at 125% give the 395 worked
    // out in the placement table.
    plataforma.primario.reset();
    janela::posicionar(app);
    EXPECT_EQ(plataforma.janelas["nimbra"].posicao, (Posicao{395, 0}));

    plataforma.lista_de_monitores.clear();
    // A place the centring would not produce, so an unchanged value shows that no move was made
    // without a monitor. The window must still be shown.
    plataforma.janelas["nimbra"].posicao = {7, 7};
    plataforma.janelas["nimbra"].visivel = false;
    janela::posicionar(app);
    EXPECT_EQ(plataforma.janelas["nimbra"].posicao, (Posicao{7, 7}));
    EXPECT_TRUE(plataforma.janelas["nimbra"].visivel);
}

// Readiness must not depend on the window, because the tracker does nothing but wait until pronta
// is set.
TEST_F(Pronta, SemJanelaAindaMarcaPronta) {
    auto area = std::make_shared<janela::Area>();
    app.estado.registrar(area);
    janela::posicionar(app);
    EXPECT_TRUE(area->pronta);
}

// Rectangle {100, 10, 50, 20}: the tolerance is 2 logical px on each side, bounds inclusive.
TEST(Dentro, ToleranciaDeDoisPixelsNosQuatroLados) {
    const Retangulo r{100, 10, 50, 20};
    struct Caso {
        double dx, dy;
        bool dentro;
    } casos[] = {
        {98, 20, true},    {97.99, 20, false},  // left
        {152, 20, true},   {152.01, 20, false},  // right
        {120, 8, true},    {120, 7.99, false},   // top
        {120, 32, true},   {120, 32.01, false},  // bottom
        {98, 8, true},     {152, 32, true},      // corners
        {NaN, 20, false},  {120, NaN, false},
    };
    for (const auto& c : casos) EXPECT_EQ(janela::dentro({c.dx, c.dy}, r), c.dentro) << c.dx << "," << c.dy;
    // A NaN in the rectangle itself also means outside.
    EXPECT_FALSE(janela::dentro({120, 20}, {100, 10, NaN, 20}));
}

TEST(Dentro, ConverteFisicoParaLogicoPelaEscala) {
    const Retangulo r{182, 8, 96, 36};
    // The variable shares its name with the namespace. That works because a name before :: is
    // looked up only among namespaces and types.
    const Posicao janela{1575, 0};
    // The offset of 300 physical px becomes 300 / 1.5 = 200 and 30 becomes 20, inside x 182 to 278
    // and y 8 to 44. The next check has 500 / 1.5 = 333.3, well to the right.
    EXPECT_TRUE(janela::dentro(janela::para_local({1575 + 300, 30}, janela, 1.5), r));
    EXPECT_FALSE(janela::dentro(janela::para_local({1575 + 500, 30}, janela, 1.5), r));
}

// Near means x between -160 and 460 + 160 = 620, and y below 400 + 160 = 560. These bounds are
// exclusive, unlike those of dentro, and nothing limits y upward.
TEST(Perto, JanelaAlargada160SemLimiteParaCima) {
    struct Caso {
        double dx, dy;
        bool perto;
    } casos[] = {
        {-100, 0, true}, {-160, 0, false}, {-159.9, 0, true}, {619.9, 0, true}, {620, 0, false},
        {0, 559.9, true}, {0, 560, false},  {0, -1e6, true},   {NaN, 0, false},
    };
    for (const auto& c : casos) EXPECT_EQ(janela::perto({c.dx, c.dy}), c.perto) << c.dx << "," << c.dy;
}

// An unknown state differs from both outcomes, so the first look always yields a change. nullopt
// tells the caller to leave the window alone.
TEST(Passagem, SoMudaQuandoODentroMuda) {
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::desconhecida, false), Passagem::ignorando);
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::desconhecida, true), Passagem::aceitando);
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::ignorando, true), Passagem::aceitando);
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::aceitando, false), Passagem::ignorando);
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::ignorando, false), std::nullopt);
    EXPECT_EQ(janela::mudanca_de_passagem(Passagem::aceitando, true), std::nullopt);
}

TEST(TelaCheia, EscondeSoSemUrgenciaEMostraAoAcabar) {
    struct Passo {
        bool cheia, urgente;
        AcaoTela acao;
        bool escondida;
    } passos[] = {
        {false, false, AcaoTela::nada, false},
        {true, false, AcaoTela::esconder, true},
        {true, false, AcaoTela::nada, true},
        {true, true, AcaoTela::mostrar, false},
        {true, true, AcaoTela::nada, false},
        {true, false, AcaoTela::esconder, true},
        {false, false, AcaoTela::mostrar, false},
        {false, true, AcaoTela::nada, false},
        {true, true, AcaoTela::nada, false},  // urgent from the start: never hidden
    };
    // Carried from row to row and updated by the call itself, so the rows form one sequence and
    // cannot be reordered. Only a change of this flag yields an action: full screen without
    // urgency hides once, and urgency or the end of full screen shows once.
    bool escondida = false;
    int i = 0;
    for (const auto& p : passos) {
        EXPECT_EQ(janela::decidir_tela_cheia(p.cheia, p.urgente, escondida), p.acao) << "passo " << i;
        EXPECT_EQ(escondida, p.escondida) << "passo " << i;
        ++i;
    }
}

// The pointer thread's cycle on the in-memory desktop, with a clock of the test's own.
struct Rastreio : ComApp {
    std::shared_ptr<janela::Area> area = std::make_shared<janela::Area>();
    // Starts at the clock's epoch and moves only through ciclo or avisar, which makes the 1.5 s
    // and 3 s rules testable without waiting.
    janela::Rastreador::Relogio::time_point agora{};
    // Optional so that it is built in SetUp, after the window has its place, and can be rebuilt
    // with nothing remembered.
    std::optional<janela::Rastreador> r;

    void SetUp() override {
        app.estado.registrar(area);
        ASSERT_TRUE(plataforma.criar_janela(definicao_de_ilha(460, 400)));
        // With the window's origin at x 1000, a pointer at screen (1200, 20) is at local (200, 20)
        // in the tests below.
        plataforma.janelas["nimbra"].posicao = {1000, 0};
        r.emplace(app, area);
    }
    // Advances the clock, runs one cycle and returns the pause the tracker asks for: 200 ms before
    // the page is ready, 40 ms with the pointer near, 150 ms otherwise.
    std::chrono::milliseconds ciclo(std::chrono::milliseconds passado = 40ms) {
        agora += passado;
        return r->ciclo(agora);
    }
    // The `dentro` values of the `cursor` events so far, oldest first. Comparing the whole history
    // also catches an event sent twice.
    std::vector<bool> cursores() {
        std::vector<bool> v;
        for (const auto& e : plataforma.eventos_chamados("cursor")) v.push_back(e.dado.at("dentro").get<bool>());
        return v;
    }
    // operator[] inserts an empty window when the name is missing, so this must not be called
    // while a test has the window taken out.
    const plataforma::PlataformaTeste::Janela& ilha() { return plataforma.janelas["nimbra"]; }
};

TEST_F(Rastreio, AntesDaPaginaProntaSoEspera) {
    plataforma.posicao_do_ponteiro = Posicao{1010, 10};
    // Both conditions would cause an event or a hide once the page is ready; here neither may act.
    plataforma.em_tela_cheia = true;
    EXPECT_EQ(ciclo(), 200ms);
    EXPECT_TRUE(plataforma.eventos.empty());
    EXPECT_EQ(r->passagem(), Passagem::desconhecida);
    EXPECT_EQ(ilha().escondida, 0);
}

TEST_F(Rastreio, UmEventoPorMudancaEClickThroughSegueODentro) {
    area->pronta = true;
    plataforma.posicao_do_ponteiro = Posicao{1200, 20};

    // No rectangle yet: outside, even over the drawn island.
    EXPECT_EQ(ciclo(), 150ms);
    EXPECT_EQ(cursores(), std::vector<bool>{false});
    EXPECT_TRUE(ilha().ignora_cursor);
    ciclo();
    // The same answer a second time sends no event.
    EXPECT_EQ(cursores().size(), 1u);

    area->definir({182, 8, 96, 36});
    // Local (200, 20) is now inside x 182 to 278 and y 8 to 44, and the pause drops to 40 ms.
    EXPECT_EQ(ciclo(), 40ms);
    EXPECT_EQ(cursores(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(ilha().ignora_cursor);
    ciclo();
    EXPECT_EQ(cursores().size(), 2u);

    // Local x 560 is past the island but under the 620 limit, so the pace stays fast although the
    // pointer is outside.
    plataforma.posicao_do_ponteiro = Posicao{1000 + 460 + 100, 20};  // near, outside
    EXPECT_EQ(ciclo(), 40ms);
    EXPECT_EQ(cursores(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(ilha().ignora_cursor);

    plataforma.posicao_do_ponteiro.reset();  // unknown pointer counts as outside
    EXPECT_EQ(ciclo(), 150ms);
    // The pointer was already outside, so losing it changes the pause but sends nothing.
    EXPECT_EQ(cursores().size(), 3u);
}

TEST_F(Rastreio, GeometriaRelidaSoDepoisDeTresSegundos) {
    area->pronta = true;
    area->definir({0, 0, 50, 50});
    plataforma.posicao_do_ponteiro = Posicao{1010, 10};
    ciclo();
    EXPECT_EQ(r->passagem(), Passagem::aceitando);

    // The window moved away; the old origin stays in use until the next read.
    plataforma.janelas["nimbra"].posicao = {0, 0};
    ciclo(2900ms);
    EXPECT_EQ(r->passagem(), Passagem::aceitando);
    // 2900 + 200 = 3100 ms since the last read, which is past the 3 s and brings the new origin.
    ciclo(200ms);
    EXPECT_EQ(r->passagem(), Passagem::ignorando);
}

TEST_F(Rastreio, GeometriaQueFalhaETentadaDeNovoACadaCiclo) {
    area->pronta = true;
    area->definir({0, 0, 50, 50});
    plataforma.posicao_do_ponteiro = Posicao{10, 10};
    plataforma.janelas["nimbra"].posicao = {0, 0};
    // Taken out before the first cycle, so the tracker has no earlier geometry to fall back on.
    // The node keeps the window's data for putting it back.
    auto salva = plataforma.janelas.extract("nimbra");
    ciclo();
    EXPECT_EQ(r->passagem(), Passagem::ignorando);
    plataforma.janelas.insert(std::move(salva));
    // 40 ms is enough: the 3 s wait applies after a read that worked, not after one that failed.
    ciclo(40ms);
    EXPECT_EQ(r->passagem(), Passagem::aceitando);
}

TEST_F(Rastreio, TelaCheiaEscondeUrgenteMostraNoMaximoACada1500ms) {
    area->pronta = true;
    plataforma.em_tela_cheia = true;
    // The first look at full screen is made at once; the 1500 ms count from there.
    ciclo();
    EXPECT_EQ(ilha().escondida, 1);
    EXPECT_FALSE(ilha().visivel);

    area->urgente = true;
    ciclo(1000ms);
    EXPECT_EQ(ilha().mostrada, 0);  // not yet due
    // 1000 + 600 = 1600 ms since the last look, so the urgency set earlier takes effect now.
    ciclo(600ms);
    EXPECT_EQ(ilha().mostrada, 1);
    EXPECT_TRUE(ilha().visivel);

    area->urgente = false;
    ciclo(1600ms);
    EXPECT_EQ(ilha().escondida, 2);

    plataforma.em_tela_cheia = false;
    ciclo(1600ms);
    EXPECT_EQ(ilha().mostrada, 2);
    // A further look with nothing changed must not show the window again.
    ciclo(1600ms);
    EXPECT_EQ(ilha().mostrada, 2);
}

// The same cycle when the desktop says what changed instead of a timer running.
struct Avisado : Rastreio {
    using Sinais = plataforma::Sinais;
    static constexpr Sinais PONTEIRO{.ponteiro = true};
    static constexpr Sinais TELA{.tela_cheia = true};
    static constexpr Sinais JANELA{.janela = true};
    static constexpr Sinais ACORDADO{.acordado = true};

    // Runs the signal-driven form of the cycle. The Espera it returns holds pausa, the short rest
    // after a pointer move, and limite, the longest wait without a signal. SEM_LIMITE leaves
    // waking entirely to the desktop.
    janela::Espera avisar(Sinais s, std::chrono::milliseconds passado = 10ms) {
        agora += passado;
        return r->ciclo(agora, s);
    }
};

TEST_F(Avisado, AntesDaPaginaProntaEsperaSemPrazo) {
    plataforma.posicao_do_ponteiro = Posicao{1200, 20};
    plataforma.em_tela_cheia = true;
    EXPECT_EQ(avisar(PONTEIRO), (janela::Espera{0ms, janela::SEM_LIMITE}));
    EXPECT_TRUE(plataforma.eventos.empty());
    EXPECT_EQ(ilha().escondida, 0);
}

TEST_F(Avisado, OPonteiroSoPausaQuandoSeMexeuEPausaComoAntes) {
    area->pronta = true;
    area->definir({182, 8, 96, 36});
    plataforma.posicao_do_ponteiro = Posicao{1200, 20};  // on the island

    // Woken by the page being ready: the first look emits the first `cursor`.
    EXPECT_EQ(avisar(ACORDADO), (janela::Espera{0ms, janela::SEM_LIMITE}));
    EXPECT_EQ(cursores(), std::vector<bool>{true});
    EXPECT_FALSE(ilha().ignora_cursor);

    plataforma.posicao_do_ponteiro = Posicao{1000 + 460 + 100, 20};  // near, outside
    EXPECT_EQ(avisar(PONTEIRO).pausa, 40ms);
    EXPECT_EQ(cursores(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(ilha().ignora_cursor);

    // Local x is 20 - 1000 = -980, far beyond -160, so the rest is 150 ms.
    plataforma.posicao_do_ponteiro = Posicao{20, 900};  // far
    EXPECT_EQ(avisar(PONTEIRO).pausa, 150ms);
    // The pointer is still far away, but the rest belongs to pointer signals, so another kind of
    // signal brings none.
    EXPECT_EQ(avisar(TELA).pausa, 0ms);
    EXPECT_EQ(cursores().size(), 2u);
}

TEST_F(Avisado, IlhaQueCresceSobOPonteiroParadoViraDentro) {
    area->pronta = true;
    area->definir({182, 8, 96, 36});
    plataforma.posicao_do_ponteiro = Posicao{1000 + 230, 100};  // below the closed island
    avisar(ACORDADO);
    EXPECT_EQ(cursores(), std::vector<bool>{false});

    // The page's `area` wakes the thread; nothing moved, yet the pointer is now inside.
    const int antes = plataforma.acordadas;
    // Local (230, 100) lies below the old bottom edge, 8 + 36 + 2 = 46, and inside the new
    // rectangle, x 80 to 380 and y 8 to 168.
    janela::area(app, {80, 8, 300, 160});
    EXPECT_GT(plataforma.acordadas, antes);
    avisar(ACORDADO);
    EXPECT_EQ(cursores(), (std::vector<bool>{false, true}));
}

// Wayland: no screen-wide pointer, only where it is over the island window (or that it left).
TEST_F(Avisado, SemPonteiroNaTelaUsaOQueODesktopDizSobreAJanela) {
    area->pronta = true;
    // A stale screen position over the island must not count: the desktop's word does.
    plataforma.posicao_do_ponteiro = Posicao{1000 + 230, 20};
    // Two optionals, one in the other: the outer one is set, so the desktop reports on its own
    // window, and the inner one is empty, so the pointer is not over it. Leaving the outer one
    // unset would bring the screen position back into use.
    plataforma.ponteiro_local = std::optional<plataforma::Ponto>();
    avisar(ACORDADO);
    area->definir({182, 8, 96, 36});
    struct Passo {
        std::optional<plataforma::Ponto> sobre;
        bool dentro;
    } passos[] = {
        {std::nullopt, false},
        {plataforma::Ponto{200, 20}, true},
        {plataforma::Ponto{280, 46}, true},   // within the tolerance of the corner
        {plataforma::Ponto{300, 20}, false},  // over the window, beside the island
        {plataforma::Ponto{200, 20}, true},
        {std::nullopt, false},                // left for another window
    };
    for (const auto& p : passos) {
        plataforma.ponteiro_local = p.sobre;
        avisar(PONTEIRO);
        EXPECT_EQ(cursores().back(), p.dentro) << (p.sobre ? p.sobre->x : -1);
        EXPECT_EQ(ilha().ignora_cursor, !p.dentro);
    }
    // One event from the look before the rectangle was set, then one for each change. The first
    // and third steps repeat the answer before them and add nothing.
    EXPECT_EQ(cursores(), (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(Avisado, TelaCheiaConferidaSoQuandoAvisada) {
    area->pronta = true;
    avisar(ACORDADO);
    EXPECT_EQ(ilha().escondida, 0);

    // A full-screen window the desktop has not reported yet: a pointer move does not look.
    plataforma.em_tela_cheia = true;
    // 5000 ms is well past the timed 1500 ms, which shows that elapsed time alone does not trigger
    // the look here.
    avisar(PONTEIRO, 5000ms);
    EXPECT_EQ(ilha().escondida, 0);
    avisar(TELA);
    EXPECT_EQ(ilha().escondida, 1);

    // A request: `urgente` wakes the thread, which shows the island at once.
    const int antes = plataforma.acordadas;
    janela::urgente(app, true);
    // urgente raises the window's layer and wakes the thread straight away, but the showing itself
    // waits for the cycle that follows.
    EXPECT_EQ(plataforma.acordadas, antes + 1);
    EXPECT_TRUE(ilha().destacada);  // where the desktop stacks layers, above full screen at once
    janela::urgente(app, true);  // no change, no wake
    EXPECT_EQ(plataforma.acordadas, antes + 1);
    avisar(ACORDADO);
    EXPECT_EQ(ilha().mostrada, 1);

    janela::urgente(app, false);
    EXPECT_EQ(plataforma.acordadas, antes + 2);
    EXPECT_FALSE(ilha().destacada);
    avisar(ACORDADO);
    EXPECT_EQ(ilha().escondida, 2);

    plataforma.em_tela_cheia = false;
    avisar(TELA);
    EXPECT_EQ(ilha().mostrada, 2);
}

TEST_F(Avisado, GeometriaRelidaQuandoAJanelaMudaEProcuradaAteAchar) {
    area->pronta = true;
    area->definir({0, 0, 50, 50});
    plataforma.posicao_do_ponteiro = Posicao{1010, 10};
    avisar(ACORDADO);
    EXPECT_EQ(r->passagem(), Passagem::aceitando);

    // Moved by someone else: its own event brings the new place at once, well before 3 s.
    plataforma.janelas["nimbra"].posicao = {0, 0};
    avisar(PONTEIRO, 100ms);
    EXPECT_EQ(r->passagem(), Passagem::aceitando);
    avisar(JANELA, 100ms);
    EXPECT_EQ(r->passagem(), Passagem::ignorando);

    // A window not on screen yet: looked for again after a short wait, not never.
    auto salva = plataforma.janelas.extract("nimbra");
    // A fresh tracker has no geometry yet; the old one would go on using what it had read.
    r.emplace(app, area);
    EXPECT_EQ(avisar(ACORDADO).limite, 200ms);
    plataforma.janelas.insert(std::move(salva));
    // No signal is raised, as when the 200 ms run out. The window is found and the wait has no
    // limit again.
    EXPECT_EQ(avisar({}).limite, janela::SEM_LIMITE);
}

TEST_F(Pronta, AcordaQuemVigiaAPagina) {
    auto area = std::make_shared<janela::Area>();
    app.estado.registrar(area);
    // No window exists here, so the wake comes from the page being marked ready, which a tracker
    // waiting without a limit depends on.
    janela::posicionar(app);
    EXPECT_EQ(plataforma.acordadas, 1);
}

}  // namespace
}  // namespace nimbra::teste
