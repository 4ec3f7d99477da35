// The media record, its change detection, covers and player names, and the media thread's cycle
// on the in-memory desktop.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "apoio.hpp"
#include "base/texto.hpp"
#include "app/comandos.hpp"
#include "midia/midia.hpp"

namespace nimbra::teste {
namespace {

using namespace std::chrono_literals;

using midia::Midia;
using plataforma::ControleDeMidia;
using plataforma::LeituraMidia;

// quando is the moment at which pos was true; the change detection extrapolates from that pair.
Midia tocando(int64_t pos, int64_t quando, bool toca = true) {
    Midia m;
    m.titulo = "Faixa";
    m.artista = "Banda";
    m.tocando = toca;
    m.posicao_ms = pos;
    m.duracao_ms = 200000;
    m.atualizado_ms = quando;
    return m;
}

TEST(Midia, DeteccaoDeMudanca) {
    const Midia base = tocando(30000, 1000000);
    // Applies one edit to a copy of base, so each case differs from the last record in what it
    // names and nothing else.
    auto com = [&](auto mudar) {
        Midia m = base;
        mudar(m);
        return std::optional<Midia>(m);
    };
    const Midia pausado = tocando(30000, 1000000, false);
    struct Caso {
        const char* nome;
        std::optional<Midia> ultimo;
        std::optional<Midia> novo;
        bool emite;
    };
    // While playing, the expected position is the last one plus the difference between the stamps,
    // and a gap up to 1500 ms is tolerated. Moving 12000 ms in 10000 leaves 2000 and is sent. When
    // paused the stamps are ignored, so 1500 ms is quiet even with a stamp 60 s later. A cover
    // counts by being there or not, never by its content, and album and app do not count.
    const Caso casos[] = {
        {"10 s de avanço com o carimbo", base, com([](Midia& m) { m.posicao_ms += 10000; m.atualizado_ms += 10000; }), false},
        {"salto de 2 s além da extrapolação", base, com([](Midia& m) { m.posicao_ms += 12000; m.atualizado_ms += 10000; }), true},
        {"1500 ms de salto tocando", base, com([](Midia& m) { m.posicao_ms += 1500; }), false},
        {"recuo de 1501 ms", base, com([](Midia& m) { m.posicao_ms -= 1501; }), true},
        {"pausado, 1500 ms", pausado, [&] { Midia m = pausado; m.posicao_ms += 1500; m.atualizado_ms += 60000; return std::optional(m); }(), false},
        {"pausado, 1501 ms", pausado, [&] { Midia m = pausado; m.posicao_ms += 1501; return std::optional(m); }(), true},
        {"só o álbum", base, com([](Midia& m) { m.album = "Outro"; m.app = "VLC"; }), false},
        {"conteúdo da capa", com([](Midia& m) { m.capa = "data:a"; }), com([](Midia& m) { m.capa = "data:b"; }), false},
        {"capa aparece", base, com([](Midia& m) { m.capa = "data:a"; }), true},
        {"título", base, com([](Midia& m) { m.titulo = "faixa"; }), true},
        {"artista", base, com([](Midia& m) { m.artista = "Banda "; }), true},
        {"tocando", base, com([](Midia& m) { m.tocando = false; }), true},
        {"duração", base, com([](Midia& m) { m.duracao_ms = 1; }), true},
        {"some", base, std::nullopt, true},
        {"aparece", std::nullopt, base, true},
        {"nada duas vezes", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : casos) EXPECT_EQ(midia::deve_emitir(false, c.ultimo, c.novo), c.emite) << c.nome;
    // The first argument forces the record out, even when there is nothing to report.
    EXPECT_TRUE(midia::deve_emitir(true, std::nullopt, std::nullopt));
    EXPECT_TRUE(midia::deve_emitir(true, base, base));
}

TEST(Midia, RegistroComAsRegrasDosInteiros) {
    LeituraMidia l;
    l.app = "org.mpris.MediaPlayer2.vlc";
    l.titulo = "T";
    // Cutting toward zero gives -2 ms, where rounding down would give -3.
    l.posicao_us = -2999;
    l.inicio_us = 5000000;
    l.fim_us = 4000000;
    l.atualizado_ms = 0;
    Midia m = midia::do_relato(l, 1700000000123);
    EXPECT_EQ(m.app, "VLC");
    EXPECT_EQ(m.posicao_ms, -2);        // toward zero
    EXPECT_EQ(m.duracao_ms, 0);         // end before start
    EXPECT_EQ(m.atualizado_ms, 1700000000123);  // no stamp: now

    l.posicao_us = 61999999;
    l.inicio_us = 1000;
    // 180001999 - 1000 = 180000999 us, which is cut to 180000 ms.
    l.fim_us = 180001999;
    l.atualizado_ms = 1600000000000;
    m = midia::do_relato(l, 1700000000123);
    EXPECT_EQ(m.posicao_ms, 61999);
    EXPECT_EQ(m.duracao_ms, 180000);
    EXPECT_EQ(m.atualizado_ms, 1600000000000);

    m.capa.reset();
    // Compared as text, so the order of the keys counts too, and a missing cover must appear as
    // null instead of being left out.
    EXPECT_EQ(json_compacto(midia::para_json(m)),
              R"({"app":"VLC","titulo":"T","artista":"","album":"","tocando":false,"posicao_ms":61999,"duracao_ms":180000,"atualizado_ms":1600000000000,"capa":null})");
    EXPECT_TRUE(midia::para_json(std::nullopt).is_null());
}

// A player chooses its strings (a file's tags, a web page's title): each reaches the page cut
// to its limit with "…", valid UTF-8 whatever came in.
TEST(Midia, TextosDoPlayerCortados) {
    const std::string reticencias = "\u2026";
    struct Caso {
        const char* nome;
        std::string titulo;
        std::string esperado;
    };
    const std::string limite(midia::LIMITE_DO_TEXTO, 'a');
    // The limit counts characters, not bytes, and includes the "…": a text that is too long keeps
    // LIMITE_DO_TEXTO - 1 characters. The accents row, with 200 + 99 + 1 characters expected,
    // holds only while the limit is 300. In the invalid bytes row the literal is split before "b",
    // which would otherwise be read as another digit of the hex escape.
    const Caso casos[] = {
        {"no limite", limite, limite},
        {"um além", limite + "b", std::string(midia::LIMITE_DO_TEXTO - 1, 'a') + reticencias},
        {"20 MB de palavras", [] {
             // The shift binds tighter than the comparison, so this fills up to 20 MiB.
             std::string t;
             while (t.size() < 20u << 20) t += "palavra ";
             return t;
         }(),
         [&] {
             std::string t;
             while (t.size() < midia::LIMITE_DO_TEXTO - 1) t += "palavra ";
             // Cutting by bytes is right here because the text is plain ASCII.
             return t.substr(0, midia::LIMITE_DO_TEXTO - 1) + reticencias;
         }()},
        {"acentos contam um cada", std::string(200, 'a') + [] {
             std::string t;
             for (int i = 0; i < 200; ++i) t += "\u00e9";
             return t;
         }(),
         std::string(200, 'a') + [] {
             std::string t;
             for (int i = 0; i < 99; ++i) t += "\u00e9";
             return t;
         }() + reticencias},
        {"bytes inválidos", "a\xFF\xC3" "b", "a\uFFFD\uFFFDb"},
        {"inválido cortado no meio", std::string(5000, '\xFF'), [&] {
             std::string t;
             // Each invalid byte counts as one character once replaced, so LIMITE_DO_TEXTO - 1
             // replacements are kept.
             for (size_t i = 0; i + 1 < midia::LIMITE_DO_TEXTO; ++i) t += "\uFFFD";
             return t + reticencias;
         }()},
    };
    for (const auto& c : casos) {
        LeituraMidia l;
        l.titulo = c.titulo;
        l.artista = c.titulo;
        l.album = c.titulo;
        l.app = c.titulo;
        const Midia m = midia::do_relato(l, 1);
        EXPECT_EQ(m.titulo, c.esperado) << c.nome;
        EXPECT_EQ(m.artista, c.esperado) << c.nome;
        EXPECT_EQ(m.album, c.esperado) << c.nome;
        // The app name goes through the naming rules and has a limit of its own, so its length and
        // validity are checked instead of an exact text.
        EXPECT_LE(contar_utf8(m.app), midia::LIMITE_DO_APP) << c.nome;
        EXPECT_TRUE(utf8_valido(m.app)) << c.nome;
    }
}

TEST(Midia, TiposDeImagemEBase64) {
    // An unrecognised or cut-off signature falls back to image/png. WebP needs all 12 bytes, and
    // "WEB" stops one short.
    const std::pair<std::string, const char*> tipos[] = {
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"\x89PNG\r\n", "image/png"},
        {"GIF89a", "image/gif"},
        {"RIFF\x01\x02\x03\x04WEBP", "image/webp"},
        {"RIFF\x01\x02\x03\x04WEB", "image/png"},
        {"BM..", "image/bmp"},
        {"xyz", "image/png"},
        {"G", "image/png"},
        {"", "image/png"},
    };
    for (const auto& [bytes, tipo] : tipos) EXPECT_EQ(midia::tipo_da_imagem(bytes), tipo) << bytes;

    // Covers the three padding lengths. "//79" shows the standard alphabet, with "/" where the URL
    // variant has "_".
    for (const auto& [texto, b64] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE\xFD", "//79"}}) {
        EXPECT_EQ(midia::base64(texto), b64) << texto;
    }
    // value_or turns a missing cover into a failed comparison, without reading an empty optional.
    EXPECT_EQ(midia::capa_em_data_url("GIF89a").value_or(""), "data:image/gif;base64,R0lGODlh");
    EXPECT_FALSE(midia::capa_em_data_url(""));
    // 6291456 bytes are 6 MiB, counted before the encoding; the limit itself is still accepted.
    EXPECT_TRUE(midia::capa_em_data_url(std::string(6291456, 'x')));
    EXPECT_FALSE(midia::capa_em_data_url(std::string(6291457, 'x')));
}

TEST(Midia, NomesDosPlayers) {
    // Known ids map to fixed names. Otherwise the part after "!" or after the last path separator
    // is kept and ".exe" is removed as often as it occurs, in lower case only. So "tool.exe.exe"
    // gives "tool", "Tool.EXE" stays, and a path ending in "/" gives an empty name. Ids that match
    // none of this pass unchanged.
    const std::pair<const char*, const char*> casos[] = {
        {"MSEdge", "Edge"},
        {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Media Player"},
        {"308046B0AF4A39CB", "Firefox"},
        {"C:\\Users\\ana\\AppData\\Roaming\\Spotify\\Spotify.exe", "Spotify"},
        {"C:\\Apps\\Player\\player.exe", "player"},
        {"Vendor.App_1a2b3c!App", "App"},
        {"tool.exe.exe", "tool"},
        {"Tool.EXE", "Tool.EXE"},
        {"/usr/bin/", ""},
        {"org.mpris.MediaPlayer2.chromium.instance42", "org.mpris.MediaPlayer2.chromium.instance42"},
        {"mpv", "mpv"},
    };
    for (const auto& [id, nome] : casos) EXPECT_EQ(midia::nome_do_app(id), nome) << id;
}

struct Ciclo : ComApp {
    // A cover that the in-memory desktop hands over at once always comes with its record here,
    // however loaded the machine: only CapaLentaNaoSeguraOsRegistros waits less.
    midia::Observador obs{app, midia::MEMORIA_DAS_FALHAS, 20s};

    // The stamp is fixed, so changing only posicao_us later counts in full as a jump or a small
    // move.
    LeituraMidia leitura(const char* titulo = "Faixa", const char* capa = "") {
        LeituraMidia l;
        l.app = "spotify";
        l.titulo = titulo;
        l.artista = "Banda";
        l.tocando = true;
        l.fim_us = 200000000;
        l.atualizado_ms = 1700000000000;
        l.capa = capa;
        return l;
    }
    std::vector<Json> midias() {
        std::vector<Json> r;
        for (auto& e : plataforma.eventos_chamados("midia")) r.push_back(e.dado);
        return r;
    }
    // One turn of the media loop. The first cycle sends a record even with no player, so its end
    // is marked after ciclo and not before.
    void passo() {
        obs.ciclo();
        obs.fim_do_primeiro_ciclo();
    }
};

TEST_F(Ciclo, PrimeiroCicloEmiteNuloEDepoisSilencio) {
    passo();
    passo();
    // With no record sent before, a failed read is no change either, so there is still just the
    // first null.
    plataforma.falha_midia = "sem resposta";
    passo();
    ASSERT_EQ(midias().size(), 1u);
    EXPECT_TRUE(midias()[0].is_null());
}

TEST_F(Ciclo, FalhaDeLeituraDerrubaORegistroEOProximoSinalTentaDeNovo) {
    plataforma.midia = leitura();
    passo();
    plataforma.falha_midia = "o player sumiu no meio";
    passo();
    plataforma.falha_midia.reset();
    passo();
    const auto m = midias();
    // The record, a null when the read fails, and the same track again once it works: the failure
    // must clear the remembered record, or the third would look unchanged.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0]["titulo"], "Faixa");
    EXPECT_EQ(m[0]["app"], "Spotify");
    EXPECT_TRUE(m[1].is_null());
    EXPECT_EQ(m[2]["titulo"], "Faixa");
}

TEST_F(Ciclo, CapaLidaUmaVezPorFaixaETentadaDeNovoQuandoFalta) {
    midia::Observador obs{app, 0ms, 20s};  // a failure is not remembered here: see CapaQueFalhouFicaEmPaz
    // Hides the fixture's passo, which would drive the fixture's observer instead of the local
    // one.
    const auto passo = [&] {
        obs.ciclo();
        obs.fim_do_primeiro_ciclo();
    };
    plataforma.capas["file:///a.png"] = "\x89PNG....";
    plataforma.midia = leitura("Faixa", "file:///a.png");
    passo();
    // 500 ms of movement is within the 1500 ms tolerance.
    plataforma.midia->posicao_us = 500000;  // a small move: no event, no new read of the cover
    passo();
    EXPECT_EQ(plataforma.capas_lidas.size(), 1u);
    EXPECT_EQ(midias().back()["capa"], "data:image/png;base64,iVBORy4uLi4=");

    // A new track whose cover cannot be read yet: null, and asked again on the next cycle.
    plataforma.midia = leitura("Outra", "file:///b.png");
    passo();
    EXPECT_TRUE(midias().back()["capa"].is_null());
    plataforma.capas["file:///b.png"] = "GIF89a";
    passo();
    EXPECT_EQ(plataforma.capas_lidas, (std::vector<std::string>{"file:///a.png", "file:///b.png", "file:///b.png"}));
    EXPECT_EQ(midias().back()["capa"], "data:image/gif;base64,R0lGODlh");
    // The first track, the second without its cover, and the second again because its cover
    // appeared.
    EXPECT_EQ(midias().size(), 3u);
}

// A cover server that answers a byte now and then: the record goes out without the cover, later
// records are not held up, and the cover comes with the record after it arrives.
TEST_F(Ciclo, CapaLentaNaoSeguraOsRegistros) {
    midia::Observador obs{app, midia::MEMORIA_DAS_FALHAS, 100ms};
    const auto passo = [&] {
        obs.ciclo();
        obs.fim_do_primeiro_ciclo();
    };
    // Registers the control channel on which the late cover's signal is awaited further down.
    midia::registrar(app);
    std::mutex m;
    std::condition_variable cv;
    bool soltar = false;
    const auto liberar = [&] {
        {
            std::lock_guard t(m);
            soltar = true;
        }
        cv.notify_all();
    };
    // A failed check must not leave the reading thread waiting on this test's stack.
    struct AoSair {
        std::function<void()> f;
        ~AoSair() { f(); }
    } ao_sair{liberar};
    plataforma.antes_de_ler_capa = [&](const std::string& capa) {
        if (capa != "https://lenta/capa.png") return;
        std::unique_lock t(m);
        // The predicate covers a release that comes before the wait begins, whose notification
        // would otherwise be missed.
        cv.wait(t, [&] { return soltar; });
    };
    plataforma.capas["https://lenta/capa.png"] = "\x89PNG....";
    plataforma.midia = leitura("Lenta", "https://lenta/capa.png");
    passo();
    ASSERT_EQ(midias().size(), 1u);
    EXPECT_TRUE(midias()[0]["capa"].is_null());
    plataforma.midia = leitura("Seguinte", "https://lenta/capa.png");
    passo();  // the same address, still under way: not asked twice
    ASSERT_EQ(midias().size(), 2u);
    EXPECT_EQ(midias()[1]["titulo"], "Seguinte");

    liberar();
    // The late cover wakes the media thread, whose next cycle sends it.
    const auto canal = app.estado.buscar<midia::ControleMidia>()->canal;
    std::optional<uint8_t> sinal;
    // Polls without blocking for up to 2000 x 5 ms = 10 s, so a signal that never comes fails the
    // check below instead of hanging.
    for (int i = 0; i < 2000 && !sinal; ++i) {
        sinal = canal->tentar_receber();
        if (!sinal) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(sinal, midia::MUDOU);
    passo();
    ASSERT_EQ(midias().size(), 3u);
    EXPECT_EQ(midias()[2]["capa"], "data:image/png;base64,iVBORy4uLi4=");
    // Two tracks with the same address led to a single read.
    EXPECT_EQ(plataforma.capas_lidas, std::vector<std::string>{"https://lenta/capa.png"});
}

// An address that gave no cover is left alone for a while, not fetched at every change.
TEST_F(Ciclo, CapaQueFalhouFicaEmPaz) {
    plataforma.midia = leitura("Faixa", "https://fora/capa.png");
    for (int i = 0; i < 5; ++i) {
        // Steps of 3000 ms under an unchanged stamp exceed the 1500 ms tolerance, which gives five
        // records. The address has no entry in capas, so its one read fails and is remembered.
        plataforma.midia->posicao_us = i * 3000000;  // a jump: a record each time
        passo();
    }
    EXPECT_EQ(midias().size(), 5u);
    EXPECT_EQ(plataforma.capas_lidas.size(), 1u);
}

TEST_F(Ciclo, CapaNoLimiteEUmByteAlem) {
    // The same 6 MiB bound as for the data URL, now through a whole cycle: one byte more costs the
    // cover but not the record.
    plataforma.capas["no-limite"] = std::string(6291456, 'x');
    plataforma.capas["alem"] = std::string(6291457, 'x');
    plataforma.midia = leitura("A", "no-limite");
    passo();
    EXPECT_TRUE(midias().back()["capa"].is_string());
    plataforma.midia = leitura("B", "alem");
    passo();
    EXPECT_TRUE(midias().back()["capa"].is_null());
}

TEST_F(Ciclo, EnderecoDeCapaLongoDemaisNemELido) {
    // The scheme adds 8 characters to a tail that already fills the limit. The address is refused
    // before any read, although a cover is there for it.
    const std::string longo = "file:///" + std::string(midia::LIMITE_DO_ENDERECO_DA_CAPA, 'a');
    plataforma.capas[longo] = "\x89PNG....";
    plataforma.midia = leitura("A", longo.c_str());
    passo();
    EXPECT_TRUE(plataforma.capas_lidas.empty());
    EXPECT_TRUE(midias().back()["capa"].is_null());
}

TEST_F(Ciclo, ControlesSoComSessao) {
    // No cycle has seen a player yet, so this control is dropped and must be absent from the list
    // below.
    obs.controlar(midia::TOCAR_PAUSAR);
    plataforma.midia = leitura();
    passo();
    // MUDOU travels in the same type but is no player control, so four values give three controls.
    for (uint8_t m : {midia::TOCAR_PAUSAR, midia::PROXIMA, midia::ANTERIOR, midia::MUDOU}) obs.controlar(m);
    EXPECT_EQ(plataforma.controles_de_midia,
              (std::vector{ControleDeMidia::tocar_pausar, ControleDeMidia::proxima, ControleDeMidia::anterior}));
}

// The real thread on the in-memory desktop: the command's words, the burst drained into one read.
// The thread never ends, so what it holds lives until the process does.
TEST(MidiaThread, JuntaRajadasEObedeceAoComando) {
    // Static, and the two objects below are never deleted, because the detached thread goes on
    // using them after the test returns.
    static PastaTemporaria pasta;
    auto& plataforma = *new plataforma::PlataformaTeste(pasta.caminho);
    auto& app = *new App{plataforma, {"/usr/bin/nimbra"}};
    midia::registrar(app);
    LeituraMidia tocando;
    tocando.app = "vlc";
    tocando.titulo = "Faixa";
    tocando.tocando = true;
    // Set before the thread starts, so no lock is needed here.
    plataforma.midia = tocando;
    std::thread([&app] { midia::seguir(app); }).detach();

    // Polls for up to 400 x 10 ms = 4 s. The condition is read under the mutex, since the media
    // thread changes the same fields, and the lock is released before each sleep so that thread
    // can go on.
    auto esperar = [&](auto condicao) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard t(plataforma.mutex);
                if (condicao()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(esperar([&] { return plataforma.leituras_de_midia == 1 && plataforma.midia_mudou; }));
    std::function<void()> mudou;
    {
        std::lock_guard t(plataforma.mutex);
        // Copied under the lock and called after its release, so the mutex is not held while the
        // signals go out.
        mudou = plataforma.midia_mudou;
    }
    for (int i = 0; i < 5; ++i) mudou();
    ASSERT_TRUE(esperar([&] { return plataforma.leituras_de_midia == 2; }));
    // Gives a surplus read time to happen; without the pause, a count of 2 could merely mean that
    // the third had not come yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard t(plataforma.mutex);
        EXPECT_EQ(plataforma.leituras_de_midia, 2);
    }

    // Any word other than the exact "proxima" and "anterior" means play or pause, so "PROXIMA" in
    // capitals does not skip the track.
    for (const char* acao : {"proxima", "anterior", "tocar", "PROXIMA"}) {
        plataforma::Resposta resposta;
        despachar(app, {"nimbra", "midia_controle", std::string(R"({"acao":")") + acao + "\"}", {}},
                  [&](plataforma::Resposta r) { resposta = r; });
        // Checked right after the call, so the command has to answer before despachar returns.
        EXPECT_TRUE(resposta.ok);
        EXPECT_EQ(resposta.corpo, "null");
    }
    ASSERT_TRUE(esperar([&] { return plataforma.controles_de_midia.size() == 4; }));
    EXPECT_EQ(plataforma.controles_de_midia, (std::vector{ControleDeMidia::proxima, ControleDeMidia::anterior,
                                                         ControleDeMidia::tocar_pausar, ControleDeMidia::tocar_pausar}));
}

TEST_F(ComApp, SemSessoesDeMidiaUmaLinhaNoLogENenhumEvento) {
    midia::registrar(app);
    plataforma.falha_seguir_midia = "o barramento não respondeu";
    // Called on the test's own thread: when following the sessions fails, seguir must log and
    // return, or the test would never end.
    midia::seguir(app);
    EXPECT_TRUE(log().ends_with(" mídia do Windows indisponível: o barramento não respondeu\n")) << log();
    EXPECT_TRUE(plataforma.eventos_chamados("midia").empty());
}

}  // namespace
}  // namespace nimbra::teste
