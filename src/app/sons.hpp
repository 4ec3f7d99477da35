// When the program makes a sound: a card arriving and a conversation finishing its turn, while
// the tray's "Sons" item is on and the demo tour is not running.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace nimbra::sons {

// Theme names, the first one the theme has is played: the freedesktop theme, the one every
// desktop falls back to, has no "dialog-question" but has "window-question".
inline const std::vector<std::string> SOM_DO_PEDIDO{"dialog-question", "window-question"};
inline const std::vector<std::string> SOM_DO_FIM{"complete"};
// Kept in the config folder while the sounds are off: on by default, remembered across starts.
inline constexpr const char* ARQUIVO_DESLIGADOS = "sons-desligados";
// A burst of requests (or of conversations ending together) plays one sound, not a chord.
inline constexpr std::chrono::milliseconds INTERVALO{700};

struct Sons {
    std::atomic<bool> ligados{true};
    std::atomic<bool> tour{false};  // the island page runs its demo
    std::chrono::milliseconds intervalo = INTERVALO;

    std::mutex mutex;
    std::chrono::steady_clock::time_point ultimo{};  // the last sound played
};

// Registers the state, reading whether the user switched sounds off.
void registrar(App& app);
bool ligados(App& app);
// The tray item: switches and remembers it.
void ligar(App& app, bool sim);
// The island page says its demo tour started or ended.
void tour(App& app, bool rodando);

// A permission card is about to show. A real request ends the tour, so it is heard even then.
void ao_pedido(App& app);
// An ordinary hook was handled; `Stop` is a conversation finishing its turn.
void ao_evento(App& app, const std::string& evento);

}  // namespace nimbra::sons
