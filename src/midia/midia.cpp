/*
 * Turns the desktop's media session into records for the pages and carries the pages' player
 * commands back. Desktop signals, late covers and page commands all become one-byte messages in a
 * single channel, which the loop in `seguir` drains; between messages it reads the session and
 * emits a record only when it differs enough from the last one sent. The control object's mutex
 * guards the channel pointer and the last sent record, and `registrar` must run first because
 * `seguir` returns at once without that object.
 */
#include "midia/midia.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "base/texto.hpp"

namespace nimbra::midia {

namespace {

int64_t agora_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The page moves the position on by itself while playing; only a jump past this is news.
constexpr int64_t SALTO_MS = 1501;

struct Nome {
    std::string_view chave;
    std::string_view nome;
};
// The array size must equal the number of entries: a spare slot would hold an empty key, which is
// found in every id. The first match wins, so order matters when an id contains two keys.
constexpr std::array<Nome, 13> NOMES{{
    {"spotify", "Spotify"},
    {"chrome", "Chrome"},
    {"msedge", "Edge"},
    {"firefox", "Firefox"},
    {"308046b0af4a39cb", "Firefox"},
    {"brave", "Brave"},
    {"opera", "Opera"},
    {"zunemusic", "Media Player"},
    {"deezer", "Deezer"},
    {"tidal", "TIDAL"},
    {"applemusic", "Apple Music"},
    {"vlc", "VLC"},
    {"youtube", "YouTube Music"},
}};

}  // namespace

void Canal::enviar(uint8_t m) {
    {
        std::lock_guard t(mutex_);
        fila_.push_back(m);
    }
    cv_.notify_one();
}

uint8_t Canal::receber() {
    std::unique_lock t(mutex_);
    // The predicate covers both a message queued before the wait began and a spurious wake-up, so
    // `front` is never called on an empty queue.
    cv_.wait(t, [this] { return !fila_.empty(); });
    const uint8_t m = fila_.front();
    fila_.pop_front();
    return m;
}

std::optional<uint8_t> Canal::tentar_receber() {
    std::lock_guard t(mutex_);
    if (fila_.empty()) return std::nullopt;
    const uint8_t m = fila_.front();
    fila_.pop_front();
    return m;
}

Json para_json(const std::optional<Midia>& m) {
    if (!m) return nullptr;
    Json j = Json::object();
    j["app"] = m->app;
    j["titulo"] = m->titulo;
    j["artista"] = m->artista;
    j["album"] = m->album;
    j["tocando"] = m->tocando;
    j["posicao_ms"] = m->posicao_ms;
    j["duracao_ms"] = m->duracao_ms;
    j["atualizado_ms"] = m->atualizado_ms;
    j["capa"] = m->capa ? Json(*m->capa) : Json(nullptr);
    return j;
}

Midia do_relato(const plataforma::LeituraMidia& l, int64_t agora) {
    Midia m;
    // The id is cut before the lookup to bound the work, and the resulting name is cut again to
    // its own shorter limit.
    m.app = limitar_utf8(nome_do_app(limitar_utf8(l.app, LIMITE_DO_TEXTO)), LIMITE_DO_APP);
    m.titulo = limitar_utf8(l.titulo, LIMITE_DO_TEXTO);
    m.artista = limitar_utf8(l.artista, LIMITE_DO_TEXTO);
    m.album = limitar_utf8(l.album, LIMITE_DO_TEXTO);
    m.tocando = l.tocando;
    // Integer division truncates toward zero; a negative position is passed on as it is.
    m.posicao_ms = l.posicao_us / 1000;
    // A session whose end lies before its start, or that reports neither, gets duration 0 rather
    // than a negative one.
    m.duracao_ms = std::max<int64_t>(0, (l.fim_us - l.inicio_us) / 1000);
    m.atualizado_ms = l.atualizado_ms > 0 ? l.atualizado_ms : agora;
    return m;
}

// Decides against the last record sent, not the last one read, so small drifts add up until they
// count as a jump. Covers are compared only by presence, which spares comparing megabytes of text.
bool deve_emitir(bool primeiro, const std::optional<Midia>& ultimo, const std::optional<Midia>& novo) {
    if (primeiro) return true;
    if (ultimo.has_value() != novo.has_value()) return true;
    if (!ultimo) return false;
    const Midia& a = *ultimo;
    const Midia& b = *novo;
    if (a.titulo != b.titulo || a.artista != b.artista) return true;
    if (a.tocando != b.tocando || a.duracao_ms != b.duracao_ms) return true;
    if (a.capa.has_value() != b.capa.has_value()) return true;
    // The expected position advances only if the old record was playing. Sent at 10000 ms with
    // stamp 5000, then read with stamp 8000, it should be 13000: a reading of 14500 is off by 1500
    // and stays quiet, 14501 is sent.
    const int64_t decorrido = a.tocando ? b.atualizado_ms - a.atualizado_ms : 0;
    return std::llabs(b.posicao_ms - (a.posicao_ms + decorrido)) >= SALTO_MS;
}

std::string tipo_da_imagem(std::string_view b) {
    auto comeca = [&](std::string_view p, size_t em = 0) { return b.size() >= em + p.size() && b.substr(em, p.size()) == p; };
    if (comeca("\xFF\xD8")) return "image/jpeg";
    if (comeca("\x89PNG")) return "image/png";
    if (comeca("GIF")) return "image/gif";
    if (b.size() >= 12 && comeca("RIFF") && comeca("WEBP", 8)) return "image/webp";
    if (comeca("BM")) return "image/bmp";
    return "image/png";
}

std::string base64(std::string_view b) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        // The casts keep bytes above 127 from being sign-extended where `char` is signed, which
        // would set the bits of the other two bytes.
        const uint32_t v = (uint8_t(b[i]) << 16) | (uint8_t(b[i + 1]) << 8) | uint8_t(b[i + 2]);
        s += A[v >> 18];
        s += A[(v >> 12) & 63];
        s += A[(v >> 6) & 63];
        s += A[v & 63];
    }
    // One or two bytes left over are padded to a full group of four: the single byte "M" (0x4D)
    // gives indices 19 and 16, hence "TQ==".
    if (const size_t resto = b.size() - i) {
        uint32_t v = uint8_t(b[i]) << 16;
        if (resto == 2) v |= uint8_t(b[i + 1]) << 8;
        s += A[v >> 18];
        s += A[(v >> 12) & 63];
        s += resto == 2 ? A[(v >> 6) & 63] : '=';
        s += '=';
    }
    return s;
}

