// Where the windows are and how large, and the monitors, as the core counts them: physical pixels.
#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

namespace {
GdkRectangle moldura(GdkWindow* g) {
    GdkRectangle q;
    gdk_window_get_frame_extents(g, &q);
    return q;
}

uint32_t fisico(int logico, int escala) { return uint32_t(std::max(0, logico * escala)); }
}  // namespace

// These read the page's rectangle: a shadow's band is not part of the window as the core sees it,
// and the page of an island that is only its rectangle starts outside the window.
Resultado<Posicao> PlataformaGtk::posicao_externa_na_ui(const std::string& rotulo) {
    const Margem m = margem_de(*interno_, rotulo);
    const auto canto = canto_de(*interno_, rotulo);
    return ler_janela<Posicao>(*interno_, rotulo, [&](GdkWindow* g, int s) {
        const auto q = moldura(g);
        return Posicao{(q.x + m.esquerda - canto[0]) * s, (q.y + m.topo - canto[1]) * s};
    });
}

Resultado<Posicao> PlataformaGtk::posicao_interna_na_ui(const std::string& rotulo) {
    const Margem m = margem_de(*interno_, rotulo);
    const auto canto = canto_de(*interno_, rotulo);
    return ler_janela<Posicao>(*interno_, rotulo, [&](GdkWindow* g, int s) {
        int x = 0, y = 0;
        gdk_window_get_origin(g, &x, &y);
        return Posicao{(x + m.esquerda - canto[0]) * s, (y + m.topo - canto[1]) * s};
    });
}

Resultado<Tamanho> PlataformaGtk::tamanho_interno_na_ui(const std::string& rotulo) {
    const Margem m = margem_de(*interno_, rotulo);
    return ler_janela<Tamanho>(*interno_, rotulo, [&](GdkWindow* g, int s) {
        return Tamanho{fisico(gdk_window_get_width(g) - m.esquerda - m.direita, s),
                       fisico(gdk_window_get_height(g) - m.topo - m.base, s)};
    });
}

Resultado<Tamanho> PlataformaGtk::tamanho_externo_na_ui(const std::string& rotulo) {
    const Margem m = margem_de(*interno_, rotulo);
    return ler_janela<Tamanho>(*interno_, rotulo, [&](GdkWindow* g, int s) {
        const auto q = moldura(g);
        return Tamanho{fisico(q.width - m.esquerda - m.direita, s), fisico(q.height - m.topo - m.base, s)};
    });
}

Resultado<double> PlataformaGtk::escala_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo,
                      [](JanelaGtk& j) -> Resultado<double> { return double(gtk_widget_get_scale_factor(j.janela)); });
}

namespace {
Monitor monitor_de(GdkMonitor* m) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int s = gdk_monitor_get_scale_factor(m);
    const char* modelo = gdk_monitor_get_model(m);
    return Monitor{modelo ? modelo : "", {g.x * s, g.y * s}, {uint32_t(g.width * s), uint32_t(g.height * s)}, double(s)};
}
}  // namespace

std::optional<Monitor> PlataformaGtk::monitor_primario_na_ui() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    // X11 often names no primary monitor: the first one is the primary then.
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return monitor_de(m);
}

std::optional<Monitor> PlataformaGtk::monitor_atual_na_ui(const std::string& rotulo) {
    GdkWindow* g = interno_->gdk(rotulo);
    if (!g) return std::nullopt;
    if (GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g)) return monitor_de(m);
    return std::nullopt;
}

std::vector<Monitor> PlataformaGtk::monitores_na_ui() {
    std::vector<Monitor> r;
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return r;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) r.push_back(monitor_de(gdk_display_get_monitor(d, i)));
    return r;
}

}  // namespace nimbra::plataforma
