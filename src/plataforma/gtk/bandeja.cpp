// Tray icon: a StatusNotifierItem on the session bus with its menu served by libdbusmenu, and a
// GtkStatusIcon (XEmbed) with the same menu while no StatusNotifierWatcher is on the bus. The
// marks live here once, under a mutex, and are mirrored into both menus on the UI thread.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <vector>

#include "plataforma/gtk/plataforma_gtk.hpp"
#include "plataforma/gtk/sinal.hpp"

namespace nimbra::plataforma {

namespace {

constexpr const char* CAMINHO_ITEM = "/StatusNotifierItem";
constexpr const char* CAMINHO_MENU = "/MenuBar";
constexpr const char* VIGIA = "org.kde.StatusNotifierWatcher";

// The sides the icon is drawn in inside the executable ("icones/nimbra-<side>.png", the
// ICONE_LADOS_EMBUTIDOS of the build), smallest first: a panel gets the one it asks for as it was
// drawn, never a scaled copy.
constexpr int LADOS_DO_ICONE[] = {16, 22, 24, 32, 44, 48, 64};

constexpr const char* INTERFACE_ITEM = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

class BandejaGtk : public Bandeja {
public:
    BandejaGtk(PlataformaGtk& plataforma, DefinicaoBandeja def, std::vector<GdkPixbuf*> imagens)
        : plataforma_(plataforma), def_(std::move(def)), imagens_(std::move(imagens)) {
        for (const auto& i : def_.itens)
            if (i.tipo == ItemMenu::Tipo::marcavel) marcas_[i.id] = i.marcado;
    }

    Resultado<bool> marcado(const std::string& id) override {
        std::lock_guard t(mutex_);
        auto it = marcas_.find(id);
        if (it == marcas_.end()) return erro("item desconhecido: " + id);
        return it->second;
    }

    Resultado<> marcar(const std::string& id, bool v) override {
        {
            std::lock_guard t(mutex_);
            auto it = marcas_.find(id);
            if (it == marcas_.end()) return erro("item desconhecido: " + id);
            it->second = v;
        }
        plataforma_.no_ui([this, id, v] { espelhar(id, v); });
        return {};
    }

    // UI thread. Fails only when a menu cannot be made; a missing bus or watcher is not a failure.
    Resultado<> montar() {
        // Installed, the icon comes from the desktop's theme, which has it in every size and
        // density; a copy run from its build folder shows the drawings it carries.
        no_tema_ = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), IDENTIFICADOR);
        if (auto feito = montar_menu_dbus(); !feito) return feito;
        if (auto feito = montar_menu_gtk(); !feito) return feito;
        GError* e = nullptr;
        barramento_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
        if (!barramento_) {
            g_clear_error(&e);
            mostrar_icone_xembed(true);
            return {};
        }
        if (auto feito = publicar_item(); !feito) return feito;
        g_bus_watch_name_on_connection(
            barramento_, VIGIA, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer p) { static_cast<BandejaGtk*>(p)->registrar(); },
            +[](GDBusConnection*, const gchar*, gpointer p) { static_cast<BandejaGtk*>(p)->mostrar_icone_xembed(true); },
            this, nullptr);
        return {};
    }

