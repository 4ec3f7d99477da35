// Event sounds through libcanberra, which looks each name up in the sound theme the desktop chose
// (GtkSettings' gtk-sound-theme-name), then in the freedesktop one, and plays it on the session's
// sound server.
#include <canberra-gtk.h>

#include <cstdio>

#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

void PlataformaGtk::tocar_som(const std::vector<std::string>& nomes) {
    // The GTK context is made and read on the UI thread; the sound itself plays without it.
    no_ui([nomes] {
        ca_context* contexto = ca_gtk_context_get();
        if (!contexto) return;
        int r = CA_ERROR_NOTFOUND;
        // The lookup is done before ca_context_play returns: a name the themes lack is known here.
        for (const auto& nome : nomes) {
            r = ca_context_play(contexto, 0, CA_PROP_EVENT_ID, nome.c_str(), CA_PROP_EVENT_DESCRIPTION, nome.c_str(),
                                nullptr);
            if (r != CA_ERROR_NOTFOUND) break;
        }
        // No sound server, or no such sound: the program goes on without it.
        if (r != CA_SUCCESS && !nomes.empty()) std::fprintf(stderr, "som %s: %s\n", nomes.front().c_str(), ca_strerror(r));
    });
}

}  // namespace nimbra::plataforma
