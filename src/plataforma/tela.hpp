#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/tipos.hpp"
#include "plataforma/geometria.hpp"
#include "plataforma/thread_da_ui.hpp"

namespace nimbra::plataforma {

// What `Tela::vigiar` saw; all false when it returned because its time ran out.
struct Sinais {
    bool ponteiro = false;    // the pointer may have moved
    bool tela_cheia = false;  // the window in front changed, or its state or size did
    bool janela = false;      // the watched window moved or changed size
    bool acordado = false;    // `acordar_vigia` was called
    bool operator==(const Sinais&) const = default;
};

// The monitors and the pointer. Callable from any thread; `ponteiro` and `vigiar` are made for
// the pointer worker and never wait for the UI thread (`tela_cheia` may, to read the monitors).
class Tela : public virtual ThreadDaUi {
public:
    std::optional<Monitor> monitor_primario() { return na_ui([&] { return monitor_primario_na_ui(); }); }
    std::optional<Monitor> monitor_atual(const std::string& rotulo) {
        return na_ui([&] { return monitor_atual_na_ui(rotulo); });
    }
    std::vector<Monitor> monitores() { return na_ui([&] { return monitores_na_ui(); }); }

    virtual std::optional<Posicao> ponteiro() = 0;  // physical screen pixels; none when unknown
    virtual Resultado<bool> tela_cheia() = 0;       // a full-screen application is in front
    // A desktop that tells no program where the pointer is on the screen (Wayland) still says
    // where it is over the program's own window: there, in the window's logical pixels; none
    // while it is anywhere else. An error: this desktop has a screen-wide pointer (`ponteiro`).
    // Never waits for the UI thread.
    virtual Resultado<std::optional<Ponto>> ponteiro_na_janela(const std::string& rotulo) = 0;

    // Instead of asking `ponteiro` and `tela_cheia` on a timer, the worker that owns them can
    // sleep until the desktop says something moved: `vigiar` blocks the calling thread until
    // the pointer may have moved, the window in front or its state may have changed, the window
    // `rotulo` moved, `acordar_vigia` was called, or `limite` passed. An error means this
    // desktop cannot tell; the caller then polls.
    virtual Resultado<Sinais> vigiar(const std::string& rotulo, std::chrono::milliseconds limite) = 0;
    // Ends the current (or the next) `vigiar` wait at once; any thread.
    virtual void acordar_vigia() = 0;

protected:
    virtual std::optional<Monitor> monitor_primario_na_ui() = 0;
    virtual std::optional<Monitor> monitor_atual_na_ui(const std::string& rotulo) = 0;
    virtual std::vector<Monitor> monitores_na_ui() = 0;
};

}  // namespace nimbra::plataforma
