#include "plataforma/gtk/plataforma_gtk.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include <sys/eventfd.h>
#include <unistd.h>

#include "base/sistema.hpp"
#include "plataforma/gtk/camadas.hpp"
#include "base/texto.hpp"

namespace nimbra::plataforma {

namespace {

constexpr const char* ESQUEMA = "nimbra";
constexpr const char* ORIGEM = "nimbra://app/";
constexpr const char* SEM_JANELA = "a janela não existe";

// With the developer switch on, each page command is written to the error stream as the events
// are: what the pages asked can be followed from outside (a long body, raw bytes, is left out).
void relatar_comando(const Chamada& c) {
    if (!g_getenv("NIMBRA_DEPURAR")) return;
    std::fprintf(stderr, "comando %s %s %s\n", c.janela.c_str(), c.nome.c_str(),
                 c.corpo.size() <= 300 && utf8_valido(c.corpo) ? c.corpo.c_str() : "…");
}

std::string texto_do_erro(GError* e) {
    std::string t = e && e->message ? e->message : "erro desconhecido";
    if (e) g_error_free(e);
    return t;
}


}  // namespace

// A C++ lambda as a GObject signal handler (a function, so commas inside need no care).
template <typename F>
GCallback sinal(F f) {
    return reinterpret_cast<GCallback>(f);
}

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

namespace {

cairo_rectangle_int_t retangulo_inteiro(const std::array<double, 4>& r) {
    return {int(std::floor(r[0])), int(std::floor(r[1])), int(std::ceil(r[2])) + 1, int(std::ceil(r[3])) + 1};
}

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

// Where the page's corner is (logical): the window's, less the rectangle's offset in the page.
std::array<int, 2> canto_da_pagina(const JanelaGtk& j) {
    if (!j.justa || !j.recorte) return {0, 0};
    const auto r = retangulo_inteiro(*j.recorte);
    return {r.x, r.y};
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

// --- the shadow --------------------------------------------------------------------------------
// No desktop draws a shadow for an undecorated window that every other one does, so the program
// draws its own: a blurred dark box in a transparent band around the page, its extents announced
// as _GTK_FRAME_EXTENTS (a compositing window manager then adds none and snaps to the page).
// The band needs a compositor: without one its pixels would show black, so there is none then.

constexpr int RAIO_DA_SOMBRA = 24;
constexpr int QUEDA_DA_SOMBRA = 8;  // the light comes from above
constexpr double ALFA_DA_SOMBRA = 0.42;

bool compondo(JanelaGtk& j) {
    GdkScreen* tela = gtk_widget_get_screen(j.janela);
    return gdk_screen_is_composited(tela) && gtk_widget_get_visual(j.janela) == gdk_screen_get_rgba_visual(tela);
}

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

void caixa_arredondada(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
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

std::array<int, 2> canto_de(PlataformaGtk::Interno& in, const std::string& rotulo) {
    auto* j = in.achar(rotulo);
    return j ? canto_da_pagina(*j) : std::array<int, 2>{0, 0};
}

// --- the app's own scheme: page files, page commands, shell requests ----------------------------

void responder_pedido(WebKitURISchemeRequest* pedido, int status, const char* motivo, const std::string& tipo,
                      std::string corpo) {
    auto* dados = new std::string(std::move(corpo));
    const auto tamanho = dados->size();
    GBytes* bytes = g_bytes_new_with_free_func(dados->data(), tamanho,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, dados);
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resposta = webkit_uri_scheme_response_new(fluxo, gint64(tamanho));
    webkit_uri_scheme_response_set_status(resposta, guint(status), motivo);
    webkit_uri_scheme_response_set_content_type(resposta, tipo.c_str());
    SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(cabecalhos, "Content-Type", tipo.c_str());
    soup_message_headers_replace(cabecalhos, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
    g_object_unref(resposta);
    g_object_unref(fluxo);
}

void responder_erro(WebKitURISchemeRequest* pedido, int status, const std::string& texto) {
    responder_pedido(pedido, status, status == 404 ? "Not Found" : "Bad Request", "application/json",
                     json_compacto(Json(texto)));
}

std::string ler_corpo(WebKitURISchemeRequest* pedido) {
    std::string corpo;
    GInputStream* fluxo = webkit_uri_scheme_request_get_http_body(pedido);
    if (!fluxo) return corpo;
    char bloco[65536];
    for (;;) {
        gssize n = g_input_stream_read(fluxo, bloco, sizeof bloco, nullptr, nullptr);
        if (n <= 0) break;
        corpo.append(bloco, size_t(n));
    }
    g_object_unref(fluxo);
    return corpo;
}

std::map<std::string, std::string> ler_cabecalhos(WebKitURISchemeRequest* pedido) {
    std::map<std::string, std::string> r;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido);
    if (!h) return r;
    soup_message_headers_foreach(
        h,
        [](const char* nome, const char* valor, gpointer dado) {
            std::string n = nome;
            for (auto& c : n) c = char(g_ascii_tolower(c));
            (*static_cast<std::map<std::string, std::string>*>(dado))[n] = valor;
        },
        &r);
    return r;
}

}  // namespace

// --- files dragged over a page ------------------------------------------------------------------

namespace {

Json caminhos_json(const Arrasto& a) { return Json{{"caminhos", a.caminhos}, {"ilegiveis", a.ilegiveis}}; }

void terminar_arrasto(JanelaGtk& j) {
    if (j.arrasto.saida_adiada) g_source_remove(j.arrasto.saida_adiada);
    j.arrasto = {};
}

void soltar(JanelaGtk& j) {
    j.dono->emitir_para(j.rotulo, "arrasto:soltou", caminhos_json(j.arrasto));
    terminar_arrasto(j);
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

}  // namespace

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

void conectar_conferencia(JanelaGtk& j) {
    g_signal_connect(j.janela, "configure-event", G_CALLBACK(agendar_conferencia), &j);
    g_signal_connect(j.janela, "map-event", G_CALLBACK(agendar_conferencia), &j);
}

}  // namespace

// --- the canvas's missing WebP encoder ----------------------------------------------------------

// The page's encoding step comes here when the web view's own encoder gives PNG for WebP: either
// with an image file's bytes (decoded, scaled and encoded here in one go, so no picture's worth of
// pixels has to cross from the page) or, for what this side cannot decode, with a canvas's RGBA
// pixels. Sizes and the quality (0 to 1) come as headers.
namespace {
void codificar_fora_da_ui(PlataformaGtk& eu, WebKitURISchemeRequest* pedido,
                          std::function<Resultado<std::string>()> trabalho) {
    // Encoding a large picture takes seconds: not on the UI thread.
    g_object_ref(pedido);
    std::thread([&eu, pedido, trabalho = std::move(trabalho)]() {
        nomear_thread("webp");
        auto bytes = trabalho();
        eu.no_ui([pedido, bytes = std::move(bytes)]() mutable {
            if (bytes)
                responder_pedido(pedido, 200, "OK", "application/octet-stream", std::move(*bytes));
            else
                responder_erro(pedido, 400, bytes.error());
            g_object_unref(pedido);
        });
    }).detach();
}

void responder_webp(PlataformaGtk& eu, WebKitURISchemeRequest* pedido, bool de_arquivo) {
    auto cabecalhos = ler_cabecalhos(pedido);
    auto numero = [&](const char* nome) {
        auto it = cabecalhos.find(nome);
        return it == cabecalhos.end() ? -1.0 : g_ascii_strtod(it->second.c_str(), nullptr);
    };
    const double qualidade = numero("x-qualidade");
    if (de_arquivo) {
        const double lado = numero("x-lado-maximo");
        if (!(lado >= 1 && lado <= 16383 && qualidade >= 0 && qualidade <= 1)) {
            responder_erro(pedido, 400, "imagem inválida para WebP");
            return;
        }
        codificar_fora_da_ui(eu, pedido, [&eu, imagem = ler_corpo(pedido), lado, qualidade] {
            return eu.codificar_webp_de_imagem(imagem, uint32_t(lado), float(qualidade * 100));
        });
        return;
    }
    const double largura = numero("x-largura"), altura = numero("x-altura");
    if (!(largura >= 1 && largura <= 16383 && altura >= 1 && altura <= 16383 && qualidade >= 0 && qualidade <= 1)) {
        responder_erro(pedido, 400, "imagem inválida para WebP");
        return;
    }
    codificar_fora_da_ui(eu, pedido, [&eu, rgba = ler_corpo(pedido), largura, altura, qualidade] {
        return eu.codificar_webp(rgba, uint32_t(largura), uint32_t(altura), float(qualidade * 100));
    });
}

// Turns off one of the engine's switchable features by its identifier; a name this WebKit does
// not know changes nothing.
void desligar_recurso(WebKitSettings* cfg, const char* identificador) {
    WebKitFeatureList* lista = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(lista); ++i) {
        WebKitFeature* f = webkit_feature_list_get(lista, i);
        if (g_strcmp0(webkit_feature_get_identifier(f), identificador) == 0) webkit_settings_set_feature_enabled(cfg, f, FALSE);
    }
    webkit_feature_list_unref(lista);
}

// Whether a GPU can draw for the web views: a DRM render node is what Mesa opens for one, and
// LIBGL_ALWAYS_SOFTWARE says not to use it.
bool ha_gpu() {
    if (const char* sw = g_getenv("LIBGL_ALWAYS_SOFTWARE"); sw && *sw && std::strcmp(sw, "0") != 0) return false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
        if (e.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// Without a GPU, WebKit rasterises through a software GL, and every frame costs the web process
// the same whatever changed. Rasterising on the CPU instead made a frame about a quarter cheaper
// here, at rest the same. (Handing frames over without DMA buffers was cheaper still, but left old pixels
// in the transparent parts of the island's window.) Read when the first web view starts, so set
// before it. A value the user gave stays, "0" taken as no.
void desenhar_sem_gpu() {
    constexpr const char* CPU = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    const char* valor = g_getenv(CPU);
    if (valor && std::strcmp(valor, "0") == 0)
        g_unsetenv(CPU);
    else if (!valor && !ha_gpu())
        g_setenv(CPU, "1", TRUE);
}

}  // namespace

// --- construction, loop, threads ---------------------------------------------------------------

PlataformaGtk::PlataformaGtk(int argc, char** argv, Arquivos arquivos)
    : argc_(argc),
      argv_(argv),
      arquivos_(std::move(arquivos)),
      interno_(std::make_unique<Interno>()),
      thread_de_ui_(std::this_thread::get_id()),
      fd_vigia_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PlataformaGtk::~PlataformaGtk() {
    if (fd_vigia_ >= 0) close(fd_vigia_);
}

unsigned long PlataformaGtk::id_x(const std::string& rotulo) {
    return na_ui([&]() -> unsigned long {
        GdkWindow* g = interno_->gdk(rotulo);
        return g && GDK_IS_X11_WINDOW(g) ? gdk_x11_window_get_xid(g) : 0;
    });
}

bool PlataformaGtk::no_thread_de_ui() const { return std::this_thread::get_id() == thread_de_ui_; }

void PlataformaGtk::no_ui(std::function<void()> tarefa) {
    auto* f = new std::function<void()>(std::move(tarefa));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void PlataformaGtk::esperar_na_ui(std::function<void()> tarefa) {
    // Other threads always queue, even before the loop runs: GTK is touched only on its thread.
    if (no_thread_de_ui()) {
        tarefa();
        return;
    }
    auto feito = std::make_shared<std::promise<void>>();
    auto futuro = feito->get_future();
    no_ui([&tarefa, feito] {
        tarefa();
        feito->set_value();
    });
    futuro.wait();
}

Resultado<int> PlataformaGtk::executar(const std::vector<DefinicaoJanela>& iniciais,
                                       std::function<Resultado<>()> ao_preparar) {
    // Wayland gives a client no screen position, pointer or stacking: the island can be native
    // only where the compositor takes layer surfaces, and stays on X11 (XWayland) elsewhere.
    // GDK_BACKEND, when the user sets it, wins as it always does.
    if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends(wayland_com_camadas() ? "wayland" : "x11");
    if (!gtk_init_check(&argc_, &argv_)) return erro("não foi possível abrir a tela (a variável DISPLAY está certa?)");
    desenhar_sem_gpu();
    // WebKit's watch, in this process, on the whole system's free memory polls it for as long as
    // the program runs: at rest it was most of what the island cost (0.6 ms/s of about 1). It only
    // asks the pages to drop caches, and these small pages keep little. Each web process still
    // watches its own limit (below).
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    camadas_ = !GDK_IS_X11_DISPLAY(gdk_display_get_default()) && camadas_suportadas();
    if (camadas_) ponteiro_na_ilha_ = std::make_unique<PonteiroNaJanela>();
    xwayland_ = !camadas_ && GDK_IS_X11_DISPLAY(gdk_display_get_default()) && g_getenv("WAYLAND_DISPLAY");

    auto dados = pasta_dados_web();
    std::string base = dados ? dados->string() : std::string();
    std::string cache = dados ? (dados->parent_path() / "webview-cache").string() : std::string();
    WebKitWebsiteDataManager* gerente = webkit_website_data_manager_new(
        "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory",
        cache.empty() ? nullptr : cache.c_str(), nullptr);
    // Each web process measures its memory against its limit by reading its whole memory map;
    // for the island's page that took some 20 ms, every 30 s by default, and was most of what
    // the page costs at rest. Its pages grow slowly, so every two minutes is soon enough.
    WebKitMemoryPressureSettings* pressao = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressao, 120.0);
    interno_->contexto = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", gerente,
                                                         "memory-pressure-settings", pressao, nullptr));
    webkit_memory_pressure_settings_free(pressao);
    g_object_unref(gerente);
    webkit_web_context_set_cache_model(interno_->contexto, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(interno_->contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, ESQUEMA);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, ESQUEMA);
    webkit_web_context_register_uri_scheme(
        interno_->contexto, ESQUEMA,
        [](WebKitURISchemeRequest* pedido, gpointer p) {
            auto* eu = static_cast<PlataformaGtk*>(p);
            auto* j = eu->interno_->achar_por_vista(webkit_uri_scheme_request_get_web_view(pedido));
            // Only the app's own pages, in its own windows, may reach files and commands.
            if (!j) {
                responder_erro(pedido, 403, "proibido");
                return;
            }
            std::string caminho = webkit_uri_scheme_request_get_path(pedido);
            if (!caminho.empty() && caminho.front() == '/') caminho.erase(0, 1);

            if (caminho.starts_with("ipc/")) {
                Chamada c{j->rotulo, caminho.substr(4), ler_corpo(pedido), ler_cabecalhos(pedido)};
                relatar_comando(c);
                g_object_ref(pedido);
                auto responder = [eu, pedido](Resposta r) {
                    eu->no_ui([pedido, r = std::move(r)] {
                        if (r.ok)
                            responder_pedido(pedido, 200, "OK", r.bruto ? "application/octet-stream" : "application/json",
                                             r.corpo);
                        else
                            responder_erro(pedido, 400, r.corpo);
                        g_object_unref(pedido);
                    });
                };
                if (eu->tratador_comandos_)
                    eu->tratador_comandos_(c, responder);
                else
                    responder(Resposta::falha("comandos indisponíveis"));
                return;
            }
            if (caminho == "shell/webp" || caminho == "shell/webp-de-imagem") {
                responder_webp(*eu, pedido, caminho == "shell/webp-de-imagem");
                return;
            }
            if (caminho.starts_with("shell/")) {
                Json corpo = Json::parse(ler_corpo(pedido), nullptr, false);
                if (!corpo.is_object()) corpo = Json::object();
                Resultado<> feito;
                if (caminho == "shell/emitir" && corpo.value("rotulo", Json()).is_string() &&
                    corpo.value("evento", Json()).is_string())
                    eu->emitir_para(corpo["rotulo"].get<std::string>(), corpo["evento"].get<std::string>(),
                                    corpo.value("dado", Json()));
                else if (caminho == "shell/arrastar")
                    feito = eu->iniciar_arrasto(j->rotulo);
                else if (caminho == "shell/redimensionar")
                    feito = eu->iniciar_redimensionar(
                        j->rotulo, corpo.value("borda", Json("")).is_string() ? corpo.value("borda", std::string()) : "");
                else
                    feito = erro("pedido desconhecido: " + caminho);
                if (feito)
                    responder_pedido(pedido, 200, "OK", "application/json", "null");
                else
                    responder_erro(pedido, 400, feito.error());
                return;
            }
            if (caminho.empty()) caminho = "index.html";
            auto arquivo = eu->arquivos_ ? eu->arquivos_(caminho) : std::nullopt;
            if (!arquivo) {
                responder_erro(pedido, 404, "não encontrado: " + caminho);
                return;
            }
            responder_pedido(pedido, 200, "OK", arquivo->tipo, std::string(arquivo->dados));
        },
        this, nullptr);

    // The session ends us with SIGTERM at logout; leave as "Sair" does.
    for (int sinal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            sinal,
            [](gpointer p) -> gboolean {
                auto* eu = static_cast<PlataformaGtk*>(p);
                if (eu->tratador_encerrar_)
                    eu->tratador_encerrar_();
                else
                    eu->sair(0);
                return G_SOURCE_CONTINUE;
            },
            this);

    for (const auto& def : iniciais)
        if (auto feito = criar_janela(def); !feito) return erro(feito.error());
    if (auto feito = ao_preparar(); !feito) return erro(feito.error());

    interno_->laco = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(interno_->laco);
    return interno_->codigo;
}

void PlataformaGtk::sair(int codigo) {
    no_ui([this, codigo] {
        interno_->codigo = codigo;
        if (interno_->laco) g_main_loop_quit(interno_->laco);
    });
}

// --- windows -----------------------------------------------------------------------------------

Resultado<> PlataformaGtk::criar_janela_na_ui(const DefinicaoJanela& def) {
    auto& in = *interno_;
    if (in.achar(def.rotulo)) return erro("a janela " + def.rotulo + " já existe");
    auto j = std::make_unique<JanelaGtk>();
    j->rotulo = def.rotulo;
    j->ilha = def.ilha;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w) return erro("não foi possível criar a janela " + def.rotulo);
    j->janela = w;
    gtk_window_set_title(GTK_WINDOW(w), def.titulo.c_str());
    gtk_window_set_role(GTK_WINDOW(w), def.rotulo.c_str());
    gtk_window_set_decorated(GTK_WINDOW(w), def.decorada);
    gtk_window_set_resizable(GTK_WINDOW(w), def.redimensionavel);
    gtk_window_set_keep_above(GTK_WINDOW(w), def.sempre_no_topo);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), !def.na_barra_de_tarefas);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w), !def.na_barra_de_tarefas);
    gtk_window_set_accept_focus(GTK_WINDOW(w), def.aceita_foco);
    gtk_window_set_focus_on_map(GTK_WINDOW(w), def.aceita_foco);
    if (def.ilha) {
        gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_stick(GTK_WINDOW(w));
        j->camada = camadas_;
        if (j->camada) fazer_camada(GTK_WINDOW(w));
        j->justa = xwayland_;
    }
    if (def.transparente) {
        GdkScreen* tela = gtk_widget_get_screen(w);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(tela)) gtk_widget_set_visual(w, rgba);
        gtk_widget_set_app_paintable(w, TRUE);
        j->sinal_compositor = g_signal_connect(tela, "composited-changed", sinal(+[](GdkScreen*, gpointer p) {
                             aplicar_recorte(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
    }
    // An opaque window without the desktop's frame gets the shadow a frame would have brought.
    j->sombra = !def.decorada && !def.transparente;
    if (j->sombra) {
        GdkScreen* tela = gtk_widget_get_screen(w);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(tela)) gtk_widget_set_visual(w, rgba);
        gtk_widget_set_app_paintable(w, TRUE);
        g_signal_connect(w, "draw", G_CALLBACK(desenhar_sombra), j.get());
        g_signal_connect(w, "size-allocate", sinal(+[](GtkWidget*, GdkRectangle*, gpointer p) {
                             recortar_entrada(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
        j->sinal_compositor = g_signal_connect(tela, "composited-changed", sinal(+[](GdkScreen*, gpointer p) {
                             aplicar_sombra(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
    }
    if (def.redimensionavel) {
        j->largura_minima = int(def.largura_minima);
        j->altura_minima = int(def.altura_minima);
        aplicar_limites(*j);
        gtk_window_set_default_size(GTK_WINDOW(w), int(std::lround(def.largura)), int(std::lround(def.altura)));
    } else if (!j->justa) {
        gtk_widget_set_size_request(w, int(std::lround(def.largura)), int(std::lround(def.altura)));
    }
    if (def.x && def.y) gtk_window_move(GTK_WINDOW(w), int(std::lround(*def.x)), int(std::lround(*def.y)));

    // Each page has its own content manager, so a message names the window it came from.
    WebKitUserContentManager* conteudo = webkit_user_content_manager_new();
    auto* vista = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", in.contexto, "user-content-manager", conteudo, nullptr));
    j->vista = vista;
    // A command the page sends without waiting for its answer (a decision on a card): a script
    // message goes from the web process straight to this one, where a request on the app's scheme
    // goes through the network process first. The message is the JSON text {"nome", "args"}.
    g_signal_connect(
        conteudo, "script-message-received::nimbra",
        sinal(+[](WebKitUserContentManager* c, WebKitJavascriptResult* resultado, gpointer p) {
            auto* eu = static_cast<PlataformaGtk*>(p);
            JanelaGtk* j = nullptr;
            for (auto& [_, janela] : eu->interno_->janelas)
                if (webkit_web_view_get_user_content_manager(janela->vista) == c) j = janela.get();
            JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
            if (!j || !eu->tratador_comandos_ || !jsc_value_is_string(valor)) return;
            gchar* texto = jsc_value_to_string(valor);
            Json msg = Json::parse(texto, nullptr, false);
            g_free(texto);
            if (!msg.is_object() || !msg.value("nome", Json()).is_string()) return;
            Chamada chamada{j->rotulo, msg["nome"].get<std::string>(), json_compacto(msg.value("args", Json::object())), {}};
            relatar_comando(chamada);
            eu->tratador_comandos_(chamada, [nome = chamada.nome](Resposta r) {
                if (!r.ok) g_printerr("nimbra: %s: %s\n", nome.c_str(), r.corpo.c_str());
            });
        }),
        this);
    webkit_user_content_manager_register_script_message_handler(conteudo, "nimbra");
    g_object_unref(conteudo);  // the view holds it
    GdkRGBA transparente{0, 0, 0, def.transparente ? 0.0 : 1.0};
    webkit_web_view_set_background_color(vista, &transparente);
    WebKitSettings* cfg = webkit_web_view_get_settings(vista);
    webkit_settings_set_enable_developer_extras(cfg, g_getenv("NIMBRA_DEPURAR") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(cfg, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(cfg, FALSE);
    // A box that scrolls (a long diff or command on a card) would get a compositing layer of its
    // own, and the compositor then draws all of that layer's content, not just what shows, each
    // time anything else on the page changes: under a software GL the card's CPU grew with its
    // text (3x with a 380-line diff). Scrolled on the page's own thread, it is clipped like the rest.
    desligar_recurso(cfg, "AsyncOverflowScrolling");
    // Navigation is limited to the app's own pages; no new windows.
    g_signal_connect(vista, "decide-policy",
                     sinal(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) -> gboolean {
                         if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* acao = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(d));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
                         if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                             g_str_has_prefix(uri, ORIGEM))
                             webkit_policy_decision_use(d);
                         else
                             webkit_policy_decision_ignore(d);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(vista, "context-menu",
                     sinal(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                         return g_getenv("NIMBRA_DEPURAR") == nullptr;
                     }),
                     nullptr);
    // A web process that dies (a crash, the memory limit) leaves the window empty for good: load
    // the page again, after a pause so that a page that keeps dying cannot spin.
    g_signal_connect(vista, "web-process-terminated",
                     sinal(+[](WebKitWebView* v, WebKitWebProcessTerminationReason motivo, gpointer) {
                         if (motivo == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         std::fprintf(stderr, "[nimbra] a página parou (%s); carregando de novo\n",
                                      motivo == WEBKIT_WEB_PROCESS_CRASHED ? "falha" : "memória");
                         g_timeout_add_full(
                             G_PRIORITY_DEFAULT, 1000,
                             +[](gpointer p) -> gboolean {
                                 webkit_web_view_reload(WEBKIT_WEB_VIEW(p));
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(v), g_object_unref);
                     }),
                     nullptr);
    j->dono = this;
    conectar_arrasto(*j);
    conectar_conferencia(*j);
    if (j->justa) {
        j->folha = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_app_paintable(j->folha, TRUE);
        gtk_widget_set_size_request(GTK_WIDGET(vista), int(std::lround(def.largura)), int(std::lround(def.altura)));
        gtk_layout_put(GTK_LAYOUT(j->folha), GTK_WIDGET(vista), 0, 0);
        gtk_container_add(GTK_CONTAINER(w), j->folha);
        gtk_widget_show(j->folha);
        ajustar_justa(*j);
    } else {
        gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));
    }
    gtk_widget_show(GTK_WIDGET(vista));
    aplicar_sombra(*j);

    g_signal_connect(w, "configure-event", sinal(+[](GtkWidget* w, GdkEventConfigure* e, gpointer p) -> gboolean {
                         auto* eu = static_cast<PlataformaGtk*>(p);
                         const char* rotulo = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "rotulo"));
                         if (eu->tratador_janela_ && rotulo) {
                             int s = gtk_widget_get_scale_factor(w);
                             const Margem m = margem_de(*eu->interno_, rotulo);
                             EventoJanela ev{EventoJanela::Tipo::movida, rotulo,
                                             {(e->x + m.esquerda) * s, (e->y + m.topo) * s}, {}};
                             eu->tratador_janela_(ev);
                             ev.tipo = EventoJanela::Tipo::redimensionada;
                             ev.tamanho = {uint32_t(std::max(0, e->width - m.esquerda - m.direita) * s),
                                           uint32_t(std::max(0, e->height - m.topo - m.base) * s)};
                             eu->tratador_janela_(ev);
                         }
                         return FALSE;
                     }),
                     this);
    g_object_set_data_full(G_OBJECT(w), "rotulo", g_strdup(def.rotulo.c_str()), g_free);
    g_signal_connect(w, "delete-event", sinal(+[](GtkWidget* w, GdkEvent*, gpointer p) -> gboolean {
                         auto* eu = static_cast<PlataformaGtk*>(p);
                         const char* rotulo = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "rotulo"));
                         if (eu->tratador_janela_ && rotulo)
                             eu->tratador_janela_({EventoJanela::Tipo::fechada, rotulo, {}, {}});
                         return TRUE;  // the core decides whether it closes
                     }),
                     this);

    if (j->camada) {
        ponteiro_na_ilha_->seguir(GTK_WIDGET(vista));
        // A Wayland buffer starts as a copy of the last one and the page is painted over it:
        // what it leaves transparent must be cleared first, or an island that shrank, or a card
        // that faded, stays on screen under the new picture.
        g_signal_connect(vista, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                             cairo_save(cr);
                             cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                             cairo_set_source_rgba(cr, 0, 0, 0, 0);
                             cairo_paint(cr);
                             cairo_restore(cr);
                             return FALSE;
                         }),
                         nullptr);
    }
    gtk_widget_realize(w);
    anunciar_extensoes(*j);
    aplicar_passagem(*j);
    webkit_web_view_load_uri(vista, (std::string(ORIGEM) + def.pagina).c_str());
    if (def.visivel) gtk_widget_show(w);
    in.janelas[def.rotulo] = std::move(j);
    return {};
}

bool PlataformaGtk::existe_janela_na_ui(const std::string& rotulo) { return interno_->achar(rotulo) != nullptr; }

namespace {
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

// Where the pointer is now, for a move or resize the window manager takes over.
std::pair<int, int> posicao_do_ponteiro(GtkWidget* janela) {
    GdkDisplay* d = gtk_widget_get_display(janela);
    GdkDevice* ponteiro = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    int x = 0, y = 0;
    gdk_device_get_position(ponteiro, nullptr, &x, &y);
    return {x, y};
}
}  // namespace

Resultado<> PlataformaGtk::mostrar_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        gtk_widget_show(j.janela);
        if (j.ilha) gtk_window_set_keep_above(GTK_WINDOW(j.janela), TRUE);
        return {};
    });
}
Resultado<> PlataformaGtk::esconder_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        gtk_widget_hide(j.janela);
        return {};
    });
}
Resultado<> PlataformaGtk::destruir_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        terminar_arrasto(j);
        if (j.conferencia) g_source_remove(j.conferencia);
        if (j.sinal_compositor) g_signal_handler_disconnect(gtk_widget_get_screen(j.janela), j.sinal_compositor);
        gtk_widget_destroy(j.janela);
        interno_->janelas.erase(rotulo);
        return {};
    });
}
Resultado<> PlataformaGtk::focar_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        gtk_window_present(GTK_WINDOW(j.janela));
        return {};
    });
}
Resultado<> PlataformaGtk::definir_tamanho_na_ui(const std::string& rotulo, double w, double h) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        if (j.justa) {  // the page's size; the window's follows the island
            gtk_widget_set_size_request(GTK_WIDGET(j.vista), int(std::lround(w)), int(std::lround(h)));
            return {};
        }
        const auto& m = j.margem;
        int lw = int(std::lround(w)) + m.esquerda + m.direita, lh = int(std::lround(h)) + m.topo + m.base;
        if (!gtk_window_get_resizable(GTK_WINDOW(j.janela))) gtk_widget_set_size_request(j.janela, lw, lh);
        gtk_window_resize(GTK_WINDOW(j.janela), lw, lh);
        return {};
    });
}
Resultado<> PlataformaGtk::definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        if (j.camada) {
            camada_no_monitor(GTK_WINDOW(j.janela), fisica);
            return {};
        }
        int s = gtk_widget_get_scale_factor(j.janela);
        if (j.justa) {
            j.base = std::array<int, 2>{fisica.x / s, fisica.y / s};
            ajustar_justa(j);
            return {};
        }
        gtk_window_move(GTK_WINDOW(j.janela), fisica.x / s - j.margem.esquerda, fisica.y / s - j.margem.topo);
        return {};
    });
}
Resultado<> PlataformaGtk::sempre_no_topo_na_ui(const std::string& rotulo, bool sim) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        gtk_window_set_keep_above(GTK_WINDOW(j.janela), sim);
        return {};
    });
}
Resultado<> PlataformaGtk::ignorar_cursor_na_ui(const std::string& rotulo, bool sim) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        if (!gtk_widget_get_window(j.janela)) return erro("a janela ainda não foi criada na tela");
        j.ignorando = sim;
        aplicar_passagem(j);
        return {};
    });
}
Resultado<> PlataformaGtk::recortar_na_ui(const std::string& rotulo, double x, double y, double w, double h) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        j.recorte = std::array<double, 4>{x, y, w, h};
        aplicar_recorte(j);
        aplicar_passagem(j);
        return {};
    });
}
Resultado<> PlataformaGtk::destacar_na_ui(const std::string& rotulo, bool sim) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        // On X11 the pointer thread hides and shows the island around full screen instead.
        if (j.camada) destacar_camada(GTK_WINDOW(j.janela), sim);
        return {};
    });
}
Resultado<> PlataformaGtk::iniciar_arrasto_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        const auto [x, y] = posicao_do_ponteiro(j.janela);
        gtk_window_begin_move_drag(GTK_WINDOW(j.janela), 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}
