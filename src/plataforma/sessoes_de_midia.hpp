#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/tipos.hpp"

namespace nimbra::plataforma {

// What a media session reports at one moment, as the desktop gives it. Times of the timeline
// are in microseconds; `atualizado_ms` is when the position was taken, in milliseconds since
// 1970, or 0 or less when the desktop does not say (the reader then takes "now").
struct LeituraMidia {
    std::string app;        // the player's application id
    std::string titulo;
    std::string artista;
    std::string album;
    bool tocando = false;
    int64_t posicao_us = 0;
    int64_t inicio_us = 0;  // the timeline's start and end; the length is their difference
    int64_t fim_us = 0;
    int64_t atualizado_ms = 0;
    std::string capa;       // where the cover is, for `ler_capa`; empty when none
};

enum class ControleDeMidia : uint8_t { tocar_pausar = 0, proxima = 1, anterior = 2 };

// The desktop's current media session. Called only from the media thread; `mudou` may be called
// from any thread and must only signal.
class SessoesDeMidia {
public:
    virtual ~SessoesDeMidia() = default;
    // Starts following the players; `mudou` runs whenever one changes, appears or goes away.
    // An error means the desktop has no media sessions to offer.
    virtual Resultado<> seguir_midia(std::function<void()> mudou) = 0;
    // The session to show now: none when no player is there; an error when reading it failed.
    virtual Resultado<std::optional<LeituraMidia>> ler_midia() = 0;
    // The cover's bytes; an error when it cannot be read or is larger than `limite` bytes.
    virtual Resultado<std::string> ler_capa(const std::string& capa, size_t limite) = 0;
    // Asks the current player to act; answers and refusals are not reported.
    virtual void controlar_midia(ControleDeMidia controle) = 0;
};

}  // namespace nimbra::plataforma
