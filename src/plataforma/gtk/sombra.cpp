#include <cmath>

#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

// --- the shadow --------------------------------------------------------------------------------
// No desktop draws a shadow for an undecorated window that every other one does, so the program
// draws its own: a blurred dark box in a transparent band around the page, its extents announced
// as _GTK_FRAME_EXTENTS (a compositing window manager then adds none and snaps to the page).
// The band needs a compositor: without one its pixels would show black, so there is none then.

constexpr int RAIO_DA_SOMBRA = 24;
constexpr int QUEDA_DA_SOMBRA = 8;  // the light comes from above
constexpr double ALFA_DA_SOMBRA = 0.42;

namespace {

bool compondo(JanelaGtk& j) {
    GdkScreen* tela = gtk_widget_get_screen(j.janela);
    return gdk_screen_is_composited(tela) && gtk_widget_get_visual(j.janela) == gdk_screen_get_rgba_visual(tela);
}

void caixa_arredondada(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

void anunciar_extensoes(JanelaGtk& j) {
    GdkWindow* g = gtk_widget_get_window(j.janela);
    if (!g || !j.sombra) return;
    const auto& m = j.margem;
    gdk_window_set_shadow_width(g, m.esquerda, m.direita, m.topo, m.base);
}

void aplicar_limites(JanelaGtk& j) {
    GdkGeometry g{};
    g.min_width = j.largura_minima + j.margem.esquerda + j.margem.direita;
    g.min_height = j.altura_minima + j.margem.topo + j.margem.base;
    gtk_window_set_geometry_hints(GTK_WINDOW(j.janela), nullptr, &g, GDK_HINT_MIN_SIZE);
}

// Sets the band for the compositor's state; the page keeps its size and its place on screen.
void aplicar_sombra(JanelaGtk& j) {
    if (!j.sombra) return;
    const Margem nova = compondo(j) ? Margem{RAIO_DA_SOMBRA, RAIO_DA_SOMBRA, RAIO_DA_SOMBRA - QUEDA_DA_SOMBRA,
                                             RAIO_DA_SOMBRA + QUEDA_DA_SOMBRA}
                                    : Margem{};
    if (nova == j.margem) return;
    const Margem velha = j.margem;
    j.margem = nova;
    GtkWidget* v = GTK_WIDGET(j.vista);
    gtk_widget_set_margin_start(v, nova.esquerda);
    gtk_widget_set_margin_end(v, nova.direita);
    gtk_widget_set_margin_top(v, nova.topo);
    gtk_widget_set_margin_bottom(v, nova.base);
    aplicar_limites(j);
    const int dw = nova.esquerda + nova.direita - velha.esquerda - velha.direita;
    const int dh = nova.topo + nova.base - velha.topo - velha.base;
    GtkWindow* w = GTK_WINDOW(j.janela);
    if (gtk_widget_get_realized(j.janela)) {
        int largura = 0, altura = 0, x = 0, y = 0;
        gtk_window_get_size(w, &largura, &altura);
        gtk_window_get_position(w, &x, &y);
        gtk_window_resize(w, largura + dw, altura + dh);
        gtk_window_move(w, x - (nova.esquerda - velha.esquerda), y - (nova.topo - velha.topo));
        anunciar_extensoes(j);
    } else {
        int largura = 0, altura = 0;
        gtk_window_get_default_size(w, &largura, &altura);
        gtk_window_set_default_size(w, largura + dw, altura + dh);
    }
    gtk_widget_queue_draw(j.janela);
}

gboolean desenhar_sombra(GtkWidget* w, cairo_t* cr, gpointer p) {
    const auto& m = static_cast<JanelaGtk*>(p)->margem;
    const double largura = gtk_widget_get_allocated_width(w), altura = gtk_widget_get_allocated_height(w);
    const double pw = largura - m.esquerda - m.direita, ph = altura - m.topo - m.base;
    cairo_save(cr);
    // Only the band: the page paints its own area.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, largura, altura);
    cairo_rectangle(cr, m.esquerda, m.topo, pw, ph);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    if (m.esquerda > 0) {
        // Nested boxes, each a little darker inside: their sum fades from ALFA at the page's
        // edge to nothing at the band's.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        const double passo = 1.0 - std::pow(1.0 - ALFA_DA_SOMBRA, 1.0 / RAIO_DA_SOMBRA);
        cairo_set_source_rgba(cr, 0, 0, 0, passo);
        for (int i = RAIO_DA_SOMBRA; i >= 1; --i) {
            caixa_arredondada(cr, m.esquerda - i, m.topo + QUEDA_DA_SOMBRA - i, pw + 2 * i, ph + 2 * i, i);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
    return FALSE;
}

// Pointer input only on the page: a press on the shadow belongs to the window below.
void recortar_entrada(JanelaGtk& j) {
    GdkWindow* g = gtk_widget_get_window(j.janela);
    if (!g) return;
    const auto& m = j.margem;
    if (m == Margem{}) {
        gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
        return;
    }
    cairo_rectangle_int_t pagina{m.esquerda, m.topo,
                                 gtk_widget_get_allocated_width(j.janela) - m.esquerda - m.direita,
                                 gtk_widget_get_allocated_height(j.janela) - m.topo - m.base};
    cairo_region_t* regiao = cairo_region_create_rectangle(&pagina);
    gdk_window_input_shape_combine_region(g, regiao, 0, 0);
    cairo_region_destroy(regiao);
}

Margem margem_de(PlataformaGtk::Interno& in, const std::string& rotulo) {
    auto* j = in.achar(rotulo);
    return j ? j->margem : Margem{};
}

}  // namespace nimbra::plataforma