Resultado<> PlataformaGtk::iniciar_redimensionar_na_ui(const std::string& rotulo, const std::string& borda) {
    static const std::map<std::string, GdkWindowEdge> bordas = {
        {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    auto b = bordas.find(borda);
    if (b == bordas.end()) return erro("borda desconhecida: " + borda);
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        const auto [x, y] = posicao_do_ponteiro(j.janela);
        gtk_window_begin_resize_drag(GTK_WINDOW(j.janela), b->second, 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

Resultado<bool> PlataformaGtk::visivel_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<bool> { return bool(gtk_widget_get_visible(j.janela)); });
}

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

// --- events ----------------------------------------------------------------------------------------

void PlataformaGtk::emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) {
    const std::string script = "window.__nimbra&&window.__nimbra.receber(" + json_compacto(Json(evento)) + "," +
                               json_compacto(dado) + ")";
    // With the developer switch on, every event handed to the pages is also written to the error
    // stream, one line each, so what the pages were told can be followed from outside.
    if (g_getenv("NIMBRA_DEPURAR"))
        std::fprintf(stderr, "evento %s %s %s\n", rotulo.empty() ? "*" : rotulo.c_str(), evento.c_str(),
                     json_compacto(dado).c_str());
    for (auto& [r, j] : interno_->janelas)
        if (rotulo.empty() || r == rotulo)
            webkit_web_view_evaluate_javascript(j->vista, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
}

// --- desktop facilities ----------------------------------------------------------------------------

Resultado<> PlataformaGtk::abrir_url(const std::string& url) {
    GError* e = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &e)) return erro(texto_do_erro(e));
    return {};
}

