#include "claude/claude.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"

namespace nimbra::claude {

namespace fs = std::filesystem;

namespace {

constexpr const char* BACKUP = ".antes-da-nimbra";
constexpr const char* TEMPORARIO = ".nimbra-tmp";

std::string prefixo_nosso() { return "http://127.0.0.1:" + std::to_string(porta_da_ponte()) + "/claude/"; }

fs::path com_sufixo(const fs::path& arquivo, const char* sufixo) {
    fs::path p = arquivo;
    p += sufixo;
    return p;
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


bool todos_ligados(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return false;
    for (const auto& ev : EVENTOS_DE_GANCHO) {
        const auto lista = hooks->find(ev.nome);
        if (lista == hooks->end() || !tem_gancho(*lista)) return false;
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
    if (auto c = variavel_de_caminho("CLAUDE_CONFIG_DIR")) return *c;
    if (auto u = variavel_de_caminho("USERPROFILE")) return *u / ".claude";
    if (auto h = variavel_de_caminho("HOME")) return *h / ".claude";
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

Json bloco_de_ganchos(const std::optional<std::pair<std::string, std::string>>& cabecalho) {
    Json hooks = Json::object();
    for (const auto& ev : EVENTOS_DE_GANCHO) {
        Json entrada = entrada_do_gancho(ev);
        if (cabecalho) entrada["hooks"][0]["headers"] = Json{{cabecalho->first, cabecalho->second}};
        hooks[ev.nome] = Json::array({std::move(entrada)});
    }
    Json bloco = Json::object();
    bloco["hooks"] = std::move(hooks);
    return bloco;
}

bool eh_gancho_nosso(const Json& gancho) {
    if (!gancho.is_object()) return false;
    const auto url = gancho.find("url");
    return url != gancho.end() && url->is_string() && url->get_ref<const std::string&>().starts_with(prefixo_nosso());
}

namespace {

// The parsed file and the bytes it was parsed from (none: there was no file).
struct Lido {
    Json valor;
    std::optional<std::string> bytes;
};

// Claude Code, an editor or a dotfile manager may be saving the file in place while it is read:
// between the truncation and the write it is empty, in the middle of the write it is cut short.
// Either is read again a few times, this far apart, before it is taken for what the file holds.
constexpr int LEITURAS = 6;
constexpr auto ENTRE_LEITURAS = std::chrono::milliseconds(15);
// Larger settings are not Claude Code's.
constexpr uint64_t LIMITE_DO_SETTINGS = 64ull << 20;

// One reading of `bytes`; `em_escrita` says it may be a write caught halfway (blank or not JSON).
struct Leitura {
    Resultado<Lido> lido;
    bool em_escrita = false;
};

Leitura interpretar(const std::string& caminho, std::string bytes) {
    if (!utf8_valido(bytes)) return {erro("não consegui abrir o " + caminho + " (o conteúdo não é UTF-8 válido)"), true};
    // Byte-order marks go before the blank test: an editor that saves an "empty" file with a
    // mark leaves nothing else in it.
    std::string_view texto(bytes);
    while (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
    if (so_espacos(texto)) return {Lido{Json::object(), std::move(bytes)}, true};
    if (!profundidade_json_ate(texto, PROFUNDIDADE_DO_SETTINGS))
        return {erro("não consegui ler o " + caminho + " (o JSON está aninhado fundo demais). Nada foi mudado.")};
    try {
        Json valor = Json::parse(texto);
        return {Lido{std::move(valor), std::move(bytes)}};
    } catch (const Json::exception& e) {
        return {erro("não consegui ler o " + caminho + " (" + texto_do_leitor(e.what()) + "). Nada foi mudado."), true};
    }
}

// The file's bytes; none when there is no file; the reason it cannot be read.
using Leitor = std::function<Resultado<std::optional<std::string>>()>;

// Reads through `ler` until it gives something other than a write caught halfway, or the tries
// run out (then an empty file is an empty object, and broken JSON is reported).
Resultado<Lido> ler_estavel(const std::string& caminho, const Leitor& ler) {
    for (int i = 0;; ++i) {
        auto bytes = ler();
        if (!bytes) return erro("não consegui abrir o " + caminho + " (" + bytes.error() + ")");
        if (!*bytes) return Lido{Json::object(), std::nullopt};
        auto leitura = interpretar(caminho, std::move(**bytes));
        if (!leitura.em_escrita || i + 1 == LEITURAS) return std::move(leitura.lido);
        std::this_thread::sleep_for(ENTRE_LEITURAS);
    }
}

// The file as any outside file is read: opened without blocking (a FIFO put in its place has no
// writer), a regular file only (a link to /dev/zero never ends), and no larger than the limit.
Resultado<std::optional<std::string>> ler_arquivo_comum(const fs::path& arquivo) {
    auto aberto = ArquivoAberto::abrir(arquivo);
    if (!aberto) {
        if (aberto.error() == ENOENT) return std::nullopt;
        return erro(texto_do_sistema(aberto.error()));
    }
    if (aberto->pasta()) return erro(texto_do_sistema(EISDIR));
    if (!aberto->comum() || aberto->do_kernel()) return erro("não é um arquivo comum");
    std::expected<std::string, int> bytes = std::unexpected(EFBIG);
    if (aberto->tamanho() <= LIMITE_DO_SETTINGS) bytes = aberto->ler(LIMITE_DO_SETTINGS);
    if (!bytes) {
        if (bytes.error() == EFBIG) return erro("passa de " + std::to_string(LIMITE_DO_SETTINGS >> 20) + " MiB");
        return erro(texto_do_sistema(bytes.error()));
    }
    return std::optional<std::string>(std::move(*bytes));
}

Resultado<Lido> ler_com_bytes(const fs::path& arquivo) {
    return ler_estavel(utf8_do_caminho(arquivo), [&] { return ler_arquivo_comum(arquivo); });
}

// How a guarded write ended: written; not written, the file had changed; or written, but a
// writer saving in place wrote into the file just replaced, whose text (`perdido`) must now be
// merged and written over what was written (`escrito`).
struct Gravacao {
    bool trocou = false;
    std::optional<Lido> perdido;
    std::string escrito;
};

// The copy of the file as it was before the program first changed it: made once, kept for good
// (a copy made at every write would soon hold only the program's own edits).
Resultado<> copia_de_seguranca(const fs::path& arquivo, const fs::path& destino, unsigned modo) {
    const fs::path copia = com_sufixo(arquivo, BACKUP);
    std::error_code ec;
    const auto ja = fs::symlink_status(copia, ec);
    if (ja.type() == fs::file_type::regular) return {};
    // Something else under its name (a folder, a link): the file as it was would be kept nowhere.
    if (ja.type() != fs::file_type::not_found)
        return erro("não consegui fazer a cópia de segurança (" +
                    (ja.type() == fs::file_type::directory ? texto_do_sistema(EISDIR) : "não é um arquivo comum") + ")");
    auto antes = ler_arquivo_comum(destino);
    if (antes && !*antes) return {};  // gone meanwhile: nothing to keep
    if (!antes) return erro("não consegui fazer a cópia de segurança (" + antes.error() + ")");
    // The user's bits alone while it is written: the copy holds the same secrets as the file
    // (tokens in "env"); then the file's own.
    auto feito = criar_exclusivo(copia, **antes, 0600);
    if (!feito && feito.error() == EEXIST) return {};
    if (!feito) return erro("não consegui fazer a cópia de segurança (" + texto_do_sistema(feito.error()) + ")");
    fs::permissions(copia, static_cast<fs::perms>(modo), ec);
    return {};
}

// Backup, temporary file, and the swap with the file, which happens only when the file still
// holds `esperado` (when given; none: no file). Whatever the swap took out of the file is read
// back: a writer that renamed its own file in after the check, or that was still writing into
// the old one, is then seen and merged rather than lost. Where names cannot be swapped, the file
// replaced stays open through the rename, so that at least a write into it is seen.
Resultado<Gravacao> gravar_se_igual(const fs::path& arquivo, const std::string& texto,
                                    const std::optional<std::optional<std::string>>& esperado,
                                    const std::function<void()>& antes_de_trocar,
                                    const std::function<void()>& apos_conferir = {}) {
    std::error_code ec;
    fs::create_directories(arquivo.parent_path(), ec);
    if (ec) return erro(ec.message());

    auto destino = destino_real(arquivo);
    if (!destino) return erro(destino.error());

    const auto modo = modo_do_arquivo(*destino);
    // The user made it read-only to keep it as it is, and a rename would not ask.
    if (modo && !(*modo & 0200)) return erro("o " + utf8_do_caminho(arquivo) + " é somente leitura. Nada foi mudado.");
    if (modo)
        if (auto copia = copia_de_seguranca(arquivo, *destino, *modo); !copia) return erro(copia.error());

    // Beside the real file, so the rename stays on one file system.
    const fs::path temporario = com_sufixo(*destino, TEMPORARIO);
    if (auto feito = criar_com(temporario, texto, modo); !feito) return erro(feito.error());
    if (antes_de_trocar) antes_de_trocar();
    std::optional<ArquivoAberto> antigo;
    if (esperado) {
        auto aberto = ArquivoAberto::abrir(*destino);
        std::optional<std::string> agora;
        if (aberto) {
            auto bytes = aberto->ler(LIMITE_DO_SETTINGS);
            if (bytes) agora = std::move(*bytes);
            antigo.emplace(std::move(*aberto));
        }
        const bool igual = aberto ? (agora && *esperado == agora) : (aberto.error() == ENOENT && !*esperado);
        if (!igual) {
            fs::remove(temporario, ec);
            return Gravacao{};
        }
    }
    if (apos_conferir) apos_conferir();
    Resultado<bool> trocou = false;
    if (esperado && *esperado) trocou = trocar_nomes(temporario, *destino);
    if (!trocou) return erro(trocou.error());
    if (!*trocou)
        if (auto feito = renomear(temporario, *destino); !feito) return erro(feito.error());
    sincronizar_pasta(destino->parent_path());
    Gravacao g{true, std::nullopt, {}};
    if (antigo) {
        // A writer that had the old file open as it was replaced writes on for a moment.
        std::this_thread::sleep_for(ENTRE_LEITURAS);
        const Leitor tirado = *trocou ? Leitor([&] { return ler_arquivo_comum(temporario); })
                                      : Leitor([&]() -> Resultado<std::optional<std::string>> {
                                            auto b = antigo->ler_de_novo(LIMITE_DO_SETTINGS);
                                            if (!b) return erro(texto_do_sistema(b.error()));
                                            return std::optional<std::string>(std::move(*b));
                                        });
        auto depois = tirado();
        if (!depois || *depois != *esperado) {
            auto lido = ler_estavel(utf8_do_caminho(*destino), tirado);
            if (!lido) {
                if (*trocou) fs::remove(temporario, ec);
                return erro(lido.error());
            }
            g.perdido = std::move(*lido);
            g.escrito = texto;
        }
    }
    if (*trocou) fs::remove(temporario, ec);
    return g;
}

Resultado<std::string> como_texto(const Json& settings) {
    try {
        return settings.dump(2) + "\n";
    } catch (const Json::exception& e) {
        return erro(texto_do_leitor(e.what()));
    }
}

}  // namespace

Resultado<Json> ler_settings(const fs::path& arquivo) {
    auto lido = ler_com_bytes(arquivo);
    if (!lido) return erro(lido.error());
    return std::move(lido->valor);
}

Resultado<> editar_settings(const fs::path& arquivo, const Mudanca& mudar, const std::function<void()>& antes_de_trocar,
                            const std::function<void()>& apos_conferir) {
    // A write that landed in the file this one replaced: its text, and what the file held after.
    std::optional<Lido> herdado;
    std::string escrito;
    // An inherited text is always written back, even past the last try.
    for (int tentativa = 0; tentativa < TENTATIVAS_DE_GRAVAR || (herdado && tentativa < 4 * TENTATIVAS_DE_GRAVAR);
         ++tentativa) {
        const bool de_herdado = herdado.has_value();
        Lido lido;
        std::optional<std::string> esperado;
        if (de_herdado) {
            lido = std::move(*herdado);
            esperado = std::move(escrito);
            herdado.reset();
        } else {
            auto l = ler_com_bytes(arquivo);
            if (!l) return erro(l.error());
            esperado = l->bytes;
            lido = std::move(*l);
        }
        auto escrever = mudar(lido.valor);
        if (!escrever) return erro(escrever.error());
        std::string texto;
        if (*escrever) {
            auto t = como_texto(lido.valor);
            if (!t) return erro(t.error());
            texto = std::move(*t);
        } else if (de_herdado) {
            // Nothing to change in it, but it is the other writer's and must be put back.
            texto = lido.bytes.value_or("");
        } else {
            return {};
        }
        auto feito = gravar_se_igual(arquivo, texto, std::optional<std::optional<std::string>>(std::in_place, esperado),
                                     antes_de_trocar, apos_conferir);
        if (!feito) return erro(feito.error());
        if (feito->perdido) {
            herdado = std::move(feito->perdido);
            escrito = std::move(feito->escrito);
        } else if (feito->trocou) {
            return {};
        }
    }
    return erro("o " + utf8_do_caminho(arquivo) + " mudou enquanto a nimbra o gravava, " +
                std::to_string(TENTATIVAS_DE_GRAVAR) + " vezes seguidas. Nada foi mudado.");
}

bool tem_gancho(const Json& lista, const std::function<bool(const Json&)>& nosso) {
    if (!lista.is_array()) return false;
    for (const auto& entrada : lista) {
        if (!entrada.is_object()) continue;
        const auto ganchos = entrada.find("hooks");
        if (ganchos == entrada.end() || !ganchos->is_array()) continue;
        for (const auto& g : *ganchos)
            if (nosso(g)) return true;
    }
    return false;
}

bool remover_ganchos(Json& settings, const std::function<bool(const Json&)>& nosso) {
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
                if (nosso(g)) {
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
    auto texto = como_texto(settings);
    if (!texto) return erro(texto.error());
    auto feito = gravar_se_igual(arquivo, *texto, std::nullopt, {});
    if (!feito) return erro(feito.error());
    return {};
}

EstadoClaude ler_estado(const std::optional<fs::path>& pasta) {
    EstadoClaude e;
    if (!pasta) {
        e.erro = SEM_PASTA;
        return e;
    }
    const fs::path arquivo = arquivo_de_settings(*pasta);
    e.caminho = utf8_do_caminho(arquivo);
    const auto settings = ler_settings(arquivo);
    if (!settings) {
        e.erro = settings.error();
        return e;
    }
    e.ligada = todos_ligados(*settings);
    e.ganchos_desligados = ganchos_desligados(*settings);
    return e;
}

Resultado<EstadoClaude> instalar_ganchos(const std::optional<fs::path>& pasta, const std::function<void()>& antes_de_trocar) {
    if (!pasta) return erro(SEM_PASTA);
    const auto mudar = [](Json& settings) -> Resultado<bool> {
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
        return true;
    };
    if (auto feito = editar_settings(arquivo_de_settings(*pasta), mudar, antes_de_trocar); !feito) return erro(feito.error());
    return ler_estado(pasta);
}

Resultado<EstadoClaude> desinstalar_ganchos(const std::optional<fs::path>& pasta, const std::function<void()>& antes_de_trocar) {
    if (!pasta) return erro(SEM_PASTA);
    // Written only when something of the program was found.
    const auto mudar = [](Json& settings) -> Resultado<bool> { return remover_ganchos(settings); };
    if (auto feito = editar_settings(arquivo_de_settings(*pasta), mudar, antes_de_trocar); !feito) return erro(feito.error());
    return ler_estado(pasta);
}

EstadoClaude ler_estado() { return ler_estado(pasta_do_claude()); }
Resultado<EstadoClaude> instalar_ganchos() { return instalar_ganchos(pasta_do_claude()); }
Resultado<EstadoClaude> desinstalar_ganchos() { return desinstalar_ganchos(pasta_do_claude()); }

EstadoClaude claude_estado() { return ler_estado(); }

}  // namespace nimbra::claude
