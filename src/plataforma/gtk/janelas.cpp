// The program's windows: making them, their web views, showing, moving and sizing them.
#include <cmath>
#include <cstdio>

#include "plataforma/gtk/camadas.hpp"
#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

// --- windows -----------------------------------------------------------------------------------

Resultado<> PlataformaGtk::criar_janela_na_ui(const DefinicaoJanela& def) {
    auto& in = *interno_;
    // The label is the key by which the other methods find a window, so a second one under it is
    // refused before anything is made.
    if (in.achar(def.rotulo)) return erro("a janela " + def.rotulo + " já existe");
    // On the heap because signal handlers below keep its raw address; moving the unique_ptr into
    // the map at the end does not change that address.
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
    // Both follow aceita_foco: the first says whether the window may take the keyboard at all, the
    // second whether it takes it on appearing.
    gtk_window_set_accept_focus(GTK_WINDOW(w), def.aceita_foco);
    gtk_window_set_focus_on_map(GTK_WINDOW(w), def.aceita_foco);
    // An island is a dock shown on all workspaces. These choices come before the window is
    // realized further down, and camada and justa decide how it is later placed, sized and
    // clipped.
    if (def.ilha) {
        gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_stick(GTK_WINDOW(w));
        j->camada = camadas_;
        if (j->camada) fazer_camada(GTK_WINDOW(w));
        j->justa = xwayland_;
    }
    if (def.transparente) {
        GdkScreen* tela = gtk_widget_get_screen(w);
        // The visual must be chosen before the window is realized. A screen without an RGBA visual
        // returns null and the window keeps its default one.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(tela)) gtk_widget_set_visual(w, rgba);
        // Keeps GTK from painting the theme's background behind the page, which would hide the
        // transparency.
        gtk_widget_set_app_paintable(w, TRUE);
        // The screen outlives the window, so this handler does not go away with it. The id is kept
        // for destruir_na_ui to disconnect, or a later change would reach a freed JanelaGtk.
        j->sinal_compositor = g_signal_connect(tela, "composited-changed", sinal(+[](GdkScreen*, gpointer p) {
                             aplicar_recorte(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
    }
    // An opaque window without the desktop's frame gets the shadow a frame would have brought.
    j->sombra = !def.decorada && !def.transparente;
    // A window with a shadow is never a transparent one, so the single sinal_compositor field
    // holds at most one handler.
    if (j->sombra) {
        GdkScreen* tela = gtk_widget_get_screen(w);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(tela)) gtk_widget_set_visual(w, rgba);
        gtk_widget_set_app_paintable(w, TRUE);
        g_signal_connect(w, "draw", G_CALLBACK(desenhar_sombra), j.get());
        // The input region depends on the window's size, so it is cut again at each new
        // allocation.
        g_signal_connect(w, "size-allocate", sinal(+[](GtkWidget*, GdkRectangle*, gpointer p) {
                             recortar_entrada(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
        j->sinal_compositor = g_signal_connect(tela, "composited-changed", sinal(+[](GdkScreen*, gpointer p) {
                             aplicar_sombra(*static_cast<JanelaGtk*>(p));
                         }),
                         j.get());
    }
    // A resizable window takes a default size the user can change, and its minimum is kept in j so
    // that the band of the shadow can be taken into account.
    if (def.redimensionavel) {
        j->largura_minima = int(def.largura_minima);
        j->altura_minima = int(def.altura_minima);
        aplicar_limites(*j);
        gtk_window_set_default_size(GTK_WINDOW(w), int(std::lround(def.largura)), int(std::lround(def.altura)));
    } else if (!j->justa) {
        // GTK gives a window that cannot be resized the size it requests, not its default size,
        // hence the request. A justa window is left out: requesting the page's full size would
        // stop it from shrinking to the island's rectangle.
        gtk_widget_set_size_request(w, int(std::lround(def.largura)), int(std::lround(def.altura)));
    }
    // Moved only when both coordinates are given; with one alone the placement stays with the
    // window manager.
    if (def.x && def.y) gtk_window_move(GTK_WINDOW(w), int(std::lround(*def.x)), int(std::lround(*def.y)));

    // Each page has its own content manager, so a message names the window it came from.
    WebKitUserContentManager* conteudo = webkit_user_content_manager_new();
    // Made with g_object_new because the context and the content manager can only be given at
    // construction.
    auto* vista = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", in.contexto, "user-content-manager", conteudo, nullptr));
    j->vista = vista;
    Paginas::ouvir_mensagens(*this, conteudo);
    g_object_unref(conteudo);  // the view holds it
    // Alpha 0 lets what is behind the window show through the page; otherwise the page starts over
    // opaque black.
    GdkRGBA transparente{0, 0, 0, def.transparente ? 0.0 : 1.0};
    webkit_web_view_set_background_color(vista, &transparente);
    WebKitSettings* cfg = webkit_web_view_get_settings(vista);
    // Only the variable's presence counts: set to an empty value, it still turns the developer
    // tools on.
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
                         // FALSE leaves responses to WebKit's default handling. They must leave
                         // here, since the cast below holds only for navigation and new-window
                         // decisions.
                         if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* acao = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(d));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
                         // Both conditions are needed: a new-window request is ignored even for an
                         // address under ORIGEM, and a navigation to any other scheme or host, or
                         // without an address, is ignored too.
                         if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                             g_str_has_prefix(uri, ORIGEM))
                             webkit_policy_decision_use(d);
                         else
                             webkit_policy_decision_ignore(d);
                         // TRUE says the decision has been made, so WebKit does not apply its own.
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(vista, "context-menu",
                     sinal(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                         // TRUE suppresses the menu, so it appears only when NIMBRA_DEPURAR is
                         // set.
                         return g_getenv("NIMBRA_DEPURAR") == nullptr;
                     }),
                     nullptr);
    // A web process that dies (a crash, the memory limit) leaves the window empty for good: load
    // the page again, after a pause so that a page that keeps dying cannot spin.
    g_signal_connect(vista, "web-process-terminated",
                     sinal(+[](WebKitWebView* v, WebKitWebProcessTerminationReason motivo, gpointer) {
                         // Here the program itself ended the process, so nothing is loaded again.
                         if (motivo == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         std::fprintf(stderr, "[nimbra] a página parou (%s); carregando de novo\n",
                                      motivo == WEBKIT_WEB_PROCESS_CRASHED ? "falha" : "memória");
                         // The timer owns a reference to the view, released when the source goes.
                         // If the window is destroyed during that second, the reload still acts on
                         // a live object.
                         g_timeout_add_full(
                             G_PRIORITY_DEFAULT, 1000,
                             +[](gpointer p) -> gboolean {
                                 webkit_web_view_reload(WEBKIT_WEB_VIEW(p));
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(v), g_object_unref);
                     }),
                     nullptr);
    // Set before the two connections below, which receive nothing but j.
    j->dono = this;
    conectar_arrasto(*j);
    conectar_conferencia(*j);
    if (j->justa) {
        // A GtkLayout does not pass its child's size on to the window, so the page can keep its
        // full size while the window shrinks to the rectangle that shows.
        j->folha = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_app_paintable(j->folha, TRUE);
        gtk_widget_set_size_request(GTK_WIDGET(vista), int(std::lround(def.largura)), int(std::lround(def.altura)));
        gtk_layout_put(GTK_LAYOUT(j->folha), GTK_WIDGET(vista), 0, 0);
        gtk_container_add(GTK_CONTAINER(w), j->folha);
        // Shown on its own because showing the window later does not show its children; the view
        // gets the same treatment below.
        gtk_widget_show(j->folha);
        ajustar_justa(*j);
    } else {
        gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));
    }
    gtk_widget_show(GTK_WIDGET(vista));
    aplicar_sombra(*j);

    g_signal_connect(w, "configure-event", sinal(+[](GtkWidget* w, GdkEventConfigure* e, gpointer p) -> gboolean {
                         auto* eu = static_cast<PlataformaGtk*>(p);
                         // The label is read from the widget, not from j, so the handler depends
                         // only on data that lives as long as the window. It is null until
                         // attached further down, hence the test.
                         const char* rotulo = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "rotulo"));
                         if (eu->tratador_janela_ && rotulo) {
                             int s = gtk_widget_get_scale_factor(w);
                             const Margem m = margem_de(*eu->interno_, rotulo);
                             // GDK reports logical pixels with the shadow's band included; the
                             // core gets the page's corner in physical ones. With x 100, a left
                             // band of 20 and scale 2, it gets 240.
                             EventoJanela ev{EventoJanela::Tipo::movida, rotulo,
                                             {(e->x + m.esquerda) * s, (e->y + m.topo) * s}, {}};
                             eu->tratador_janela_(ev);
                             ev.tipo = EventoJanela::Tipo::redimensionada;
                             // A width of 840 with bands of 20 on each side at scale 2 gives 1600.
                             // The floor at 0 matters because a window narrower than its band
                             // would otherwise turn into a huge unsigned number.
                             ev.tamanho = {uint32_t(std::max(0, e->width - m.esquerda - m.direita) * s),
                                           uint32_t(std::max(0, e->height - m.topo - m.base) * s)};
                             // Each configure sends both events, moved then resized, even if only
                             // one of the two changed. The second still carries the position.
                             eu->tratador_janela_(ev);
                         }
                         // FALSE lets GTK's own configure handling run, which it needs to follow
                         // the window's real size.
                         return FALSE;
                     }),
                     this);
    // The widget owns this copy and g_free releases it with the widget, so the handlers never
    // point into def.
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
                             // SOURCE replaces the pixels; with the default operator, painting
                             // full transparency would change nothing. The save and restore give
                             // the view its usual operator back.
                             cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                             cairo_set_source_rgba(cr, 0, 0, 0, 0);
                             cairo_paint(cr);
                             cairo_restore(cr);
                             // FALSE lets the view go on to draw the page over the cleared area.
                             return FALSE;
                         }),
                         nullptr);
    }
    // Creates the GdkWindow without showing it. It comes after the visual and the hints, and
    // before aplicar_passagem, because there is no input region to set without a GdkWindow.
    gtk_widget_realize(w);
    anunciar_extensoes(*j);
    aplicar_passagem(*j);
    webkit_web_view_load_uri(vista, (std::string(ORIGEM) + def.pagina).c_str());
    if (def.visivel) gtk_widget_show(w);
    // Entered last, so until this point achar does not find the window. From here the map owns it,
    // and j is empty.
    in.janelas[def.rotulo] = std::move(j);
    return {};
}

