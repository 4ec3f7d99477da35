#include "claude/plano.hpp"

#include <algorithm>
#include <thread>

#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "base/tipos.hpp"

namespace fs = std::filesystem;

namespace nimbra::claude {

namespace {

// A transcript line is a few levels deep; deeper is not one of the CLI's.
constexpr size_t PROFUNDIDADE = 64;
constexpr auto ENTRE_LEITURAS = std::chrono::milliseconds(50);

const Json* membro(const Json& j, const char* chave) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(chave);
    return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> texto_de(const Json* j) {
    if (!j || !j->is_string()) return std::nullopt;
    return j->get<std::string>();
}

// The content blocks of a transcript line's message.
const Json* blocos(const Json& linha) {
    const Json* m = membro(linha, "message");
    const Json* c = m ? membro(*m, "content") : nullptr;
    return c && c->is_array() ? c : nullptr;
}

// Whether `caminho` is `pasta` or inside it, both already resolved.
bool dentro_de(const fs::path& caminho, const fs::path& pasta) {
    auto [fim_da_pasta, _] = std::mismatch(pasta.begin(), pasta.end(), caminho.begin(), caminho.end());
    return fim_da_pasta == pasta.end();
}

struct Lido {
    std::string bytes;
    bool inteira = true;
    uint64_t tamanho = 0;
    bool igual = false;  // the same size as last time: nothing was read
};

// The end of a regular file inside `pasta` (resolved), opened without blocking; nothing for a
// relative path, a FIFO, a device, a kernel file or a link that leads out of the folder.
std::optional<Lido> ler_dentro(const std::string& nome, const fs::path& pasta, uint64_t maximo, std::optional<uint64_t> visto = {}) {
    if (nome.empty() || nome.find('\0') != std::string::npos) return std::nullopt;
    const fs::path caminho = caminho_de_utf8(nome);
    if (!caminho.is_absolute()) return std::nullopt;
    auto arquivo = ArquivoAberto::abrir(caminho);
    if (!arquivo || !arquivo->comum() || arquivo->do_kernel()) return std::nullopt;
    const auto real = arquivo->real();
    if (!real || !dentro_de(*real, pasta)) return std::nullopt;
    if (visto && *visto == arquivo->tamanho()) return Lido{{}, true, *visto, true};
    auto fim = arquivo->ler_fim(maximo);
    if (!fim) return std::nullopt;
    return Lido{std::move(fim->first), fim->second, arquivo->tamanho()};
}

}  // namespace

FimDaConversa ler_fim_da_conversa(std::string_view texto, bool inteira) {
    FimDaConversa r;
    std::optional<std::string> chamada;  // id of the pending call
    std::optional<std::string> plano;
    if (!inteira) {
        const size_t nl = texto.find('\n');
        texto = nl == std::string_view::npos ? std::string_view{} : texto.substr(nl + 1);
    }
    while (!texto.empty()) {
        const size_t nl = texto.find('\n');
        const std::string_view linha = texto.substr(0, nl);
        texto = nl == std::string_view::npos ? std::string_view{} : texto.substr(nl + 1);
        // Only lines that can matter are parsed; each is looked at once, so the work is linear.
        const bool saida = linha.find("\"ExitPlanMode\"") != std::string_view::npos;
        const bool resultado = chamada && linha.find("\"tool_result\"") != std::string_view::npos;
        const bool modo = linha.find("\"planFilePath\"") != std::string_view::npos;
        if (!saida && !resultado && !modo) continue;
        if (!profundidade_json_ate(linha, PROFUNDIDADE)) continue;
        const Json j = Json::parse(linha, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        const auto tipo = texto_de(membro(j, "type")).value_or("");
        if (tipo == "attachment") {
            const Json* a = membro(j, "attachment");
            if (a && texto_de(membro(*a, "type")) == "plan_mode")
                if (auto arquivo = texto_de(membro(*a, "planFilePath"))) r.arquivo = std::move(arquivo);
            continue;
        }
        const Json* bs = blocos(j);
        if (!bs) continue;
        for (const auto& b : *bs) {
            const auto tipo_do_bloco = texto_de(membro(b, "type"));
            if (tipo == "assistant" && tipo_do_bloco == "tool_use" && texto_de(membro(b, "name")) == "ExitPlanMode") {
                chamada = texto_de(membro(b, "id")).value_or("");
                const Json* entrada = membro(b, "input");
                plano = entrada ? texto_de(membro(*entrada, "plan")) : std::nullopt;
            } else if (tipo == "user" && tipo_do_bloco == "tool_result" && chamada &&
                       texto_de(membro(b, "tool_use_id")) == *chamada) {
                // That call was answered: it is not the one asking now.
                chamada.reset();
                plano.reset();
            }
        }
    }
    r.chamada = chamada.has_value();
    if (plano && !plano->empty()) r.plano = std::move(plano);
    return r;
}

std::optional<PlanoAchado> plano_da_conversa(const std::string& transcricao, const fs::path& pasta,
                                             std::chrono::milliseconds paciencia) {
    // The folder resolved the way each file is, so that the two compare alike on every system.
    auto aberta = ArquivoAberto::abrir(pasta);
    const auto resolvida = aberta && aberta->pasta() ? aberta->real() : std::nullopt;
    if (!resolvida) return std::nullopt;
    const fs::path& raiz = *resolvida;
    const auto prazo = std::chrono::steady_clock::now() + paciencia;
    std::optional<uint64_t> visto;
    for (;;) {
        auto lido = ler_dentro(transcricao, raiz, CAUDA_DA_CONVERSA, visto);
        // Not a transcript this program may read: no use waiting.
        if (!lido) return std::nullopt;
        if (!lido->igual) {
            visto = lido->tamanho;
            auto fim = ler_fim_da_conversa(lido->bytes, lido->inteira);
            if (fim.plano) return PlanoAchado{std::move(*fim.plano), "conversa"};
            if (fim.chamada) {
                // The call came without a plan: the plan file the conversation names, if any.
                if (!fim.arquivo) return std::nullopt;
                auto arquivo = ler_dentro(*fim.arquivo, raiz, LIMITE_DO_ARQUIVO_DE_PLANO);
                if (!arquivo || !arquivo->inteira || !utf8_valido(arquivo->bytes) || arquivo->bytes.empty()) return std::nullopt;
                return PlanoAchado{std::move(arquivo->bytes), "arquivo"};
            }
        }
        if (std::chrono::steady_clock::now() + ENTRE_LEITURAS > prazo) return std::nullopt;
        std::this_thread::sleep_for(ENTRE_LEITURAS);
    }
}

}  // namespace nimbra::claude
