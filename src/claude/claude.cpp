#include "claude/claude.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "lib/bandeja.hpp"
#include "lib/log.hpp"
#include "ponte/ponte.hpp"

namespace nimbra::claude {

namespace fs = std::filesystem;

namespace {

constexpr const char* BACKUP = ".antes-da-nimbra";
constexpr const char* TEMPORARIO = ".nimbra-tmp";

std::string texto_do_sistema(int codigo) { return std::generic_category().message(codigo); }

std::string prefixo_nosso() { return "http://127.0.0.1:" + std::to_string(ponte::PORTA) + "/claude/"; }

fs::path com_sufixo(const fs::path& arquivo, const char* sufixo) {
    fs::path p = arquivo;
    p += sufixo;
    return p;
}

// A file descriptor that closes itself; close errors of a read-only descriptor mean nothing.
struct Descritor {
    int fd = -1;
    explicit Descritor(int f) : fd(f) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
    int soltar() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// The whole file, or the errno that stopped it. Opening a directory succeeds; reading it fails
// with EISDIR, which is what we want to report.
std::expected<std::string, int> ler_bytes(const fs::path& arquivo) {
    Descritor d(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.fd < 0) return std::unexpected(errno);
    std::string bytes;
    char bloco[65536];
    for (;;) {
        const ssize_t n = ::read(d.fd, bloco, sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        bytes.append(bloco, static_cast<size_t>(n));
    }
    return bytes;
}

Resultado<> escrever_tudo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return erro(texto_do_sistema(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valido(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

bool so_espacos(std::string_view s) { return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// The reader's message without its "[json.exception.parse_error.101] " tag.
std::string texto_do_leitor(const char* mensagem) {
    std::string_view m(mensagem);
    if (m.starts_with('[')) {
        if (const auto fim = m.find("] "); fim != std::string_view::npos) m.remove_prefix(fim + 2);
    }
    return std::string(m);
}

// Where a write of `arquivo` must land: the file itself, or the file at the end of its chain
// of symbolic links, so that a link kept by a dotfile manager stays a link.
Resultado<fs::path> destino_real(const fs::path& arquivo) {
    fs::path atual = arquivo;
    for (int saltos = 0; saltos < 40; ++saltos) {
        struct stat st;
        if (::lstat(atual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return atual;
        std::error_code ec;
        const fs::path alvo = fs::read_symlink(atual, ec);
        if (ec) return erro(ec.message());
        atual = alvo.is_absolute() ? alvo : atual.parent_path() / alvo;
    }
    return erro(texto_do_sistema(ELOOP));
}

// Creates `arquivo` afresh with `bytes` (an earlier file, or a stale link, in the way is
// removed first, so nothing is written through a link someone left there) and syncs it.
Resultado<> criar_com(const fs::path& arquivo, std::string_view bytes, std::optional<mode_t> modo) {
    if (::unlink(arquivo.c_str()) != 0 && errno != ENOENT) return erro(texto_do_sistema(errno));
    Descritor d(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (d.fd < 0) return erro(texto_do_sistema(errno));
    auto feito = escrever_tudo(d.fd, bytes);
    if (feito && modo && ::fchmod(d.fd, *modo) != 0) feito = erro(texto_do_sistema(errno));
    if (feito && ::fsync(d.fd) != 0) feito = erro(texto_do_sistema(errno));
    if (feito && ::close(d.soltar()) != 0) feito = erro(texto_do_sistema(errno));
    if (!feito) ::unlink(arquivo.c_str());
    return feito;
}

void sincronizar_pasta(const fs::path& pasta) {
    Descritor d(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) (void)::fsync(d.fd);
}

bool tem_gancho_nosso(const Json& lista) {
    if (!lista.is_array()) return false;
    for (const auto& entrada : lista) {
        if (!entrada.is_object()) continue;
        const auto ganchos = entrada.find("hooks");
        if (ganchos == entrada.end() || !ganchos->is_array()) continue;
        for (const auto& g : *ganchos)
            if (eh_gancho_nosso(g)) return true;
    }
    return false;
}

bool todos_ligados(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return false;
    for (const auto& ev : EVENTOS_DE_GANCHO) {
        const auto lista = hooks->find(ev.nome);
        if (lista == hooks->end() || !tem_gancho_nosso(*lista)) return false;
    }
    return true;
}

bool ganchos_desligados(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto v = settings.find("disableAllHooks");
    return v != settings.end() && v->is_boolean() && v->get<bool>();
}

}  // namespace

Json para_json(const EstadoClaude& e) {
    Json j;
    j["ligada"] = e.ligada;
    j["caminho"] = e.caminho;
    j["erro"] = e.erro ? Json(*e.erro) : Json(nullptr);
    j["ganchos_desligados"] = e.ganchos_desligados;
    return j;
}

std::optional<fs::path> pasta_do_claude() {
    // An empty value counts as unset: a relative ".claude" would land in whatever folder the
    // program happened to start in.
    const auto variavel = [](const char* nome) -> std::optional<std::string> {
        const char* v = std::getenv(nome);
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    if (auto c = variavel("CLAUDE_CONFIG_DIR")) return fs::path(*c);
    if (auto u = variavel("USERPROFILE")) return fs::path(*u) / ".claude";
    if (auto h = variavel("HOME")) return fs::path(*h) / ".claude";
    return std::nullopt;
}

fs::path arquivo_de_settings(const fs::path& pasta) { return pasta / "settings.json"; }

Json entrada_do_gancho(const EventoDeGancho& evento) {
    Json entrada = Json::object();
    if (evento.matcher) entrada["matcher"] = evento.matcher;
    Json gancho = Json::object();
    gancho["type"] = "http";
    gancho["url"] = prefixo_nosso() + evento.caminho;
    gancho["timeout"] = evento.timeout;
    entrada["hooks"] = Json::array({gancho});
    return entrada;
}

bool eh_gancho_nosso(const Json& gancho) {
    if (!gancho.is_object()) return false;
    const auto url = gancho.find("url");
    return url != gancho.end() && url->is_string() && url->get_ref<const std::string&>().starts_with(prefixo_nosso());
}

Resultado<Json> ler_settings(const fs::path& arquivo) {
    const std::string caminho = arquivo.string();
    auto bytes = ler_bytes(arquivo);
    if (!bytes) {
        if (bytes.error() == ENOENT) return Json::object();
        return erro("não consegui abrir o " + caminho + " (" + texto_do_sistema(bytes.error()) + ")");
    }
    if (!utf8_valido(*bytes)) return erro("não consegui abrir o " + caminho + " (o conteúdo não é UTF-8 válido)");

    // Byte-order marks go before the blank test: an editor that saves an "empty" file with a
    // mark leaves nothing else in it.
    std::string_view texto(*bytes);
    while (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
    if (so_espacos(texto)) return Json::object();
    try {
        return Json::parse(texto);
    } catch (const Json::exception& e) {
        return erro("não consegui ler o " + caminho + " (" + texto_do_leitor(e.what()) + "). Nada foi mudado.");
    }
}

bool remover_ganchos(Json& settings) {
    if (!settings.is_object()) return false;
    const auto hooks_it = settings.find("hooks");
    if (hooks_it == settings.end() || !hooks_it->is_object()) return false;
    Json& hooks = *hooks_it;

    bool removeu = false;
    for (auto& [evento, lista] : hooks.items()) {
        if (!lista.is_array()) continue;
        for (auto& entrada : lista) {
            if (!entrada.is_object()) continue;
            const auto ganchos = entrada.find("hooks");
            if (ganchos == entrada.end() || !ganchos->is_array()) continue;
            Json restantes = Json::array();
            for (auto& g : *ganchos) {
                if (eh_gancho_nosso(g)) {
                    removeu = true;
                } else {
                    restantes.push_back(std::move(g));
                }
            }
            *ganchos = std::move(restantes);
        }
        Json entradas = Json::array();
        for (auto& entrada : lista) {
            const bool vazia = entrada.is_object() && entrada.contains("hooks") && entrada["hooks"].is_array() &&
                               entrada["hooks"].empty();
            if (!vazia) entradas.push_back(std::move(entrada));
        }
        lista = std::move(entradas);
    }

    std::vector<std::string> vazios;
    for (const auto& [evento, lista] : hooks.items())
        if (lista.is_array() && lista.empty()) vazios.push_back(evento);
    for (const auto& evento : vazios) hooks.erase(evento);
    if (hooks.empty()) settings.erase("hooks");
    return removeu;
}

Resultado<> gravar_settings(const fs::path& arquivo, const Json& settings) {
    std::string texto;
    try {
        texto = settings.dump(2) + "\n";
    } catch (const Json::exception& e) {
        return erro(texto_do_leitor(e.what()));
    }

    std::error_code ec;
    fs::create_directories(arquivo.parent_path(), ec);
    if (ec) return erro(ec.message());

    auto destino = destino_real(arquivo);
    if (!destino) return erro(destino.error());

    std::optional<mode_t> modo;
    if (struct stat st; ::stat(destino->c_str(), &st) == 0) {
        modo = st.st_mode & 07777;
        // The backup holds the same secrets as the file (tokens in "env"), so it gets its mode.
        auto antes = ler_bytes(*destino);
        Resultado<> copia = antes ? criar_com(com_sufixo(arquivo, BACKUP), *antes, modo)
                                  : Resultado<>(erro(texto_do_sistema(antes.error())));
        if (!copia) return erro("não consegui fazer a cópia de segurança (" + copia.error() + ")");
    }

    // Beside the real file, so the rename stays on one file system.
    const fs::path temporario = com_sufixo(*destino, TEMPORARIO);
    if (auto feito = criar_com(temporario, texto, modo); !feito) return feito;
    if (::rename(temporario.c_str(), destino->c_str()) != 0) return erro(texto_do_sistema(errno));
    sincronizar_pasta(destino->parent_path());
    return {};
}

EstadoClaude ler_estado(const std::optional<fs::path>& pasta) {
    EstadoClaude e;
    if (!pasta) {
        e.erro = SEM_PASTA;
        return e;
    }
    const fs::path arquivo = arquivo_de_settings(*pasta);
    e.caminho = arquivo.string();
    const auto settings = ler_settings(arquivo);
    if (!settings) {
        e.erro = settings.error();
        return e;
    }
    e.ligada = todos_ligados(*settings);
    e.ganchos_desligados = ganchos_desligados(*settings);
    return e;
}

Resultado<EstadoClaude> instalar_ganchos(const std::optional<fs::path>& pasta) {
    if (!pasta) return erro(SEM_PASTA);
    const fs::path arquivo = arquivo_de_settings(*pasta);
    auto lido = ler_settings(arquivo);
    if (!lido) return erro(lido.error());
    Json settings = std::move(*lido);
    if (settings.is_null()) settings = Json::object();
    (void)remover_ganchos(settings);  // installing twice must not leave two entries
    if (!settings.is_object()) return erro("o settings.json não é um objeto JSON");

    if (!settings.contains("hooks")) settings["hooks"] = Json::object();
    Json& hooks = settings["hooks"];
    if (!hooks.is_object()) return erro("o campo \"hooks\" do settings.json não é um objeto");
    for (const auto& ev : EVENTOS_DE_GANCHO) {
        if (!hooks.contains(ev.nome)) hooks[ev.nome] = Json::array();
        Json& lista = hooks[ev.nome];
        if (!lista.is_array()) return erro(std::string("o evento ") + ev.nome + " do settings.json não é uma lista");
        lista.push_back(entrada_do_gancho(ev));
    }

    if (auto feito = gravar_settings(arquivo, settings); !feito) return erro(feito.error());
    return ler_estado(pasta);
}

Resultado<EstadoClaude> desinstalar_ganchos(const std::optional<fs::path>& pasta) {
    if (!pasta) return erro(SEM_PASTA);
    const fs::path arquivo = arquivo_de_settings(*pasta);
    auto settings = ler_settings(arquivo);
    if (!settings) return erro(settings.error());
    if (remover_ganchos(*settings)) {
        if (auto feito = gravar_settings(arquivo, *settings); !feito) return erro(feito.error());
    }
    return ler_estado(pasta);
}

EstadoClaude ler_estado() { return ler_estado(pasta_do_claude()); }
Resultado<EstadoClaude> instalar_ganchos() { return instalar_ganchos(pasta_do_claude()); }
Resultado<EstadoClaude> desinstalar_ganchos() { return desinstalar_ganchos(pasta_do_claude()); }

Resultado<EstadoClaude> claude_ligar(App& app) {
    auto estado = instalar_ganchos();
    if (!estado) {
        anotar(app, "falha ao ligar: " + estado.error());
        return estado;
    }
    anotar(app, "ganchos ligados em " + estado->caminho);
    marcar<ItemClaude>(app, estado->ligada);
    return estado;
}

Resultado<EstadoClaude> claude_desligar(App& app) {
    auto estado = desinstalar_ganchos();
    if (!estado) return estado;
    anotar(app, "ganchos desligados");
    marcar<ItemClaude>(app, estado->ligada);
    return estado;
}

EstadoClaude claude_estado() { return ler_estado(); }

}  // namespace nimbra::claude
