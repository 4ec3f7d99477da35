/*
 * Checks, repairs, cuts and counts UTF-8 text, and measures JSON nesting without parsing it.
 * Validation and replacement both step through the bytes with one decoder, so they agree on what
 * is valid and where the next sequence starts. Cutting and counting only look for bytes that start
 * a scalar value, so they need valid input; the limiting function repairs its text before using
 * them.
 */
#include "base/texto.hpp"

namespace nimbra {

namespace {

constexpr std::string_view SUBSTITUTO = "\xEF\xBF\xBD";

bool continuacao(unsigned char c, unsigned char min = 0x80, unsigned char max = 0xBF) {
    return c >= min && c <= max;
}

// The sequence starting at `i`: its length and whether it is valid. An invalid one spans its
// maximal invalid subpart, which is what one replacement character stands for.
struct Sequencia {
    size_t tamanho;
    bool valida;
};

Sequencia sequencia(std::string_view b, size_t i) {
    const auto c = static_cast<unsigned char>(b[i]);
    size_t precisa = 0;
    unsigned char min = 0x80, max = 0xBF;  // range allowed for the first continuation byte
    if (c < 0x80) {
        return {1, true};
    } else if (c >= 0xC2 && c <= 0xDF) {
        precisa = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        precisa = 2;
        // The narrowed first continuation byte shuts out overlong forms (E0, F0), surrogates (ED)
        // and values past U+10FFFF (F4).
        if (c == 0xE0) min = 0xA0;
        if (c == 0xED) max = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        precisa = 3;
        if (c == 0xF0) min = 0x90;
        if (c == 0xF4) max = 0x8F;
    } else {
        return {1, false};
    }
    size_t k = 1;
    for (; k <= precisa && i + k < b.size(); ++k) {
        const auto d = static_cast<unsigned char>(b[i + k]);
        if (!(k == 1 ? continuacao(d, min, max) : continuacao(d))) break;
    }
    // The byte that broke the sequence is not consumed: E2 82 41 gives length 2, invalid, and 41
    // is then read afresh. The length is at least 1, so callers' loops always advance.
    return {k, k == precisa + 1};
}

}  // namespace

bool utf8_valido(std::string_view b) {
    for (size_t i = 0; i < b.size();) {
        const auto s = sequencia(b, i);
        if (!s.valida) return false;
        i += s.tamanho;
    }
    return true;
}

std::string utf8_com_substituicao(std::string_view b) {
    std::string r;
    r.reserve(b.size());
    for (size_t i = 0; i < b.size();) {
        const auto s = sequencia(b, i);
        r.append(s.valida ? b.substr(i, s.tamanho) : SUBSTITUTO);
        i += s.tamanho;
    }
    return r;
}

std::string cortar_utf8(const std::string& s, size_t n) {
    size_t vistos = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Cuts where value n + 1 starts, never inside one: "aéb" with n = 2 stops at byte 3,
        // before the b.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && vistos++ == n) return s.substr(0, i);
    }
    return s;
}

std::string limitar_utf8(std::string_view bytes, size_t n) {
    // Only the head is looked at: four bytes per scalar value at most.
    const std::string_view cabeca = bytes.substr(0, 4 * (n + 1));
    std::string texto = utf8_valido(cabeca) ? std::string(cabeca) : utf8_com_substituicao(cabeca);
    // A shortened head holds at least n + 1 values, so a sequence split at its end falls beyond
    // what the cut below keeps.
    if (cabeca.size() == bytes.size() && contar_utf8(texto) <= n) return texto;
    return cortar_utf8(texto, n - 1) + "\u2026";
}

size_t contar_utf8(std::string_view texto) {
    size_t n = 0;
    for (char c : texto)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool profundidade_json_ate(std::string_view texto, size_t maximo) {
    size_t nivel = 0;
    bool em_texto = false, escape = false;
    for (char c : texto) {
        if (em_texto) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                em_texto = false;
        } else if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 1, "[[" fails at the second bracket. Unmatched closers are ignored
            // at level zero, so the unsigned count cannot wrap.
            if (++nivel > maximo) return false;
        } else if ((c == ']' || c == '}') && nivel > 0) {
            --nivel;
        }
    }
    return true;
}

std::filesystem::path caminho_de_utf8(std::string_view texto) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(texto.data()), texto.size()));
}

std::string utf8_do_caminho(const std::filesystem::path& caminho) {
    const std::u8string u = caminho.u8string();
    return std::string(u.begin(), u.end());
}

std::string minusculas_ascii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace nimbra