std::optional<std::string> capa_em_data_url(std::string_view bytes) {
    // The reader is asked for one byte more than the cap, so an oversized cover arrives over the
    // limit and is refused here instead of being passed on truncated.
    if (bytes.empty() || bytes.size() > CAPA_MAXIMA) return std::nullopt;
    return "data:" + tipo_da_imagem(bytes) + ";base64," + base64(bytes);
}

std::string nome_do_app(std::string_view id) {
    const std::string baixo = minusculas_ascii(id);
    for (const auto& n : NOMES) {
        if (baixo.find(n.chave) != std::string::npos) return std::string(n.nome);
    }
    std::string nome(id);
    // Keeps what follows the last path or package separator, so an unknown `C:\Apps\Foo.exe` is
    // shown as "Foo".
    if (const auto p = nome.find_last_of("\\/!"); p != std::string::npos) nome = nome.substr(p + 1);
    while (nome.ends_with(".exe")) nome.resize(nome.size() - 4);
    return nome;
}

Observador::Observador(App& app, std::chrono::milliseconds memoria, std::chrono::milliseconds espera)
    : app_(app),
      capas_(
          // One byte over the cap is enough to tell "too large" from "just fits".
          [&app](const std::string& endereco) { return app.plataforma.ler_capa(endereco, CAPA_MAXIMA + 1); },
          // A cover that came late: read the session again, and the record carries it.
          [&app] {
              if (auto controle = app.estado.buscar<ControleMidia>()) {
                  std::lock_guard t(controle->mutex);
                  if (controle->canal) controle->canal->enviar(MUDOU);
              }
          },
          memoria, espera) {}

