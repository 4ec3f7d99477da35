#include "plataforma/gtk/plataforma_gtk.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include <sys/eventfd.h>
#include <unistd.h>

#include "plataforma/gtk/camadas.hpp"
#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

std::string texto_do_erro(GError* e) {
    std::string t = e && e->message ? e->message : "erro desconhecido";
    if (e) g_error_free(e);
    return t;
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

namespace {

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

    Paginas::registrar_esquema(*this);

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