private:
    // --- the two menus ----------------------------------------------------------------------
    Resultado<> montar_menu_dbus() {
        servidor_ = dbusmenu_server_new(CAMINHO_MENU);
        DbusmenuMenuitem* raiz = dbusmenu_menuitem_new();
        if (!servidor_ || !raiz) return erro("não foi possível criar o menu da bandeja");
        for (const auto& i : def_.itens) {
            DbusmenuMenuitem* m = dbusmenu_menuitem_new();
            if (!m) return erro("não foi possível criar o item " + i.id + " do menu");
            if (i.tipo == ItemMenu::Tipo::separador) {
                dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            } else {
                dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_LABEL, i.texto.c_str());
                dbusmenu_menuitem_property_set_bool(m, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
                if (i.tipo == ItemMenu::Tipo::marcavel) {
                    dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
                    dbusmenu_menuitem_property_set_int(m, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                                       i.marcado ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
                }
                g_object_set_data_full(G_OBJECT(m), "id", g_strdup(i.id.c_str()), g_free);
                g_signal_connect(m, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                 sinal(+[](DbusmenuMenuitem* m, guint, gpointer p) {
                                     auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(m), "id"));
                                     if (id) static_cast<BandejaGtk*>(p)->escolhido(id);
                                 }),
                                 this);
                itens_dbus_[i.id] = m;
            }
            dbusmenu_menuitem_child_append(raiz, m);
            g_object_unref(m);
        }
        dbusmenu_server_set_root(servidor_, raiz);
        g_object_unref(raiz);
        return {};
    }

    Resultado<> montar_menu_gtk() {
        menu_gtk_ = gtk_menu_new();
        if (!menu_gtk_) return erro("não foi possível criar o menu da bandeja");
        g_object_ref_sink(menu_gtk_);
        for (const auto& i : def_.itens) {
            GtkWidget* w = nullptr;
            if (i.tipo == ItemMenu::Tipo::separador) {
                w = gtk_separator_menu_item_new();
            } else if (i.tipo == ItemMenu::Tipo::marcavel) {
                w = gtk_check_menu_item_new_with_label(i.texto.c_str());
                if (w) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), i.marcado);
            } else {
                w = gtk_menu_item_new_with_label(i.texto.c_str());
            }
            if (!w) return erro("não foi possível criar o item " + i.id + " do menu");
            if (i.tipo != ItemMenu::Tipo::separador) {
                g_object_set_data_full(G_OBJECT(w), "id", g_strdup(i.id.c_str()), g_free);
                // For a check item this runs after GTK has flipped its mark.
                g_signal_connect(w, "activate", sinal(+[](GtkMenuItem* w, gpointer p) {
                                     auto* eu = static_cast<BandejaGtk*>(p);
                                     if (eu->espelhando_) return;
                                     auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "id"));
                                     if (id) eu->escolhido(id);
                                 }),
                                 this);
                itens_gtk_[i.id] = w;
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_gtk_), w);
        }
        gtk_widget_show_all(menu_gtk_);
        return {};
    }

    // UI thread: a click on a menu entry, from either menu. The platform flips a check item's mark
    // before the program sees the click.
    void escolhido(const std::string& id) {
        std::optional<bool> nova;
        {
            std::lock_guard t(mutex_);
            if (auto it = marcas_.find(id); it != marcas_.end()) nova = it->second = !it->second;
        }
        if (nova) espelhar(id, *nova);
        if (def_.ao_escolher) def_.ao_escolher(id);
    }

    // UI thread: show a mark in both menus.
    void espelhar(const std::string& id, bool v) {
        if (auto it = itens_dbus_.find(id); it != itens_dbus_.end())
            dbusmenu_menuitem_property_set_int(it->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                               v ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        if (auto it = itens_gtk_.find(id); it != itens_gtk_.end() && GTK_IS_CHECK_MENU_ITEM(it->second)) {
            espelhando_ = true;  // set_active emits "activate", which is not a click
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), v);
            espelhando_ = false;
        }
    }

    void abrir_menu_gtk(guint botao, guint32 instante) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_menu_popup(GTK_MENU(menu_gtk_), nullptr, nullptr,
                       icone_xembed_ && gtk_status_icon_get_visible(icone_xembed_) ? gtk_status_icon_position_menu
                                                                                    : nullptr,
                       icone_xembed_, botao, instante);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // --- StatusNotifierItem ---------------------------------------------------------------------
    Resultado<> publicar_item() {
        GError* e = nullptr;
        GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(INTERFACE_ITEM, &e);
        if (!no) return erro("bandeja: " + std::string(e ? e->message : "interface inválida"));
        static const GDBusInterfaceVTable tabela = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* metodo, GVariant*,
                GDBusMethodInvocation* chamada, gpointer p) {
                auto* eu = static_cast<BandejaGtk*>(p);
                g_dbus_method_invocation_return_value(chamada, nullptr);
                if (g_strcmp0(metodo, "Activate") == 0) {
                    if (eu->def_.ao_clicar) eu->def_.ao_clicar();
                } else if (g_strcmp0(metodo, "ContextMenu") == 0) {
                    eu->abrir_menu_gtk(0, GDK_CURRENT_TIME);
                }
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome, GError**,
                gpointer p) -> GVariant* { return static_cast<BandejaGtk*>(p)->propriedade(nome); },
            nullptr,
            {}};
        registro_ = g_dbus_connection_register_object(barramento_, CAMINHO_ITEM, no->interfaces[0], &tabela, this,
                                                      nullptr, &e);
        g_dbus_node_info_unref(no);
        if (!registro_) return erro("bandeja: " + std::string(e ? e->message : "registro recusado"));

        // The conventional well-known name; a watcher also takes the unique name if it is refused.
        nome_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        GVariant* r = g_dbus_connection_call_sync(
            barramento_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", nome_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 resposta = 0;
        if (r) {
            g_variant_get(r, "(u)", &resposta);
            g_variant_unref(r);
        }
        if (resposta != 1) nome_ = g_dbus_connection_get_unique_name(barramento_);
        return {};
    }

    GVariant* propriedade(const gchar* nome) {
        const std::string n = nome;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(def_.id.c_str());
        if (n == "Title") return g_variant_new_string(def_.dica.c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconPixmap") return pixmaps();
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (n == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 def_.dica.c_str(), "");
        if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (n == "Menu") return g_variant_new_object_path(CAMINHO_MENU);
        if (n == "IconName") return g_variant_new_string(no_tema_ ? IDENTIFICADOR : "");
        return g_variant_new_string("");  // the other icon names, theme path and movie: none
    }

    // The icon as ARGB32 in network byte order, in each side it was drawn in, for the host to
    // pick from (the theme's icon, when there is one, is the host's first choice).
    GVariant* pixmaps() {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
        for (GdkPixbuf* p : imagens_) {
            if (!gdk_pixbuf_get_has_alpha(p) || gdk_pixbuf_get_n_channels(p) != 4) continue;
            const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
            const int passo = gdk_pixbuf_get_rowstride(p);
            const guchar* px = gdk_pixbuf_read_pixels(p);
            std::string argb;
            argb.reserve(size_t(w) * size_t(h) * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const guchar* q = px + y * passo + x * 4;
                    argb += char(q[3]);
                    argb += char(q[0]);
                    argb += char(q[1]);
                    argb += char(q[2]);
                }
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&b, "(ii@ay)", w, h, bytes);
        }
        return g_variant_builder_end(&b);
    }

    // The drawing for a tray slot of `lado` pixels: the largest one that fits, as drawn (the tray
    // centres it; a scaled one would blur); a slot smaller than every drawing gets the smallest
    // scaled down.
    GdkPixbuf* imagem_para(int lado) const {
        if (imagens_.empty()) return nullptr;
        GdkPixbuf* cabe = nullptr;
        for (GdkPixbuf* p : imagens_)
            if (gdk_pixbuf_get_width(p) <= lado) cabe = p;
        if (cabe || lado <= 0) return GDK_PIXBUF(g_object_ref(cabe ? cabe : imagens_.front()));
        return gdk_pixbuf_scale_simple(imagens_.front(), lado, lado, GDK_INTERP_HYPER);
    }

    // Every time a watcher appears (the desktop's panel started or restarted).
    void registrar() {
        g_dbus_connection_call(
            barramento_, VIGIA, "/StatusNotifierWatcher", VIGIA, "RegisterStatusNotifierItem",
            g_variant_new("(s)", nome_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* fonte, GAsyncResult* res, gpointer p) {
                GError* e = nullptr;
                GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fonte), res, &e);
                const bool registrado = v != nullptr;
                if (v) g_variant_unref(v);
                g_clear_error(&e);
                static_cast<BandejaGtk*>(p)->mostrar_icone_xembed(!registrado);
            },
            this);
    }

    // --- XEmbed fallback --------------------------------------------------------------------------
    // An XEmbed tray owns the X screen's _NET_SYSTEM_TRAY_S<n> selection; a Wayland display has none.
    static bool ha_bandeja_xembed() {
        GdkDisplay* d = gdk_display_get_default();
        if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
        Display* x = GDK_DISPLAY_XDISPLAY(d);
        const std::string nome = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
        return XGetSelectionOwner(x, XInternAtom(x, nome.c_str(), False)) != None;
    }

    void mostrar_icone_xembed(bool sim) {
        // Said once: the user then knows why no icon shows, and the README how to do without it.
        if (sim && !sem_area_relatado_ && !ha_bandeja_xembed()) {
            sem_area_relatado_ = true;
            if (def_.ao_relatar) def_.ao_relatar("nenhuma área de notificação nesta sessão");
        }
        // XEmbed is X11's own: on a Wayland display there is nothing to embed into.
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!icone_xembed_) {
            if (!sim) return;
            if (no_tema_) {
                icone_xembed_ = gtk_status_icon_new_from_icon_name(IDENTIFICADOR);
            } else {
                icone_xembed_ = gtk_status_icon_new();
                // The tray says how big its slot is once the icon is embedded, and again on change.
                g_signal_connect(icone_xembed_, "size-changed",
                                 sinal(+[](GtkStatusIcon* icone, gint lado, gpointer p) -> gboolean {
                                     GdkPixbuf* imagem = static_cast<BandejaGtk*>(p)->imagem_para(lado);
                                     if (imagem) {
                                         gtk_status_icon_set_from_pixbuf(icone, imagem);
                                         g_object_unref(imagem);
                                     }
                                     return TRUE;
                                 }),
                                 this);
                if (GdkPixbuf* imagem = imagem_para(LADOS_DO_ICONE[0])) {
                    gtk_status_icon_set_from_pixbuf(icone_xembed_, imagem);
                    g_object_unref(imagem);
                }
            }
            gtk_status_icon_set_tooltip_text(icone_xembed_, def_.dica.c_str());
            gtk_status_icon_set_name(icone_xembed_, def_.id.c_str());
            g_signal_connect(icone_xembed_, "activate", sinal(+[](GtkStatusIcon*, gpointer p) {
                                 auto* eu = static_cast<BandejaGtk*>(p);
                                 if (eu->def_.ao_clicar) eu->def_.ao_clicar();
                             }),
                             this);
            g_signal_connect(icone_xembed_, "popup-menu",
                             sinal(+[](GtkStatusIcon*, guint botao, guint instante, gpointer p) {
                                 static_cast<BandejaGtk*>(p)->abrir_menu_gtk(botao, instante);
                             }),
                             this);
        }
        gtk_status_icon_set_visible(icone_xembed_, sim);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    PlataformaGtk& plataforma_;
    DefinicaoBandeja def_;
    std::vector<GdkPixbuf*> imagens_;  // smallest first, owned for the life of the process
    bool no_tema_ = false;
    std::mutex mutex_;
    std::map<std::string, bool> marcas_;

    // UI thread only from here on.
    std::map<std::string, DbusmenuMenuitem*> itens_dbus_;
    std::map<std::string, GtkWidget*> itens_gtk_;
    DbusmenuServer* servidor_ = nullptr;
    GtkWidget* menu_gtk_ = nullptr;
    bool espelhando_ = false;
    GDBusConnection* barramento_ = nullptr;
    guint registro_ = 0;
    std::string nome_;
    GtkStatusIcon* icone_xembed_ = nullptr;
    bool sem_area_relatado_ = false;
};

