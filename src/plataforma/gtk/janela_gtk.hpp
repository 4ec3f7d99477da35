// What the Linux layer's files share about a window: its GTK objects and state, and the helpers
// one concern's file calls in another's. Only this folder includes it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/gtk/plataforma_gtk.hpp"
#include "plataforma/gtk/sinal.hpp"

namespace nimbra::plataforma {

inline constexpr const char* ESQUEMA = "nimbra";
inline constexpr const char* ORIGEM = "nimbra://app/";
inline constexpr const char* SEM_JANELA = "a janela não existe";

// A file drag over one web view, as GTK reports it: enter is the first motion, the paths come
// with the data WebKit itself asks for, and a drop is preceded by a leave that must not count.
struct Arrasto {
    bool dentro = false;
    bool entrada_enviada = false;
    bool soltou = false;
    std::vector<std::string> caminhos;
    // Names that are not valid UTF-8, shown with U+FFFD: a page has no way to name such a file
    // back, and the replaced name may be another file's.
    std::vector<std::string> ilegiveis;
    guint saida_adiada = 0;
};

// The transparent band around a page that holds the window's shadow, in logical pixels.
struct Margem {
    int esquerda = 0, direita = 0, topo = 0, base = 0;
    bool operator==(const Margem&) const = default;
};

struct JanelaGtk {
    PlataformaGtk* dono = nullptr;
    std::string rotulo;
    GtkWidget* janela = nullptr;
    WebKitWebView* vista = nullptr;
    bool ilha = false;
    bool camada = false;  // a layer surface: takes the pointer only over the island, always
    // XWayland without layer surfaces: the X window is exactly the island's rectangle, the page
    // keeps its whole size inside it, shifted so that the rectangle shows. A click beside the
    // island then reaches the native window under it, which no X input shape can give.
    bool justa = false;
    GtkWidget* folha = nullptr;  // the GtkLayout the page slides in
    std::optional<std::array<int, 2>> base;  // where the page's corner goes (logical), once placed
    std::optional<std::array<double, 4>> recorte;
    bool ignorando = false;  // clicks pass through everywhere but the island's rectangle
    gulong sinal_compositor = 0;
    Arrasto arrasto;
    guint conferencia = 0;  // a pending check of where GDK thinks the window is
    // An opaque window with a shadow. Every size and place the core reads or sets is the page's,
    // without the band: widget.json and the minimum size mean what the user sees.
    bool sombra = false;
    Margem margem;
    int largura_minima = 0, altura_minima = 0;
};

struct PlataformaGtk::Interno {
    WebKitWebContext* contexto = nullptr;
    std::map<std::string, std::unique_ptr<JanelaGtk>> janelas;
    GMainLoop* laco = nullptr;
    int codigo = 0;

    JanelaGtk* achar(const std::string& rotulo) {
        auto it = janelas.find(rotulo);
        return it == janelas.end() ? nullptr : it->second.get();
    }
    JanelaGtk* achar_por_vista(WebKitWebView* v) {
        for (auto& [_, j] : janelas)
            if (j->vista == v) return j.get();
        return nullptr;
    }
    GdkWindow* gdk(const std::string& rotulo) {
        auto* j = achar(rotulo);
        return j && j->janela ? gtk_widget_get_window(j->janela) : nullptr;
    }
};

// The app's pages talk to the layer through the app's scheme and script messages (paginas.cpp).
struct PlataformaGtk::Paginas {
    static void registrar_esquema(PlataformaGtk& eu);
    static void ouvir_mensagens(PlataformaGtk& eu, WebKitUserContentManager* conteudo);
};

std::string texto_do_erro(GError* e);

// The island's shape: what shows and what takes clicks (forma.cpp).
void ajustar_justa(JanelaGtk& j);
void aplicar_recorte(JanelaGtk& j);
void aplicar_passagem(JanelaGtk& j);
std::array<int, 2> canto_de(PlataformaGtk::Interno& in, const std::string& rotulo);

// The shadow an undecorated opaque window draws itself (sombra.cpp).
void anunciar_extensoes(JanelaGtk& j);
void aplicar_limites(JanelaGtk& j);
void aplicar_sombra(JanelaGtk& j);
gboolean desenhar_sombra(GtkWidget* w, cairo_t* cr, gpointer p);
void recortar_entrada(JanelaGtk& j);
Margem margem_de(PlataformaGtk::Interno& in, const std::string& rotulo);

// Files dragged over a page, and where GDK thinks the window is (arrasto.cpp).
void conectar_arrasto(JanelaGtk& j);
void terminar_arrasto(JanelaGtk& j);
void conectar_conferencia(JanelaGtk& j);

// The web views' settings (plataforma_gtk.cpp).
void desligar_recurso(WebKitSettings* cfg, const char* identificador);

// Runs `f` with the window labelled `rotulo`; no such window, an error.
template <typename F>
auto com_janela(PlataformaGtk::Interno& in, const std::string& rotulo, F f) -> decltype(f(std::declval<JanelaGtk&>())) {
    JanelaGtk* j = in.achar(rotulo);
    if (!j) return erro(SEM_JANELA);
    return f(*j);
}

// The same with the window's GdkWindow and scale factor, for the geometry reads.
template <typename T, typename F>
Resultado<T> ler_janela(PlataformaGtk::Interno& in, const std::string& rotulo, F ler) {
    GdkWindow* g = in.gdk(rotulo);
    if (!g) return erro(SEM_JANELA);
    return ler(g, gdk_window_get_scale_factor(g));
}

}  // namespace nimbra::plataforma
