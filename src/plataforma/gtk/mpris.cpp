// Media sessions on Linux: the players that publish themselves on the session bus as
// org.mpris.MediaPlayer2.*. The bus signals (properties changed, seeked, a player coming or
// going) only wake the media thread; the thread then reads everything it needs with plain calls.
// The bus never signals the position while playing, so it is read on each cycle and stamped "now".
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/rede.hpp"
#include "base/sistema.hpp"
#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {

constexpr const char* PREFIXO = "org.mpris.MediaPlayer2.";
constexpr const char* CAMINHO = "/org/mpris/MediaPlayer2";
constexpr const char* RAIZ = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";
constexpr int ESPERA_MS = 2000;  // a player that hangs must not hold the media thread for long
constexpr size_t LIMITE_DA_LISTA = 65536;

std::string erro_de(GError* e, const char* padrao) {
    std::string t = e ? e->message : padrao;
    if (e) g_error_free(e);
    return t;
}

GVariant* chamar(GDBusConnection* bus, const char* destino, const char* caminho, const char* interface,
                 const char* metodo, GVariant* args, const char* tipo, GError** e) {
    return g_dbus_connection_call_sync(bus, destino, caminho, interface, metodo, args,
                                       tipo ? G_VARIANT_TYPE(tipo) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       ESPERA_MS, nullptr, e);
}

std::string texto_de(GVariant* v) {
    if (!v) return "";
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(v, nullptr);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** lista = g_variant_get_strv(v, &n);
        std::string r;
        // A list of artists is joined, but no further than the core will keep of it.
        for (gsize i = 0; i < n && r.size() < LIMITE_DA_LISTA; ++i) r += (i ? ", " : "") + std::string(lista[i]);
        g_free(lista);
        return r;
    }
    return "";
}

// Players disagree on the integer type of lengths and positions.
int64_t inteiro_de(GVariant* v) {
    if (!v) return 0;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) return static_cast<int64_t>(g_variant_get_uint64(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return static_cast<int64_t>(g_variant_get_double(v));
    return 0;
}

std::string nome_de_instancia(const std::string& nome) {
    std::string r = nome.substr(std::string_view(PREFIXO).size());
    if (auto p = r.find(".instance"); p != std::string::npos) r.resize(p);
    return r;
}

// A cover file is whatever path the player names. Only a regular file is read (a FIFO would
// hold the media thread for ever, a device has no end), never one the kernel makes up (/proc,
// /sys: a process's environment is no picture), and no further than the limit.
Resultado<std::string> ler_arquivo(const std::string& uri, size_t limite) {
    gchar* caminho = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!caminho) return erro("endereço de capa inválido");
    auto aberto = ArquivoAberto::abrir(caminho);
    g_free(caminho);
    if (!aberto) return erro("capa ilegível");
    const auto real = aberto->real();
    if (!aberto->comum() || aberto->do_kernel() || !real || real->string().starts_with("/dev/"))
        return erro("a capa não é um arquivo comum");
    if (aberto->tamanho() > limite) return erro("capa grande demais");
    auto bytes = aberto->ler(limite);
    if (!bytes) return erro(bytes.error() == EFBIG ? "capa grande demais" : "capa ilegível");
    return std::move(*bytes);
}

bool publico(GInetAddress* a) {
    const auto n = g_inet_address_get_native_size(a);
    return endereco_publico({g_inet_address_to_bytes(a), n});
}

// Every address the cover's host has must be public: a name that also resolves to this machine
// or the local network would let a player reach them (the bridge among them) through the program.
bool host_publico(const char* host, GCancellable* cancelar) {
    GResolver* resolvedor = g_resolver_get_default();
    GList* enderecos = g_resolver_lookup_by_name(resolvedor, host, cancelar, nullptr);
    bool ok = enderecos != nullptr;
    for (GList* e = enderecos; e; e = e->next) ok = ok && publico(G_INET_ADDRESS(e->data));
    g_resolver_free_addresses(enderecos);
    g_object_unref(resolvedor);
    return ok;
}

