/*
 * Asks whether the Wayland compositor offers layer surfaces, turns a GTK window into one and picks
 * its monitor and layer, and tracks the pointer over a widget. The tracker's GTK handlers store
 * the latest position under a mutex and then signal an eventfd, so another thread can sleep on the
 * descriptor and read the position when it wakes.
 */
#include "plataforma/gtk/camadas.hpp"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

namespace nimbra::plataforma {

bool wayland_com_camadas() {
    // No WAYLAND_DISPLAY: libwayland would try "wayland-0", which an X11 session may have lying
    // around from another login.
    if (!g_getenv("WAYLAND_DISPLAY")) return false;
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return false;
    bool tem = false;
    static const wl_registry_listener ouvinte = {
        +[](void* p, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(p) = true;
        },
        +[](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registro = wl_display_get_registry(d);
    wl_registry_add_listener(registro, &ouvinte, &tem);
    // Blocks until the compositor has answered the registry request, so every global has passed
    // through `ouvinte` and `tem` is settled before it is returned.
    wl_display_roundtrip(d);
    wl_registry_destroy(registro);
    wl_display_disconnect(d);
    return tem;
}

bool camadas_suportadas() { return gtk_layer_is_supported(); }

void fazer_camada(GtkWindow* janela) {
    gtk_layer_init_for_window(janela);
    gtk_layer_set_namespace(janela, "nimbra");
    gtk_layer_set_layer(janela, GTK_LAYER_SHELL_LAYER_TOP);
    // Only the top edge: the compositor centres it across the monitor's width.
    gtk_layer_set_anchor(janela, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // Zero reserves no strip of the screen, so other windows are not pushed down.
    gtk_layer_set_exclusive_zone(janela, 0);
    gtk_layer_set_keyboard_mode(janela, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void camada_no_monitor(GtkWindow* janela, Posicao fisica) {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(janela));
    GdkMonitor* escolhido = nullptr;
    for (int i = 0; i < gdk_display_get_n_monitors(d) && !escolhido; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        // GDK geometry is logical and `fisica` is physical, so both edges are scaled: x 1920,
        // width 1280 at scale 2 covers 3840 up to but not including 6400. Where scaled ranges
        // overlap, the lowest index wins.
        const int s = gdk_monitor_get_scale_factor(m);
        if (fisica.x >= g.x * s && fisica.x < (g.x + g.width) * s && fisica.y >= g.y * s &&
            fisica.y < (g.y + g.height) * s)
            escolhido = m;
    }
    // None: the compositor's choice, which is the monitor in use.
    gtk_layer_set_monitor(janela, escolhido);
}

void destacar_camada(GtkWindow* janela, bool sim) {
    gtk_layer_set_layer(janela, sim ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_TOP);
}

PonteiroNaJanela::PonteiroNaJanela() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PonteiroNaJanela::~PonteiroNaJanela() {
    if (fd_ >= 0) close(fd_);
}

void PonteiroNaJanela::mudou(std::optional<Ponto> p) {
    {
        // The lock ends before the write, and the point is stored first, so a woken reader finds
        // this position or a newer one.
        std::lock_guard t(mutex_);
        ponto_ = p;
    }
    const uint64_t um = 1;
    if (fd_ >= 0) (void)!write(fd_, &um, sizeof um);
}

std::optional<Ponto> PonteiroNaJanela::onde() const {
    std::lock_guard t(mutex_);
    return ponto_;
}

// One read takes the whole count and resets it: after three moves `n` is 3, and a second call
// returns false without blocking. Call it before `onde`, or a move between the two loses its
// wake-up.
bool PonteiroNaJanela::limpar() {
    uint64_t n = 0;
    return fd_ >= 0 && read(fd_, &n, sizeof n) == sizeof n && n;
}

// The handlers keep a bare `this`, so this object must outlive the signals of `vista`.
void PonteiroNaJanela::seguir(GtkWidget* vista) {
    gtk_widget_add_events(vista, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
    // Connected before the web view's own handlers run, and never stopping them.
    auto aqui = +[](GtkWidget*, GdkEvent* e, gpointer p) -> gboolean {
        double x = 0, y = 0;
        gdk_event_get_coords(e, &x, &y);
        static_cast<PonteiroNaJanela*>(p)->mudou(Ponto{x, y});
        return FALSE;
    };
    g_signal_connect(vista, "enter-notify-event", G_CALLBACK(aqui), this);
    g_signal_connect(vista, "motion-notify-event", G_CALLBACK(aqui), this);
    g_signal_connect(vista, "leave-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* e, gpointer p) -> gboolean {
                         // Into a window of its own is still over it.
                         if (e->detail != GDK_NOTIFY_INFERIOR) static_cast<PonteiroNaJanela*>(p)->mudou(std::nullopt);
                         return FALSE;
                     }),
                     this);
}

}  // namespace nimbra::plataforma
