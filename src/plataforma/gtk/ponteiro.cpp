// Pointer position and full-screen detection for the pointer thread.
#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

std::optional<Posicao> PlataformaGtk::ponteiro() { return std::nullopt; }

Resultado<bool> PlataformaGtk::tela_cheia() { return false; }

}  // namespace nimbra::plataforma
