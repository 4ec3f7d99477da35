#include "ponte/guarda.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "base/log.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"

namespace nimbra::ponte {

namespace fs = std::filesystem;

bool Vagas::tomar(int32_t par) {
    std::lock_guard trava(mutex_);
    auto& deste = por_processo_[par];
    if (ocupadas_ >= maximo_ || deste >= por_par_) {
        if (deste == 0) por_processo_.erase(par);
        return false;
    }
    ++ocupadas_;
    ++deste;
    return true;
}

void Vagas::devolver(int32_t par) {
    std::lock_guard trava(mutex_);
    if (ocupadas_ > 0) --ocupadas_;
    if (auto it = por_processo_.find(par); it != por_processo_.end() && --it->second == 0) por_processo_.erase(it);
}

std::optional<std::string> Vagas::resumir(std::chrono::steady_clock::time_point agora) {
    if (recusadas_ == 0) return std::nullopt;
    if (ultimo_resumo_ && agora - *ultimo_resumo_ < RESUMO_DAS_RECUSAS) return std::nullopt;
    const size_t n = recusadas_;
    recusadas_ = 0;
    ultimo_resumo_ = agora;
    return "ponte: " + std::to_string(n) + (n == 1 ? " conexão recusada" : " conexões recusadas") +
           " de outro usuário no último minuto";
}

std::optional<std::string> Vagas::recusar(std::chrono::steady_clock::time_point agora) {
    std::lock_guard trava(mutex_);
    ++recusadas_;
    return resumir(agora);
}

std::optional<std::string> Vagas::resumo_devido(std::chrono::steady_clock::time_point agora) {
    std::lock_guard trava(mutex_);
    return resumir(agora);
}

bool eh_repassador(std::string_view programa) {
    // OpenSSH's client (ssh -R) and server (a login's -L forward, sshd-session since 9.8), the
    // relays people script forwards with, and the user-mode network of rootless containers.
    static constexpr std::array<std::string_view, 10> REPASSADORES{
        "ssh", "sshd", "sshd-session", "socat", "nc", "ncat", "netcat", "slirp4netns", "pasta", "passt"};
    return std::ranges::find(REPASSADORES, programa) != REPASSADORES.end();
}

namespace {

constexpr size_t BYTES_DO_SEGREDO = 32;

std::string hexa(std::string_view bytes) {
    static constexpr char D[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : bytes) {
        r += D[c >> 4];
        r += D[c & 15];
    }
    return r;
}

bool segredo_valido(std::string_view s) {
    return s.size() == 2 * BYTES_DO_SEGREDO &&
           std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Resultado<std::string> ler_segredo(const fs::path& arquivo) {
    auto aberto = ArquivoAberto::abrir(arquivo);
    if (!aberto) return erro(texto_do_sistema(aberto.error()));
    if (!aberto->comum()) return erro("o segredo da ponte não é um arquivo comum");
    auto bytes = aberto->ler(256);
    if (!bytes) return erro(texto_do_sistema(bytes.error()));
    std::string s = std::move(*bytes);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (!segredo_valido(s)) return erro("o segredo da ponte em " + utf8_do_caminho(arquivo) + " está estragado");
    return s;
}

}  // namespace

Resultado<std::string> segredo_da_ponte(const fs::path& pasta, bool criar) {
    const fs::path arquivo = pasta / ARQUIVO_DO_SEGREDO;
    auto lido = ler_segredo(arquivo);
    if (lido || !criar) return lido;
    if (existe_o_nome(arquivo).value_or(true)) return lido;  // there but unreadable: not replaced
    std::error_code ec;
    fs::create_directories(pasta, ec);
    auto bytes = bytes_aleatorios(BYTES_DO_SEGREDO);
    if (!bytes) return erro(bytes.error());
    const std::string novo = hexa(*bytes);
    // Made with the user's bits alone from its first byte. Two makers at once: the one that lost
    // the race reads the winner's.
    if (auto feito = criar_exclusivo(arquivo, novo + "\n", 0600); !feito) {
        if (feito.error() == EEXIST) return ler_segredo(arquivo);
        return erro(texto_do_sistema(feito.error()));
    }
    return novo;
}

bool conhecer_par(App& app, Conexao& conexao, Vagas& vagas) {
    const auto agora = std::chrono::steady_clock::now();
    // Refusals that came in a burst are told once the minute is over, at the next connection.
    if (auto resumo = vagas.resumo_devido(agora)) anotar(app, *resumo);
    std::optional<uint32_t> dono;
    try {
        dono = app.plataforma.dono_da_conexao(conexao.fd());
    } catch (...) {
    }
    if (dono != usuario_atual()) {
        // One line per refusal would let another user push the log's history out.
        if (auto resumo = vagas.recusar(agora)) anotar(app, *resumo);
        return false;
    }
    Par par;
    std::optional<plataforma::Processo> processo;
    try {
        processo = app.plataforma.processo_da_conexao(conexao.fd());
        if (processo) {
            par.pid = processo->pid;
            par.inicio = processo->inicio;
            const auto programa = app.plataforma.programa_do_processo(*processo);
            par.repassada = !programa || eh_repassador(*programa);
        }
    } catch (...) {
    }
    // A client that cannot be found may be a forwarded one whose far end has already left.
    if (!processo) par.repassada = true;
    conexao.definir_par(par);
    return true;
}

namespace {

// Told at most once a minute: whoever sits at the forward's far end must not fill the log.
void avisar_sem_segredo(App& app) {
    static std::atomic<int64_t> ultimo{INT64_MIN};
    const int64_t agora = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t antes = ultimo.load();
    if (antes != INT64_MIN && agora - antes < RESUMO_DAS_RECUSAS.count()) return;
    if (!ultimo.compare_exchange_strong(antes, agora)) return;
    anotar(app, "ponte: pedido repassado sem o segredo da ponte recusado (veja nimbra --ganchos)");
}

}  // namespace

bool par_aceito(App& app, const Conexao& conexao, const Requisicao& req) {
    const auto& par = conexao.par();
    if (!par) return false;
    if (!par->repassada) return true;
    const std::string nome = minusculas_ascii(CABECALHO_DO_SEGREDO);  // the parser keeps names in lower case
    const auto dado = req.cabecalhos.find(nome);
    if (dado == req.cabecalhos.end()) {
        avisar_sem_segredo(app);
        return false;
    }
    Resultado<std::string> segredo = erro("");
    try {
        if (auto pasta = app.plataforma.pasta_config()) segredo = segredo_da_ponte(*pasta, false);
    } catch (...) {
    }
    if (segredo && segredo_confere(dado->second, *segredo)) return true;
    avisar_sem_segredo(app);
    return false;
}

bool segredo_confere(std::string_view dado, std::string_view segredo) {
    if (segredo.empty() || dado.size() != segredo.size()) return false;
    unsigned char diferenca = 0;
    for (size_t i = 0; i < segredo.size(); ++i)
        diferenca |= static_cast<unsigned char>(dado[i] ^ segredo[i]);
    return diferenca == 0;
}

}  // namespace nimbra::ponte
