// Files dragged over a page, and the place of the window that drag and drop reads.
#include <gdk/gdkx.h>

#include "base/texto.hpp"
#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

namespace {

Json caminhos_json(const Arrasto& a) { return Json{{"caminhos", a.caminhos}, {"ilegiveis", a.ilegiveis}}; }

void soltar(JanelaGtk& j) {
    j.dono->emitir_para(j.rotulo, "arrasto:soltou", caminhos_json(j.arrasto));
    terminar_arrasto(j);
}

}  // namespace

void terminar_arrasto(JanelaGtk& j) {
    if (j.arrasto.saida_adiada) g_source_remove(j.arrasto.saida_adiada);
    j.arrasto = {};
}

void conectar_arrasto(JanelaGtk& j) {
    g_signal_connect(j.vista, "drag-motion",
                     sinal(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer p) -> gboolean {
                         auto* j = static_cast<JanelaGtk*>(p);
                         auto& a = j->arrasto;
                         if (a.saida_adiada) {  // the leave was only GTK's prelude to a drop, or a quick return
                             g_source_remove(a.saida_adiada);
                             a.saida_adiada = 0;
                         }
                         if (!a.dentro)
                             a.dentro = true;
                         else if (a.entrada_enviada)
                             j->dono->emitir_para(j->rotulo, "arrasto:sobre", nullptr);
                         return FALSE;  // WebKit still handles the drag
                     }),
                     &j);
    g_signal_connect(j.vista, "drag-data-received",
                     sinal(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* dados, guint, guint, gpointer p) {
                         auto* j = static_cast<JanelaGtk*>(p);
                         auto& a = j->arrasto;
                         gchar** uris = gtk_selection_data_get_uris(dados);
                         if (!uris) return;
                         std::vector<std::string> caminhos, ilegiveis;
                         for (gchar** u = uris; *u; ++u)
                             if (gchar* arquivo = g_filename_from_uri(*u, nullptr, nullptr)) {
                                 if (utf8_valido(arquivo))
                                     caminhos.emplace_back(arquivo);
                                 else
                                     ilegiveis.push_back(utf8_com_substituicao(arquivo));
                                 g_free(arquivo);
                             }
                         g_strfreev(uris);
                         a.caminhos = std::move(caminhos);
                         a.ilegiveis = std::move(ilegiveis);
                         if (a.dentro && !a.entrada_enviada) {
                             a.entrada_enviada = true;
                             j->dono->emitir_para(j->rotulo, "arrasto:entrou", caminhos_json(a));
                         }
                         if (a.soltou) soltar(*j);
                     }),
                     &j);
    g_signal_connect(j.vista, "drag-leave", sinal(+[](GtkWidget*, GdkDragContext*, guint, gpointer p) {
                         auto* j = static_cast<JanelaGtk*>(p);
                         if (j->arrasto.saida_adiada || j->arrasto.soltou) return;
                         j->arrasto.saida_adiada = g_timeout_add(
                             60,
                             [](gpointer p) -> gboolean {
                                 auto* j = static_cast<JanelaGtk*>(p);
                                 j->arrasto.saida_adiada = 0;
                                 if (j->arrasto.entrada_enviada) j->dono->emitir_para(j->rotulo, "arrasto:saiu", nullptr);
                                 terminar_arrasto(*j);
                                 return G_SOURCE_REMOVE;
                             },
                             j);
                     }),
                     &j);
    g_signal_connect(j.vista, "drag-drop",
                     sinal(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer p) -> gboolean {
                         auto* j = static_cast<JanelaGtk*>(p);
                         auto& a = j->arrasto;
                         if (a.saida_adiada) {
                             g_source_remove(a.saida_adiada);
                             a.saida_adiada = 0;
                         }
                         if (a.entrada_enviada)
                             soltar(*j);
                         else
                             a.soltou = true;  // the paths are still on their way
                         return FALSE;
                     }),
                     &j);
}

// --- where GDK thinks a window is --------------------------------------------------------------
// GDK keeps each window's place on the screen from the ConfigureNotify events it reads, and a
// reparenting window manager's move can reach it in an order that leaves the old place behind
// (seen: the island shown at x 410 while GDK still held 0, in about half the runs). Only drag and
// drop reads that place, to turn the pointer's position on the screen into a point on the page:
// with it stale, an image dropped on the island missed the page and was refused. So a moment
// after the window is mapped or configured, its real place is asked of the X server, and a stale
// one is put right the way window managers tell a client where it is: a synthetic ConfigureNotify.

namespace {

void conferir_posicao(JanelaGtk& j) {
    GdkWindow* g = gtk_widget_get_window(j.janela);
    if (!g || !GDK_IS_X11_WINDOW(g) || !gdk_window_is_visible(g)) return;
    int px = 0, py = 0, ox = 0, oy = 0;
    gdk_window_get_position(g, &px, &py);
    gdk_window_get_origin(g, &ox, &oy);
    if (px == ox && py == oy) return;
    const int s = gdk_window_get_scale_factor(g);
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.send_event = True;
    e.xconfigure.display = GDK_WINDOW_XDISPLAY(g);
    e.xconfigure.event = e.xconfigure.window = GDK_WINDOW_XID(g);
    e.xconfigure.x = ox * s;
    e.xconfigure.y = oy * s;
    e.xconfigure.width = gdk_window_get_width(g) * s;
    e.xconfigure.height = gdk_window_get_height(g) * s;
    e.xconfigure.above = None;
    XSendEvent(e.xconfigure.display, e.xconfigure.window, False, StructureNotifyMask, &e);
    XFlush(e.xconfigure.display);
}

gboolean agendar_conferencia(GtkWidget*, GdkEvent*, gpointer p) {
    auto* j = static_cast<JanelaGtk*>(p);
    if (!j->conferencia)
        j->conferencia = g_timeout_add(50, [](gpointer p) -> gboolean {
            auto* j = static_cast<JanelaGtk*>(p);
            j->conferencia = 0;
            conferir_posicao(*j);
            return G_SOURCE_REMOVE;
        }, j);
    return FALSE;
}

}  // namespace

void conectar_conferencia(JanelaGtk& j) {
    g_signal_connect(j.janela, "configure-event", G_CALLBACK(agendar_conferencia), &j);
    g_signal_connect(j.janela, "map-event", G_CALLBACK(agendar_conferencia), &j);
}

}  // namespace nimbra::plataforma
