// The island's shape: the rectangle it shows, the clicks it takes and, under XWayland, a window
// that is exactly that rectangle with the page slid inside it.
#include <cmath>

#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

namespace {

cairo_rectangle_int_t retangulo_inteiro(const std::array<double, 4>& r) {
    return {int(std::floor(r[0])), int(std::floor(r[1])), int(std::ceil(r[2])) + 1, int(std::ceil(r[3])) + 1};
}

// Where the page's corner is (logical): the window's, less the rectangle's offset in the page.
std::array<int, 2> canto_da_pagina(const JanelaGtk& j) {
    if (!j.justa || !j.recorte) return {0, 0};
    const auto r = retangulo_inteiro(*j.recorte);
    return {r.x, r.y};
}

}  // namespace

// Sizes and places an island that is exactly its rectangle (`justa`); before the page has
// reported one, a single pixel.
void ajustar_justa(JanelaGtk& j) {
    cairo_rectangle_int_t r{0, 0, 1, 1};
    if (j.recorte) r = retangulo_inteiro(*j.recorte);
    r.width = std::max(1, r.width);
    r.height = std::max(1, r.height);
    gtk_layout_move(GTK_LAYOUT(j.folha), GTK_WIDGET(j.vista), -r.x, -r.y);
    gtk_widget_set_size_request(j.janela, r.width, r.height);
    gtk_window_resize(GTK_WINDOW(j.janela), r.width, r.height);
    if (j.base) gtk_window_move(GTK_WINDOW(j.janela), (*j.base)[0] + r.x, (*j.base)[1] + r.y);
}

void aplicar_recorte(JanelaGtk& j) {
    if (j.justa) {
        ajustar_justa(j);
        return;
    }
    GdkScreen* tela = gtk_widget_get_screen(j.janela);
    if (!j.recorte || gdk_screen_is_composited(tela)) {
        gtk_widget_shape_combine_region(j.janela, nullptr);
        return;
    }
    const auto ret = retangulo_inteiro(*j.recorte);
    cairo_region_t* regiao = cairo_region_create_rectangle(&ret);
    gtk_widget_shape_combine_region(j.janela, regiao);
    cairo_region_destroy(regiao);
}

// The pointer thread notices the pointer only some milliseconds after it arrives; a click made
// sooner than that must still land. So while clicks pass through, the island's own rectangle
// keeps taking them, and only the transparent rest of the window lets them through.
void aplicar_passagem(JanelaGtk& j) {
    GdkWindow* g = gtk_widget_get_window(j.janela);
    if (!g) return;
    // A layer surface hears of the pointer only over its input region: it must be the island,
    // or a click beside the island would reach no window at all.
    if ((!j.ignorando && !j.camada) || j.justa) {
        gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
        return;
    }
    cairo_region_t* regiao = cairo_region_create();
    if (j.recorte) {
        const auto ret = retangulo_inteiro(*j.recorte);
        cairo_region_union_rectangle(regiao, &ret);
    }
    gdk_window_input_shape_combine_region(g, regiao, 0, 0);
    cairo_region_destroy(regiao);
}

std::array<int, 2> canto_de(PlataformaGtk::Interno& in, const std::string& rotulo) {
    auto* j = in.achar(rotulo);
    return j ? canto_da_pagina(*j) : std::array<int, 2>{0, 0};
}

}  // namespace nimbra::plataforma
