#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "janela/area.hpp"
#include "app/app.hpp"

namespace nimbra::janela {

// The island window's fixed logical size.
inline constexpr double LARGURA_ILHA = 460;
inline constexpr double ALTURA_ILHA = 400;
// How far (logical px) around the reported rectangle the pointer still counts as inside.
inline constexpr double TOLERANCIA = 2;

// --- pure arithmetic, reachable without a desktop ---------------------------------------------

// round(escala × logica), half away from zero, clamped to int32; not-a-number gives 0.
int32_t para_fisico(double escala, double logica);
// Top-left corner (physical) of the island window centred at the top of `monitor`.
plataforma::Posicao posicao_da_ilha(const plataforma::Monitor& monitor);

// The pointer in the island window's logical coordinates.
struct PontoLocal {
    double dx = 0, dy = 0;
};
PontoLocal para_local(plataforma::Posicao ponteiro, plataforma::Posicao janela, double escala);
// Near enough to poll fast: the window widened by 160 px left, right and down; unbounded upward.
bool perto(PontoLocal p);
// Inside the rectangle with the tolerance on every side; bounds inclusive, NaN is never inside.
bool dentro(PontoLocal p, const Retangulo& r);

// Click-through of the island window as last set by the pointer thread.
enum class Passagem { desconhecida, ignorando, aceitando };
// The state wanted for `dentro_agora`, or nothing when it is already the current one.
std::optional<Passagem> mudanca_de_passagem(Passagem atual, bool dentro_agora);

// What the full-screen check asks of the window; updates `escondida` (hidden by us).
enum class AcaoTela { nada, esconder, mostrar };
AcaoTela decidir_tela_cheia(bool tela_cheia, bool urgente, bool& escondida);

// --- the pointer thread, one cycle at a time ---------------------------------------------------

// How the thread goes on after a cycle it was told to run: it sleeps `pausa` (so a burst of
// pointer motion costs one cycle per pause, as polling did), then waits for the desktop's next
// signal at most `limite`.
struct Espera {
    std::chrono::milliseconds pausa{0};
    std::chrono::milliseconds limite{0};
    bool operator==(const Espera&) const = default;
};
// A wait with nothing due: the desktop or the core will say when something changed.
inline constexpr std::chrono::milliseconds SEM_LIMITE{std::chrono::hours(24)};

// The thread's private state. A test drives `ciclo` with its own clock; the thread with the
// steady clock.
class Rastreador {
public:
    using Relogio = std::chrono::steady_clock;

    Rastreador(App& app, std::shared_ptr<Area> area);
    // Polling: runs one cycle and answers how long to sleep before the next.
    std::chrono::milliseconds ciclo(Relogio::time_point agora);
    // Told: runs the parts of a cycle that `sinais` may have changed. The decisions are the
    // polling cycle's; only what triggers them differs.
    Espera ciclo(Relogio::time_point agora, const plataforma::Sinais& sinais);

    Passagem passagem() const { return passagem_; }
    bool escondida() const { return escondida_; }

private:
    void ler_geometria(Relogio::time_point agora, bool ja);
    bool seguir();  // the pointer against the rectangle, click-through, `cursor`; answers "near"
    void conferir_tela_cheia();

    App& app_;
    std::shared_ptr<Area> area_;
    std::optional<plataforma::Posicao> origem_;  // outer position, physical
    double escala_ = 1.0;
    std::optional<Relogio::time_point> ultima_geometria_;
    std::optional<Relogio::time_point> ultima_tela_cheia_;
    Passagem passagem_ = Passagem::desconhecida;
    bool escondida_ = false;
};

// --- commands and the thread ------------------------------------------------------------------

// The window half of `pronta`: place the island at the top centre of the primary monitor, show
// it and mark the page ready. Every failure is ignored.
void posicionar(App& app);

// Body of the "janela" thread: click-through, `cursor` and full-screen hiding, run when the
// desktop reports a change (or on a timer where it cannot).
void seguir_ponteiro(App& app);

void area(App& app, const Retangulo& r);
void urgente(App& app, bool sim);

}  // namespace nimbra::janela