// The address really connected to, checked again before a byte is sent: the name may resolve
// differently the second time.
void ao_evento_de_rede(SoupMessage*, GSocketClientEvent evento, GIOStream* conexao, gpointer cancelar) {
    if (evento != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(conexao)) return;
    GSocketAddress* remoto = g_socket_connection_get_remote_address(G_SOCKET_CONNECTION(conexao), nullptr);
    const bool ok = remoto && G_IS_INET_SOCKET_ADDRESS(remoto) &&
                    publico(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remoto)));
    if (remoto) g_object_unref(remoto);
    if (!ok) g_cancellable_cancel(G_CANCELLABLE(cancelar));
}

// Cancels `cancelar` at `prazo` unless `terminar` comes first: libsoup's own time-outs count per
// read, so a server that sends its headers a byte every few seconds would never trip them.
class Vigia {
public:
    Vigia(GCancellable* cancelar, std::chrono::steady_clock::time_point prazo) : estado_(std::make_shared<Estado>()) {
        g_object_ref(cancelar);
        std::thread([estado = estado_, cancelar, prazo] {
            {
                std::unique_lock trava(estado->mutex);
                if (!estado->sinal.wait_until(trava, prazo, [&] { return estado->feito; })) g_cancellable_cancel(cancelar);
            }
            g_object_unref(cancelar);
        }).detach();
    }
    ~Vigia() {
        {
            std::lock_guard trava(estado_->mutex);
            estado_->feito = true;
        }
        estado_->sinal.notify_all();
    }

private:
    struct Estado {
        std::mutex mutex;
        std::condition_variable sinal;
        bool feito = false;
    };
    std::shared_ptr<Estado> estado_;
};

// An http(s) cover: from a public address only, without redirects or a proxy, five seconds for
// the whole of it (the name, the connection, the headers and the body), and never more than the
// limit in memory.
Resultado<std::string> baixar(const std::string& uri, size_t limite) {
    using namespace std::chrono;
    const auto prazo = steady_clock::now() + seconds(5);
    GProxyResolver* direto = g_simple_proxy_resolver_new(nullptr, nullptr);
    SoupSession* sessao =
        soup_session_new_with_options("timeout", 5, "idle-timeout", 5, "proxy-resolver", direto, nullptr);
    g_object_unref(direto);
    SoupMessage* msg = soup_message_new("GET", uri.c_str());
    if (!msg) {
        g_object_unref(sessao);
        return erro("endereço de capa inválido");
    }
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    // The session's timeouts count per step; the deadline keeps a slow trickle within the limit.
    GCancellable* cancelar = g_cancellable_new();
    g_signal_connect(msg, "network-event", G_CALLBACK(ao_evento_de_rede), cancelar);
    std::optional<Vigia> vigia;
    try {
        vigia.emplace(cancelar, prazo);
    } catch (...) {
        g_object_unref(cancelar);
        g_object_unref(msg);
        g_object_unref(sessao);
        return erro("capa indisponível");
    }
    GError* e = nullptr;
    Resultado<std::string> r = erro("capa indisponível");
    const char* host = g_uri_get_host(soup_message_get_uri(msg));
    if (!host || !host_publico(host, cancelar)) {
        r = erro("a capa não está num endereço público");
    } else if (GInputStream* in = soup_session_send(sessao, msg, cancelar, &e)) {
        const auto status = soup_message_get_status(msg);
        if (status >= 200 && status < 300) {
            std::string bytes;
            char bloco[65536];
            for (;;) {
                if (steady_clock::now() > prazo) {
                    r = erro("a capa demorou demais");
                    break;
                }
                gssize n = g_input_stream_read(in, bloco, sizeof bloco, cancelar, &e);
                if (n < 0) {
                    r = erro(erro_de(e, "capa indisponível"));
                    e = nullptr;
                    break;
                }
                if (n == 0) {
                    r = std::move(bytes);
                    break;
                }
                bytes.append(bloco, static_cast<size_t>(n));
                if (bytes.size() > limite) {
                    r = erro("capa grande demais");
                    break;
                }
            }
        }
        g_input_stream_close(in, nullptr, nullptr);
        g_object_unref(in);
    } else {
        r = erro(erro_de(e, "capa indisponível"));
    }
    vigia.reset();
    if (!r && g_cancellable_is_cancelled(cancelar) && steady_clock::now() >= prazo) r = erro("a capa demorou demais");
    g_object_unref(cancelar);
    g_object_unref(msg);
    g_object_unref(sessao);
    return r;
}

}  // namespace

