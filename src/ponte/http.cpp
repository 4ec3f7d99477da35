/*
 * Pulls bytes through the caller's `Ler` until the empty line that ends the head, parses the head
 * into a `Requisicao`, then reads the body by chunks or by declared length. `ler_cabeca` must run
 * before `ler_corpo`: the read that finds the empty line may also bring body bytes, which pass
 * from one to the other in `bruto`. Text is made valid UTF-8 before it is split or trimmed,
 * because the helpers below walk it by code point.
 */
#include "ponte/http.hpp"

#include "base/texto.hpp"

#include <vector>

namespace nimbra::ponte {

namespace {

constexpr std::string_view FIM_DA_CABECA = "\r\n\r\n";
// One code point of valid UTF-8 at `i`: its value and its length in bytes.
std::pair<char32_t, size_t> ponto(std::string_view s, size_t i) {
    // The lead byte gives the length. A sequence cut off by the end of `s` gives U+FFFD with
    // length 1, so callers advance and never read past the end.
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (c < 0x80) return {c, 1};
    if (c < 0xE0 && i + 1 < s.size()) return {((c & 0x1F) << 6) | cont(1), 2};
    if (c < 0xF0 && i + 2 < s.size()) return {((c & 0x0F) << 12) | (cont(1) << 6) | cont(2), 3};
    if (i + 3 < s.size()) return {((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
    return {0xFFFD, 1};
}

bool espaco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The first two tokens separated by runs of Unicode white space.
std::pair<std::string, std::string> dois_tokens(std::string_view linha) {
    std::vector<std::string> tokens;
    std::string atual;
    for (size_t i = 0; i < linha.size() && tokens.size() < 2;) {
        auto [c, n] = ponto(linha, i);
        if (espaco(c)) {
            if (!atual.empty()) tokens.push_back(std::move(atual));
            atual.clear();
        } else {
            // Whole code points are copied, so a multi-byte character is never split. "POST /x
            // HTTP/1.1" gives "POST" and "/x"; the loop stops before the version.
            atual.append(linha.substr(i, n));
        }
        i += n;
    }
    if (!atual.empty() && tokens.size() < 2) tokens.push_back(std::move(atual));
    // A line with fewer than two tokens gives empty strings for the missing ones.
    tokens.resize(2);
    return {std::move(tokens[0]), std::move(tokens[1])};
}

bool igual_sem_caixa(std::string_view a, std::string_view b) {
    return a.size() == b.size() && minusculas_ascii(a) == minusculas_ascii(b);
}

int valor_hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint64_t> ler_numero(std::string_view texto, unsigned base) {
    if (!texto.empty() && texto.front() == '+') texto.remove_prefix(1);
    if (texto.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : texto) {
        const int d = valor_hexa(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        // Tested before multiplying, since the product would wrap. In base 10 with v =
        // 1844674407370955161, a digit 5 still fits (the 64-bit maximum) and a 6 is refused.
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return std::nullopt;
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

}  // namespace

// The result is a view into `s` and must not outlive it. The end is found by walking forward and
// remembering where the last non-space ended; text that is all white space gives an empty view.
std::string_view aparar(std::string_view s) {
    size_t inicio = 0;
    while (inicio < s.size()) {
        auto [c, n] = ponto(s, inicio);
        if (!espaco(c)) break;
        inicio += n;
    }
    size_t fim = inicio;
    for (size_t i = inicio; i < s.size();) {
        auto [c, n] = ponto(s, i);
        i += n;
        if (!espaco(c)) fim = i;
    }
    return s.substr(inicio, fim - inicio);
}

std::optional<uint64_t> ler_decimal(std::string_view texto) { return ler_numero(texto, 10); }
std::optional<uint64_t> ler_hexadecimal(std::string_view texto) { return ler_numero(texto, 16); }

Requisicao analisar_cabeca(std::string_view bytes) {
    const std::string texto = utf8_com_substituicao(bytes);
    const std::string_view cabeca = texto;
    Requisicao req;
    size_t inicio = 0;
    bool primeira = true;
    // `<=` lets an empty head run once, leaving method and route empty. After the last line
    // `inicio` is past the end, which stops the loop.
    while (inicio <= cabeca.size()) {
        size_t fim = cabeca.find("\r\n", inicio);
        if (fim == std::string_view::npos) fim = cabeca.size();
        const auto linha = cabeca.substr(inicio, fim - inicio);
        if (primeira) {
            std::tie(req.metodo, req.rota) = dois_tokens(linha);
            primeira = false;
        } else if (auto dois_pontos = linha.find(':'); dois_pontos != std::string_view::npos) {
            // Split at the first colon only, so "Host: a:1" is stored as "host" with "a:1". Lines
            // without a colon are skipped.
            req.cabecalhos[minusculas_ascii(aparar(linha.substr(0, dois_pontos)))] =
                std::string(aparar(linha.substr(dois_pontos + 1)));
        }
        inicio = fim + 2;
    }
    return req;
}

// With "4\r\nWiki\r\n0\r\n", the first size line ends at 1, the data starts at 3, and the next
// size line at 3 + 4 + 2 = 9, where the 0 ends the body. `bruto` must keep its earlier bytes
// between calls, because the saved positions are offsets into it.
bool DecodificadorChunks::avancar(std::string_view bruto) {
    for (;;) {
        if (invalido_) return false;
        if (!pendente_) {
            const size_t fim_da_linha = bruto.find("\r\n", busca_);
            if (fim_da_linha == std::string_view::npos) {
                // The CR may already be here with its LF still to come.
                busca_ = bruto.size() > posicao_ ? bruto.size() - 1 : posicao_;
                return false;
            }
            auto linha = bruto.substr(posicao_, fim_da_linha - posicao_);
            if (auto ponto_e_virgula = linha.find(';'); ponto_e_virgula != std::string_view::npos)
                linha = linha.substr(0, ponto_e_virgula);
            // Decoded first so that trimming sees code points; a byte that is not valid UTF-8
            // becomes U+FFFD and fails as a digit.
            const auto tamanho = ler_hexadecimal(aparar(utf8_com_substituicao(linha)));
            if (!tamanho) {
                // A finished line never changes: it stays invalid however much more arrives.
                invalido_ = true;
                return false;
            }
            // Returns without waiting for anything after the zero size line.
            if (*tamanho == 0) return true;
            pendente_ = *tamanho;
            dados_ = fim_da_linha + 2;
        }
        const size_t disponivel = bruto.size() - dados_;
        // The 2 is the line end after the data. It is subtracted from what has arrived, not added
        // to the size, because a size near the 64-bit maximum would wrap.
        if (disponivel < 2 || *pendente_ > disponivel - 2) return false;
        const auto n = static_cast<size_t>(*pendente_);
        corpo_.append(bruto.substr(dados_, n));
        posicao_ = busca_ = dados_ + n + 2;
        pendente_.reset();
    }
}

namespace {

// Reads once more onto the end of `destino`.
bool ler_mais(const Ler& ler, std::string& destino) {
    char pedaco[TAMANHO_DA_LEITURA];
    const long n = ler(pedaco, sizeof pedaco);
    // End of stream, error and time-out all stop the read alike, leaving `destino` as it was.
    if (n <= 0) return false;
    destino.append(pedaco, static_cast<size_t>(n));
    return true;
}

// Stricter than `ler_decimal`, which would accept "+5".
bool so_digitos(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<Requisicao> ler_cabeca(const Ler& ler, std::string& bruto) {
    std::string buffer;
    buffer.reserve(BUFFER_INICIAL);
    size_t fim_da_cabeca = std::string::npos;
    for (;;) {
        const size_t antes = buffer.size();
        if (!ler_mais(ler, buffer)) return std::nullopt;
        // The four-byte mark may straddle two reads, so the search steps back three bytes: with
        // 100 bytes held before, it resumes at 97.
        fim_da_cabeca = buffer.find(FIM_DA_CABECA, antes >= 3 ? antes - 3 : 0);
        if (fim_da_cabeca != std::string::npos) break;
        // The empty line can no longer end inside the limit.
        if (buffer.size() >= LIMITE_DA_CABECA) return std::nullopt;
    }
    // The last read can overshoot the limit and find the mark beyond it.
    if (fim_da_cabeca + FIM_DA_CABECA.size() > LIMITE_DA_CABECA) return std::nullopt;
    Requisicao req = analisar_cabeca(std::string_view(buffer).substr(0, fim_da_cabeca));
    bruto = buffer.substr(fim_da_cabeca + FIM_DA_CABECA.size());
    return req;
}

bool ler_corpo(Requisicao& req, std::string bruto, const Ler& ler) {
    // Chunked framing takes precedence: a Content-Length sent beside it is not looked at.
    if (auto te = req.cabecalhos.find("transfer-encoding");
        te != req.cabecalhos.end() && igual_sem_caixa(te->second, "chunked")) {
        DecodificadorChunks chunks;
        while (!chunks.avancar(bruto)) {
            // The limit counts raw bytes, size lines included. It also ends the loop after a bad
            // size line, when `avancar` keeps answering false.
            if (bruto.size() > LIMITE_DO_CORPO) return false;
            if (!ler_mais(ler, bruto)) return false;
        }
        req.corpo = chunks.tirar_corpo();
        return true;
    }

    uint64_t tamanho = 0;
    if (auto cl = req.cabecalhos.find("content-length"); cl != req.cabecalhos.end()) {
        // Read as 0, a length that is not plain digits would have the bytes that follow it
        // taken for the next request or ignored: refused instead.
        const auto valor = so_digitos(cl->second) ? ler_decimal(cl->second) : std::nullopt;
        if (!valor) {
            // True with `invalida` set and an empty body, so the caller must check the flag. "5x"
            // ends here, while 5000000 is well formed but over the limit and returns false below.
            req.invalida = true;
            return true;
        }
        tamanho = *valor;
    }
    // Must come before the reserve, so that a huge declared length allocates nothing.
    if (tamanho > LIMITE_DO_CORPO) return false;
    bruto.reserve(static_cast<size_t>(tamanho));  // one allocation, not a copy at each doubling
    while (bruto.size() < tamanho)
        if (!ler_mais(ler, bruto)) return false;
    // Drops bytes that arrived past the declared length; with no Content-Length the body is empty.
    bruto.resize(static_cast<size_t>(tamanho));
    req.corpo = std::move(bruto);
    return true;
}

std::optional<Requisicao> ler_requisicao(const Ler& ler) {
    std::string bruto;
    auto req = ler_cabeca(ler, bruto);
    if (!req || !ler_corpo(*req, std::move(bruto), ler)) return std::nullopt;
    return req;
}

}  // namespace nimbra::ponte