bool PlataformaGtk::existe_janela_na_ui(const std::string& rotulo) { return interno_->achar(rotulo) != nullptr; }

namespace {
// Where the pointer is now, for a move or resize the window manager takes over.
std::pair<int, int> posicao_do_ponteiro(GtkWidget* janela) {
    // Asked of the device because these requests arrive without a GDK event to take coordinates
    // from; they are root coordinates, as the begin_*_drag calls expect.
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
        // Asked again at each show, so an island returns to the top even after
        // sempre_no_topo_na_ui turned that off.
        if (j.ilha) gtk_window_set_keep_above(GTK_WINDOW(j.janela), TRUE);
        return {};
    });
}
Resultado<> PlataformaGtk::esconder_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        // Only hides: the page goes on existing and the entry stays in the map, so mostrar_na_ui
        // can bring it back.
        gtk_widget_hide(j.janela);
        return {};
    });
}
Resultado<> PlataformaGtk::destruir_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        // Whatever could still run later is ended first. The pending check and the screen's
        // handler are not tied to the widget's life, so destroying the window would not stop them.
        terminar_arrasto(j);
        if (j.conferencia) g_source_remove(j.conferencia);
        // Must come before the destroy, since the screen is reached through the window.
        if (j.sinal_compositor) g_signal_handler_disconnect(gtk_widget_get_screen(j.janela), j.sinal_compositor);
        gtk_widget_destroy(j.janela);
        // Frees the JanelaGtk that j refers to; nothing may use j after this.
        interno_->janelas.erase(rotulo);
        return {};
    });
}
Resultado<> PlataformaGtk::focar_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        // Presenting also shows a hidden window and restores a minimized one, besides asking for
        // focus.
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
        // The caller gives the page's size and the band is added: 400 wide with 20 on each side
        // makes a window of 440.
        int lw = int(std::lround(w)) + m.esquerda + m.direita, lh = int(std::lround(h)) + m.topo + m.base;
        // A window that cannot be resized follows its size request, so the resize below would not
        // be enough by itself.
        if (!gtk_window_get_resizable(GTK_WINDOW(j.janela))) gtk_widget_set_size_request(j.janela, lw, lh);
        gtk_window_resize(GTK_WINDOW(j.janela), lw, lh);
        return {};
    });
}
Resultado<> PlataformaGtk::definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        if (j.camada) {
            // The layer receives the physical position as given, with no division by the scale.
            camada_no_monitor(GTK_WINDOW(j.janela), fisica);
            return {};
        }
        int s = gtk_widget_get_scale_factor(j.janela);
        if (j.justa) {
            // The page's corner is remembered in logical pixels, because ajustar_justa is also run
            // on its own and needs it then. Integer division drops the fraction: 301 at scale 2
            // gives 150.
            j.base = std::array<int, 2>{fisica.x / s, fisica.y / s};
            ajustar_justa(j);
            return {};
        }
        // The reverse of what configure-event reports: physical 240 at scale 2 with a left band of
        // 20 moves the window to 100, and the page lands where it was asked.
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
        // Checked before ignorando changes, so a failed call leaves the state as it was.
        if (!gtk_widget_get_window(j.janela)) return erro("a janela ainda não foi criada na tela");
        j.ignorando = sim;
        aplicar_passagem(j);
        return {};
    });
}
Resultado<> PlataformaGtk::recortar_na_ui(const std::string& rotulo, double x, double y, double w, double h) {
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        // Stored first, as both calls below receive only j. The rectangle governs what shows and
        // what takes clicks, so the two are updated together.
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
        // A window that is not a layer succeeds here without any change.
        return {};
    });
}
Resultado<> PlataformaGtk::iniciar_arrasto_na_ui(const std::string& rotulo) {
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<> {
        const auto [x, y] = posicao_do_ponteiro(j.janela);
        // The 1 is the primary mouse button, taken as the one held; the window manager then
        // follows the pointer until it is released.
        gtk_window_begin_move_drag(GTK_WINDOW(j.janela), 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}
Resultado<> PlataformaGtk::iniciar_redimensionar_na_ui(const std::string& rotulo, const std::string& borda) {
    // Built once, on the first call. The names must match exactly, including case: "north" is
    // unknown.
    static const std::map<std::string, GdkWindowEdge> bordas = {
        {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    auto b = bordas.find(borda);
    // Tested before the window is looked up, so a bad edge is the error reported even when the
    // window does not exist either.
    if (b == bordas.end()) return erro("borda desconhecida: " + borda);
    return com_janela(*interno_, rotulo, [&](JanelaGtk& j) -> Resultado<> {
        const auto [x, y] = posicao_do_ponteiro(j.janela);
        gtk_window_begin_resize_drag(GTK_WINDOW(j.janela), b->second, 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

Resultado<bool> PlataformaGtk::visivel_na_ui(const std::string& rotulo) {
    // This is GTK's own flag, set by show and cleared by hide; a minimized or covered window still
    // counts as visible.
    return com_janela(*interno_, rotulo, [](JanelaGtk& j) -> Resultado<bool> { return bool(gtk_widget_get_visible(j.janela)); });
}

}  // namespace nimbra::plataforma