// A player may announce a new track before it has read it (mpv names it by its file and gives no
// length until the file is open, then announces it again with its tags about 100 ms later). Such
// a first announcement wakes nobody: the next one from that player does, or this long after it.
constexpr guint ESPERA_DA_FAIXA_MS = 1000;

// The bus and what the signals taught about each player (by unique name): when it last started
// playing and when it was last active, as an ever-growing counter.
struct Mpris {
    std::mutex mutex;
    GDBusConnection* bus = nullptr;
    std::function<void()> mudou;
    uint64_t relogio = 0;
    std::map<std::string, uint64_t> comecou_a_tocar;
    std::map<std::string, uint64_t> ativo;
    std::string atual;  // the well-known name of the player shown in the last reading

    // Touched only by the signal handler, on the UI thread: each player's last announced track
    // (url and track id) and the timer of an announcement being held back.
    std::map<std::string, std::string> faixa;
    std::map<std::string, guint> segurando;

    void notar(const std::string& dono, bool tocando) {
        std::lock_guard t(mutex);
        ativo[dono] = ++relogio;
        if (tocando) comecou_a_tocar[dono] = relogio;
    }

    void acordar() {
        std::function<void()> f;
        {
            std::lock_guard t(mutex);
            f = mudou;
        }
        if (f) f();
    }

    // Ends a hold, if any, without waking.
    void soltar(const std::string& dono) {
        if (auto i = segurando.find(dono); i != segurando.end()) {
            g_source_remove(i->second);
            segurando.erase(i);
        }
    }

    void segurar(const std::string& dono);
};

namespace {

struct Segurado {
    Mpris* m;
    std::string dono;
};

// A track announced without its length, under a url or track id the player had not announced
// before: the player is still opening it.
bool faixa_provisoria(Mpris* m, const std::string& dono, GVariant* meta) {
    auto texto = [&](const char* chave) {
        GVariant* v = g_variant_lookup_value(meta, chave, nullptr);
        std::string t = texto_de(v);
        if (v) g_variant_unref(v);
        return t;
    };
    const std::string url = texto("xesam:url");
    const std::string id = texto("mpris:trackid");
    if (url.empty() && id.empty()) return false;
    std::string& antes = m->faixa[dono];
    const std::string agora = url + '\x01' + id;
    const bool nova = agora != antes;
    antes = agora;
    GVariant* duracao = g_variant_lookup_value(meta, "mpris:length", nullptr);
    if (duracao) g_variant_unref(duracao);
    return nova && !duracao;
}

void ao_sinal(GDBusConnection*, const gchar* remetente, const gchar*, const gchar*, const gchar* sinal,
              GVariant* parametros, gpointer dado) {
    auto* m = static_cast<Mpris*>(dado);
    const std::string nome = sinal;
    const std::string dono = remetente ? remetente : "";
    if (nome == "NameOwnerChanged") {
        const gchar *bus_name, *antigo, *novo;
        g_variant_get(parametros, "(&s&s&s)", &bus_name, &antigo, &novo);
        if (!g_str_has_prefix(bus_name, PREFIXO)) return;
        if (*antigo) {
            m->soltar(antigo);
            m->faixa.erase(antigo);
        }
        if (*novo) m->notar(novo, false);
    } else if (nome == "PropertiesChanged") {
        const gchar* interface = nullptr;
        GVariant* mudadas = nullptr;
        g_variant_get(parametros, "(&s@a{sv}@as)", &interface, &mudadas, nullptr);
        if (std::string_view(interface) != PLAYER && std::string_view(interface) != RAIZ) {
            g_variant_unref(mudadas);
            return;
        }
        const gchar* estado = nullptr;
        const bool tocando = g_variant_lookup(mudadas, "PlaybackStatus", "&s", &estado) && std::string_view(estado) == "Playing";
        GVariant* meta = g_variant_lookup_value(mudadas, "Metadata", G_VARIANT_TYPE_VARDICT);
        const bool provisoria = meta && !dono.empty() && faixa_provisoria(m, dono, meta);
        g_variant_unref(mudadas);
        if (!dono.empty()) m->notar(dono, tocando);
        if (provisoria) {
            m->segurar(dono);
            g_variant_unref(meta);
            return;
        }
        // Anything else from a player opening a track waits for the track: its next Metadata.
        const bool segurado = m->segurando.contains(dono);
        if (meta) g_variant_unref(meta);
        else if (segurado) return;
        m->soltar(dono);
    } else if (!dono.empty()) {
        m->notar(dono, false);  // Seeked
        if (m->segurando.contains(dono)) return;
    }
    m->acordar();
}

}  // namespace