Resultado<> PlataformaGtk::mostrar_no_gerenciador(const std::filesystem::path& arquivo) {
    GError* e = nullptr;
    gchar* uri = g_filename_to_uri(arquivo.c_str(), nullptr, &e);
    if (!uri) return erro(texto_do_erro(e));
    std::string pasta = arquivo.parent_path().string();
    GDBusConnection* barramento = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (barramento) {
        const gchar* uris[] = {uri, nullptr};
        auto* copia = new std::string(pasta);
        g_dbus_connection_call(
            barramento, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* fonte, GAsyncResult* res, gpointer p) {
                auto* pasta = static_cast<std::string*>(p);
                GError* e = nullptr;
                GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fonte), res, &e);
                if (v) {
                    g_variant_unref(v);
                } else {
                    // No file manager on the bus: open the folder with the default handler.
                    g_clear_error(&e);
                    if (gchar* u = g_filename_to_uri(pasta->c_str(), nullptr, nullptr)) {
                        g_app_info_launch_default_for_uri(u, nullptr, nullptr);
                        g_free(u);
                    }
                }
                delete pasta;
            },
            copia);
        g_object_unref(barramento);
    } else if (gchar* u = g_filename_to_uri(pasta.c_str(), nullptr, nullptr)) {
        g_app_info_launch_default_for_uri(u, nullptr, nullptr);
        g_free(u);
    }
    g_free(uri);
    return {};
}

}  // namespace nimbra::plataforma