GdkPixbuf* carregar_imagem(const Arquivos& arquivos, int lado) {
    auto arquivo = arquivos ? arquivos("icones/nimbra-" + std::to_string(lado) + ".png") : std::nullopt;
    if (!arquivo) return nullptr;
    GdkPixbufLoader* leitor = gdk_pixbuf_loader_new();
    GdkPixbuf* imagem = nullptr;
    if (gdk_pixbuf_loader_write(leitor, reinterpret_cast<const guchar*>(arquivo->dados.data()), arquivo->dados.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(leitor, nullptr)) {
        imagem = gdk_pixbuf_loader_get_pixbuf(leitor);
        if (imagem) g_object_ref(imagem);
    } else {
        gdk_pixbuf_loader_close(leitor, nullptr);
    }
    g_object_unref(leitor);
    return imagem;
}

}  // namespace

Resultado<std::shared_ptr<Bandeja>> PlataformaGtk::criar_bandeja_na_ui(const DefinicaoBandeja& def) {
    std::vector<GdkPixbuf*> imagens;
    GList* lista = nullptr;
    for (int lado : LADOS_DO_ICONE) {
        if (GdkPixbuf* imagem = carregar_imagem(arquivos_, lado)) {
            imagens.push_back(imagem);
            lista = g_list_append(lista, imagem);
        }
    }
    // The same drawings stand for the program's windows; the window manager picks the side.
    if (lista) gtk_window_set_default_icon_list(lista);
    g_list_free(lista);
    // Lives as long as the process: GLib callbacks hold a plain pointer to it.
    auto bandeja = std::make_shared<BandejaGtk>(*this, def, std::move(imagens));
    if (auto feito = bandeja->montar(); !feito) return erro(feito.error());
    return std::shared_ptr<Bandeja>(bandeja);
}

}  // namespace nimbra::plataforma
