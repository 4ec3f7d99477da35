// The island as a layer surface, where a Wayland compositor offers them (wlroots compositors,
// KWin): anchored to the top of a monitor, no keyboard, taking the pointer only over the island,
// and lifted to the overlay layer, above full screen, while a card waits. A Wayland client learns
// nothing of the pointer beyond its own surfaces, so the pointer over the island is followed here
// from the surface's own enter, motion and leave.
#pragma once

#include <gtk/gtk.h>

#include <mutex>
#include <optional>

#include "plataforma/plataforma.hpp"

namespace nimbra::plataforma {

// Whether the Wayland compositor of this session offers layer surfaces; asked on a connection of
// its own before GTK opens its display, since GTK's backend is chosen once.
bool wayland_com_camadas();
// Whether GTK's own display, once open, can make layer surfaces.
bool camadas_suportadas();

// Makes the not yet realized `janela` the island's layer surface.
void fazer_camada(GtkWindow* janela);
// Puts it on the monitor that holds the physical point `fisica` (the primary one when none does).
void camada_no_monitor(GtkWindow* janela, Posicao fisica);
void destacar_camada(GtkWindow* janela, bool sim);

// Where the pointer is over one window, as its surface reports it; read from any thread.
class PonteiroNaJanela {
public:
    PonteiroNaJanela();
    ~PonteiroNaJanela();
    PonteiroNaJanela(const PonteiroNaJanela&) = delete;
    PonteiroNaJanela& operator=(const PonteiroNaJanela&) = delete;

    // Follows the pointer over `vista` (UI thread, once).
    void seguir(GtkWidget* vista);
    std::optional<Ponto> onde() const;
    // Readable when the pointer entered, moved or left since the last `limpar`.
    int fd() const { return fd_; }
    bool limpar();

private:
    void mudou(std::optional<Ponto> p);

    mutable std::mutex mutex_;
    std::optional<Ponto> ponto_;
    int fd_ = -1;
};

}  // namespace nimbra::plataforma