std::optional<Midia> Observador::ler() {
    auto leitura = app_.plataforma.ler_midia();
    ha_sessao_ = leitura && leitura->has_value();
    // A failed reading and an absent session are treated alike. The flag outlives this call:
    // `controlar` uses it to drop commands when there is no player.
    if (!ha_sessao_) return std::nullopt;
    const auto& l = **leitura;
    Midia m = do_relato(l, agora_ms());

    // One cover per title and artist; a missing one is asked for again at later cycles (an
    // address that failed, only once its failure is forgotten).
    const std::string chave = m.titulo + '\x01' + m.artista;
    // With the cover already held for this track, nothing is fetched. Otherwise `capa_` is
    // replaced even by nothing, so a new track never shows the previous one's cover. `pedir` may
    // hold this thread for the configured wait.
    if (chave != chave_da_capa_ || !capa_) {
        std::optional<std::string> capa;
        if (!l.capa.empty() && l.capa.size() <= LIMITE_DO_ENDERECO_DA_CAPA) capa = capas_.pedir(l.capa);
        chave_da_capa_ = chave;
        capa_ = std::move(capa);
    }
    m.capa = capa_;
    return m;
}

void Observador::ciclo() {
    auto novo = ler();
    if (deve_emitir(primeiro_, ultimo_, novo)) {
        Json j = para_json(novo);
        // Kept and sent under the lock, so a page being given the last record never gets it
        // after a newer one.
        auto controle = app_.estado.buscar<ControleMidia>();
        // Declared outside the `if` so that the lock lasts through `emitir`; `reenviar` takes the
        // same mutex.
        std::unique_lock<std::mutex> t;
        if (controle) {
            t = std::unique_lock(controle->mutex);
            controle->enviado = j;
        }
        app_.plataforma.emitir("midia", j);
        ultimo_ = std::move(novo);
    }
}

void Observador::controlar(uint8_t mensagem) {
    if (mensagem == MUDOU || !ha_sessao_) return;
    using plataforma::ControleDeMidia;
    app_.plataforma.controlar_midia(mensagem == TOCAR_PAUSAR ? ControleDeMidia::tocar_pausar
                                    : mensagem == PROXIMA    ? ControleDeMidia::proxima
                                                             : ControleDeMidia::anterior);
}

void registrar(App& app) {
    auto controle = std::make_shared<ControleMidia>();
    controle->canal = std::make_shared<Canal>();
    app.estado.registrar(controle);
}

void seguir(App& app) {
    auto controle = app.estado.buscar<ControleMidia>();
    if (!controle) return;
    // The thread's own reference keeps the channel alive, so the wait never ends for want of senders.
    std::shared_ptr<Canal> canal;
    {
        std::lock_guard t(controle->mutex);
        canal = controle->canal;
    }
    // Subscribing before the first read means a change in between is queued rather than lost. The
    // callback owns a reference to the channel, so it stays valid whichever thread calls it.
    if (auto feito = app.plataforma.seguir_midia([canal] { canal->enviar(MUDOU); }); !feito) {
        anotar(app, "mídia do Windows indisponível: " + feito.error());
        return;
    }
    Observador observador(app);
    for (;;) {
        observador.ciclo();
        // Blocks until a message comes. A command is carried out before the pause, so the player
        // reacts at once, while the re-read waits for the burst to settle.
        observador.controlar(canal->receber());
        // A change comes as a burst of signals: read the session once for the whole burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        while (auto m = canal->tentar_receber()) observador.controlar(*m);
        // Until this runs, `deve_emitir` says yes unconditionally, so the first cycle sends a
        // record even when nothing is playing.
        observador.fim_do_primeiro_ciclo();
    }
}

void reenviar(App& app, const std::string& rotulo) {
    auto controle = app.estado.buscar<ControleMidia>();
    if (!controle) return;
    std::lock_guard t(controle->mutex);
    if (controle->enviado) app.plataforma.emitir_para(rotulo, "midia", *controle->enviado);
}

Resultado<> midia_controle(App& app, const std::string& acao) {
    // An unrecognised action falls through to play/pause. The command is only queued here; the
    // media thread performs it, and success is returned even when there is no channel.
    const uint8_t m = acao == "proxima" ? PROXIMA : acao == "anterior" ? ANTERIOR : TOCAR_PAUSAR;
    if (auto controle = app.estado.buscar<ControleMidia>()) {
        std::lock_guard t(controle->mutex);
        if (controle->canal) controle->canal->enviar(m);
    }
    return {};
}

}  // namespace nimbra::midia