void Mpris::segurar(const std::string& dono) {
    if (segurando.contains(dono)) return;  // bounded from the first announcement
    segurando[dono] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ESPERA_DA_FAIXA_MS,
        +[](gpointer p) -> gboolean {
            auto* s = static_cast<Segurado*>(p);
            s->m->segurando.erase(s->dono);
            s->m->acordar();
            return G_SOURCE_REMOVE;
        },
        new Segurado{this, dono}, +[](gpointer p) { delete static_cast<Segurado*>(p); });
}

Resultado<> PlataformaGtk::seguir_midia(std::function<void()> mudou) {
    // Signal handlers run in the main context of the thread that subscribes: the UI thread's loop.
    return na_ui([&]() -> Resultado<> {
        if (mpris_) return erro("os players já estão sendo seguidos");
        GError* e = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
        if (!bus) return erro(erro_de(e, "sem barramento de sessão"));
        auto m = std::make_shared<Mpris>();
        m->bus = bus;
        m->mudou = std::move(mudou);
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                           "/org/freedesktop/DBus", RAIZ, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
                                           ao_sinal, m.get(), nullptr);
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                           CAMINHO, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, ao_sinal, m.get(), nullptr);
        g_dbus_connection_signal_subscribe(bus, nullptr, PLAYER, "Seeked", CAMINHO, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           ao_sinal, m.get(), nullptr);
        mpris_ = std::move(m);
        return {};
    });
}

