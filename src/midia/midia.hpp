// What the system reports as playing: the media record the pages receive as the `midia` event,
// the decision of when it changed enough to send, the cover as a data URL, the player's display
// name, and the "midia" thread that follows the desktop's sessions and carries out the page's
// play/pause/next/previous.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "midia/capas.hpp"

namespace nimbra::midia {

// One-byte messages to the media thread.
inline constexpr uint8_t TOCAR_PAUSAR = 0;
inline constexpr uint8_t PROXIMA = 1;
inline constexpr uint8_t ANTERIOR = 2;
inline constexpr uint8_t MUDOU = 255;  // something changed: read the session again

// Covers are sent whole in every record; past this they are left out.
inline constexpr size_t CAPA_MAXIMA = 6291456;

// Player strings are the player's to choose (a file's tags, a web page's title): each reaches the
// pages cut to this many characters, the last one "…" when cut. A cover address past its own
// limit gives no cover.
inline constexpr size_t LIMITE_DO_TEXTO = 300;
inline constexpr size_t LIMITE_DO_APP = 60;
inline constexpr size_t LIMITE_DO_ENDERECO_DA_CAPA = 4096;

// Unbounded, many senders, one receiver.
class Canal {
public:
    void enviar(uint8_t m);
    uint8_t receber();                   // waits without limit
    std::optional<uint8_t> tentar_receber();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<uint8_t> fila_;
};

// The sending end the page's command uses, registered in the app's state, and the last record
// the pages were sent (a page that loads later is given it: see `reenviar`).
struct ControleMidia {
    std::mutex mutex;
    std::shared_ptr<Canal> canal;
    std::optional<Json> enviado;
};

struct Midia {
    std::string app;
    std::string titulo;
    std::string artista;
    std::string album;
    bool tocando = false;
    int64_t posicao_ms = 0;
    int64_t duracao_ms = 0;
    int64_t atualizado_ms = 0;
    std::optional<std::string> capa;  // data URL
};

Json para_json(const std::optional<Midia>& m);

// The record from a reading, without its cover, its texts within their limits; `agora_ms` stands
// in for a missing time stamp.
Midia do_relato(const plataforma::LeituraMidia& l, int64_t agora_ms);

bool deve_emitir(bool primeiro, const std::optional<Midia>& ultimo, const std::optional<Midia>& novo);

std::string tipo_da_imagem(std::string_view bytes);
std::string base64(std::string_view bytes);
// None when empty or larger than the cap.
std::optional<std::string> capa_em_data_url(std::string_view bytes);
std::string nome_do_app(std::string_view id);

// The media thread's own state and one cycle of it, apart from the waiting, so tests can step it.
class Observador {
public:
    // `memoria`: how long an address that gave no cover is left alone; `espera`: how long a cycle
    // waits for a cover it asked for.
    explicit Observador(App& app, std::chrono::milliseconds memoria = MEMORIA_DAS_FALHAS,
                        std::chrono::milliseconds espera = ESPERA_DA_CAPA);
    // Reads the session, emits `midia` when it changed enough.
    void ciclo();
    // Play/pause, next or previous on the current session.
    void controlar(uint8_t mensagem);
    void fim_do_primeiro_ciclo() { primeiro_ = false; }
    const std::optional<Midia>& ultimo() const { return ultimo_; }

private:
    std::optional<Midia> ler();

    App& app_;
    bool primeiro_ = true;
    bool ha_sessao_ = false;
    std::optional<Midia> ultimo_;
    std::string chave_da_capa_;
    std::optional<std::string> capa_;
    Capas capas_;
};

// Creates the channel and registers its sending end; run before the thread starts.
void registrar(App& app);

// The body of the "midia" thread: lives for the rest of the process unless the desktop has no
// media sessions.
void seguir(App& app);

// Sends the page `rotulo` the last record the pages were sent, if any. The thread tells the pages
// only of changes, and the first one comes at start, before the island's page listens.
void reenviar(App& app, const std::string& rotulo);

// play/pause, next or previous on the current media session; never waits for the player.
Resultado<> midia_controle(App& app, const std::string& acao);

}  // namespace nimbra::midia