Resultado<std::optional<LeituraMidia>> PlataformaGtk::ler_midia() {
    auto m = mpris_;
    if (!m) return erro("os players não estão sendo seguidos");
    GError* e = nullptr;
    GVariant* nomes = chamar(m->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                             nullptr, "(as)", &e);
    if (!nomes) return erro(erro_de(e, "o barramento não respondeu"));

    struct Candidato {
        std::string nome;
        std::string dono;
        GVariant* props;
        bool tocando;
    };
    std::vector<Candidato> candidatos;
    GVariantIter* it = nullptr;
    const gchar* nome = nullptr;
    g_variant_get(nomes, "(as)", &it);
    while (g_variant_iter_next(it, "&s", &nome)) {
        if (!g_str_has_prefix(nome, PREFIXO)) continue;
        GVariant* dono = chamar(m->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetNameOwner", g_variant_new("(s)", nome), "(s)", nullptr);
        if (!dono) continue;
        const gchar* unico = nullptr;
        g_variant_get(dono, "(&s)", &unico);
        GVariant* props = chamar(m->bus, nome, CAMINHO, "org.freedesktop.DBus.Properties", "GetAll",
                                 g_variant_new("(s)", PLAYER), "(a{sv})", nullptr);
        if (props) {
            GVariant* dic = g_variant_get_child_value(props, 0);
            const gchar* estado = nullptr;
            const bool tocando = g_variant_lookup(dic, "PlaybackStatus", "&s", &estado) && std::string_view(estado) == "Playing";
            candidatos.push_back({nome, unico, dic, tocando});
            g_variant_unref(props);
        }
        g_variant_unref(dono);
    }
    g_variant_iter_free(it);
    g_variant_unref(nomes);
    if (candidatos.empty()) {
        std::lock_guard t(m->mutex);
        m->atual.clear();
        return std::optional<LeituraMidia>{};
    }

    // A playing player, the latest to start; else the one last active.
    const Candidato* escolhido = nullptr;
    {
        std::lock_guard t(m->mutex);
        auto marca = [&](const std::map<std::string, uint64_t>& mapa, const Candidato& c) {
            auto i = mapa.find(c.dono);
            return i == mapa.end() ? 0 : i->second;
        };
        for (const auto& c : candidatos) {
            if (!c.tocando) continue;
            if (!escolhido || marca(m->comecou_a_tocar, c) >= marca(m->comecou_a_tocar, *escolhido)) escolhido = &c;
        }
        if (!escolhido) {
            for (const auto& c : candidatos) {
                if (!escolhido || marca(m->ativo, c) >= marca(m->ativo, *escolhido)) escolhido = &c;
            }
        }
        m->atual = escolhido->nome;
    }

    LeituraMidia l;
    GVariant* dic = escolhido->props;
    l.tocando = escolhido->tocando;
    if (GVariant* meta = g_variant_lookup_value(dic, "Metadata", G_VARIANT_TYPE_VARDICT)) {
        auto valor = [&](const char* chave) { return g_variant_lookup_value(meta, chave, nullptr); };
        auto texto = [&](const char* chave) {
            GVariant* v = valor(chave);
            std::string t = texto_de(v);
            if (v) g_variant_unref(v);
            return t;
        };
        l.titulo = texto("xesam:title");
        l.artista = texto("xesam:artist");
        l.album = texto("xesam:album");
        l.capa = texto("mpris:artUrl");
        if (GVariant* v = valor("mpris:length")) {
            l.fim_us = inteiro_de(v);
            g_variant_unref(v);
        }
        g_variant_unref(meta);
    }
    // GetAll may leave the position out; ask for it on its own then.
    if (GVariant* v = g_variant_lookup_value(dic, "Position", nullptr)) {
        l.posicao_us = inteiro_de(v);
        g_variant_unref(v);
    } else if (GVariant* r = chamar(m->bus, escolhido->nome.c_str(), CAMINHO, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", PLAYER, "Position"), "(v)", nullptr)) {
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        l.posicao_us = inteiro_de(v);
        g_variant_unref(v);
        g_variant_unref(r);
    }
    l.atualizado_ms = 0;  // now
    l.app = nome_de_instancia(escolhido->nome);
    if (GVariant* r = chamar(m->bus, escolhido->nome.c_str(), CAMINHO, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", RAIZ, "DesktopEntry"), "(v)", nullptr)) {
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        if (auto t = texto_de(v); !t.empty()) l.app = t;
        g_variant_unref(v);
        g_variant_unref(r);
    }
    for (auto& c : candidatos) g_variant_unref(c.props);
    return std::optional<LeituraMidia>(std::move(l));
}

Resultado<std::string> PlataformaGtk::ler_capa(const std::string& capa, size_t limite) {
    if (capa.starts_with("file://")) return ler_arquivo(capa, limite);
    if (capa.starts_with("http://") || capa.starts_with("https://")) return baixar(capa, limite);
    return erro("capa em endereço desconhecido");
}

void PlataformaGtk::controlar_midia(ControleDeMidia controle) {
    auto m = mpris_;
    if (!m) return;
    std::string alvo;
    {
        std::lock_guard t(m->mutex);
        alvo = m->atual;
    }
    if (alvo.empty()) return;
    const char* metodo = controle == ControleDeMidia::tocar_pausar ? "PlayPause"
                         : controle == ControleDeMidia::proxima    ? "Next"
                                                                   : "Previous";
    if (GVariant* r = chamar(m->bus, alvo.c_str(), CAMINHO, PLAYER, metodo, nullptr, nullptr, nullptr)) g_variant_unref(r);
}

}  // namespace nimbra::plataforma
