/*
 * Serves images to the page and stores the WebP versions it sends back, beside their sources.
 * Reading and saving share one gate: the path is checked as text first, then the file is opened
 * and judged again by its real name, and the work goes on from that open file. Pixel dimensions
 * come from header bytes alone, without decoding, so an oversized picture is refused before its
 * bytes are returned. Failures travel back as user-facing messages in the result; no state is kept
 * between calls.
 */
#include "webp/webp.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/sistema.hpp"
#include "base/texto.hpp"

namespace nimbra::webp {

namespace fs = std::filesystem;

namespace {

constexpr const char* NAO_E_IMAGEM = "não é imagem";
constexpr const char* GRANDE_DEMAIS = "imagem grande demais (mais de 80 MB)";
constexpr const char* PIXELS_DEMAIS = "imagem grande demais (mais de 100 megapixels)";
constexpr const char* SEM_ORIGEM = "faltou o arquivo de origem";
constexpr const char* ORIGEM_INEXISTENTE = "a origem não é uma imagem que existe";
constexpr const char* SEM_BYTES = "faltaram os bytes da imagem";
constexpr const char* NAO_E_WEBP = "o conteúdo não é WebP";

// A path as the page gives it, taken only when it can mean one file: a NUL would cut it short
// at the system call (".../segredo\0.png" opens ".../segredo"), and a relative one would be
// read from wherever the program happens to run.
bool caminho_aceito(std::string_view caminho) {
    return caminho.find('\0') == std::string_view::npos && fs::path(caminho).is_absolute() && eh_imagem(caminho);
}

// The source opened, when it is a regular file that is an image also under its real name: a
// link called foto.png that leads to a key file is not an image.
std::expected<ArquivoAberto, int> abrir_origem(const fs::path& caminho) {
    // The error is an errno value when the system refused, or 0 when the file opened but is not an
    // acceptable image; `ler_imagem` relies on 0 to choose its own message.
    auto aberto = ArquivoAberto::abrir(caminho);
    if (!aberto) return aberto;
    if (aberto->pasta()) return std::unexpected(EISDIR);
    auto real = aberto->real();
    if (!aberto->comum() || !real || !eh_imagem(real->string())) return std::unexpected(0);
    return aberto;
}

// Tabs and printable ASCII only; an empty value passes here and is stopped later by the path
// check.
bool cabecalho_valido(std::string_view valor) {
    for (unsigned char c : valor)
        if (c != '\t' && (c < 32 || c > 126)) return false;
    return true;
}

int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parece_webp(std::string_view b) {
    return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// The first free name beside the source, created at once: another save choosing the same name
// at the same moment gets EEXIST and moves on, so no file is ever overwritten.
Resultado<fs::path> gravar_ao_lado(const fs::path& origem, std::string_view bytes) {
    const std::string nome = origem.filename().string();
    // Only the last extension goes: "foto.tar.png" gives "foto.tar". The caller's path check
    // already guarantees a dot in the name.
    const std::string base = nome.substr(0, nome.rfind('.'));
    const fs::path pasta = origem.parent_path();
    for (int n = 1; n <= ULTIMO_NUMERO; ++n) {
        // For "foto.png" the names tried are "foto.webp", "foto (2).webp", "foto (3).webp" and so
        // on.
        const fs::path destino = pasta / (n == 1 ? base + ".webp" : base + " (" + std::to_string(n) + ").webp");
        std::error_code ec;
        // `symlink_status` does not follow links, so a dangling link also counts as a taken name.
        if (fs::exists(fs::symlink_status(destino, ec))) continue;
        auto feito = criar_exclusivo(destino, bytes);
        if (feito) return destino;
        if (feito.error() != EEXIST) return erro(texto_do_sistema(feito.error()));
    }
    return erro("já existem WebP de " + base + " até o número " + std::to_string(ULTIMO_NUMERO));
}

// Big-endian read of `n` bytes; no bounds check here, so each caller must first make sure that `em
// + n` fits in `b`.
uint64_t be(std::string_view b, size_t em, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(b[em + i]);
    return v;
}

// Little-endian counterpart, with the same precondition: bytes 2C 01 give 0x012C, which is 300.
uint64_t le(std::string_view b, size_t em, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[em + i]);
    return v;
}

using Dimensoes = std::optional<std::pair<uint64_t, uint64_t>>;

// The first frame header (SOFn) after the markers before it; each marker's length says where
// the next one is.
Dimensoes dimensoes_jpeg(std::string_view b) {
    // Starts past the two-byte start-of-image marker that the caller has matched.
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (uint8_t(b[i]) != 0xFF) return std::nullopt;
        const uint8_t m = uint8_t(b[i + 1]);
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // TEM and the restart markers stand alone, with no length field to skip by.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        // C4, C8 and CC lie in the same range but are not frame headers (Huffman tables, a
        // reserved code, arithmetic conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > b.size()) return std::nullopt;
            // JPEG stores height before width, so the two reads are swapped to return width first.
            return std::pair{be(b, i + 7, 2), be(b, i + 5, 2)};
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves `i` by
        // 18. Even a length of 0 advances, so the loop ends.
        i += 2 + be(b, i + 2, 2);
    }
    return std::nullopt;
}

// The largest "ispe" (image spatial extents) property: a grid image lists its tiles' too.
Dimensoes dimensoes_avif(std::string_view b) {
    Dimensoes maior;
    // `i` is at the box type; four bytes of version and flags follow, then width at 8 and height
    // at 12.
    for (size_t i = b.find("ispe"); i != std::string_view::npos && i + 16 <= b.size(); i = b.find("ispe", i + 4)) {
        const uint64_t w = be(b, i + 8, 4), h = be(b, i + 12, 4);
        if (!maior || w * h > maior->first * maior->second) maior = std::pair{w, h};
    }
    return maior;
}

}  // namespace

Dimensoes dimensoes(std::string_view b) {
    const auto tem = [&](std::string_view p, size_t em = 0) { return b.size() >= em + p.size() && b.substr(em, p.size()) == p; };
    if (tem("\x89PNG\r\n\x1A\n") && tem("IHDR", 12) && b.size() >= 24) return std::pair{be(b, 16, 4), be(b, 20, 4)};
    if ((tem("GIF87a") || tem("GIF89a")) && b.size() >= 10) return std::pair{le(b, 6, 2), le(b, 8, 2)};
    if (tem("BM") && b.size() >= 26) {
        // A header size of 12 marks the old core header, whose dimensions are 16-bit.
        if (le(b, 14, 4) == 12) return std::pair{le(b, 18, 2), le(b, 20, 2)};
        const auto h = int32_t(uint32_t(le(b, 22, 4)));  // negative: stored top-down
        // Widened to 64 bits before `abs`, since the lowest 32-bit value has no positive 32-bit
        // counterpart.
        return std::pair{uint64_t(std::abs(int64_t(int32_t(uint32_t(le(b, 18, 4)))))), uint64_t(std::abs(int64_t(h)))};
    }
    if (tem("RIFF") && tem("WEBP", 8)) {
        // The low 14 bits are the size; the top two hold a scaling hint.
        if (tem("VP8 ", 12) && b.size() >= 30) return std::pair{le(b, 26, 2) & 0x3FFF, le(b, 28, 2) & 0x3FFF};
        if (tem("VP8L", 12) && b.size() >= 25) {
            const uint64_t v = le(b, 21, 4);
            // Both sizes are stored minus one in 14 bits each: a width of 800 is stored as 799.
            return std::pair{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
        }
        if (tem("VP8X", 12) && b.size() >= 30) return std::pair{le(b, 24, 3) + 1, le(b, 27, 3) + 1};
        return std::nullopt;
    }
    if (tem("\xFF\xD8")) return dimensoes_jpeg(b);
    // Only the first 1 MiB is searched, which bounds the scan on a large file.
    if (tem("ftyp", 4)) return dimensoes_avif(b.substr(0, 1 << 20));
    return std::nullopt;
}

bool eh_imagem(std::string_view caminho) {
    const auto barra = caminho.rfind('/');
    const std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
    const auto ponto = nome.rfind('.');
    // A leading dot alone is a hidden file's name, not an extension: ".png" is refused.
    if (ponto == std::string_view::npos || ponto == 0 || nome == "..") return false;
    const std::string ext = minusculas_ascii(nome.substr(ponto + 1));
    if (!utf8_valido(ext)) return false;
    for (const char* e : {"png", "jpg", "jpeg", "jfif", "bmp", "gif", "avif", "webp"})
        if (ext == e) return true;
    return false;
}

std::string decodificar_origem(std::string_view valor) {
    std::string bytes;
    bytes.reserve(valor.size());
    for (size_t i = 0; i < valor.size(); ++i) {
        // An incomplete or non-hexadecimal escape is kept literally: "%C3%A9" becomes "é", while
        // "%zz" and a trailing "%2" stay as they are.
        if (valor[i] == '%' && i + 2 < valor.size() && hexa(valor[i + 1]) >= 0 && hexa(valor[i + 2]) >= 0) {
            bytes += char(hexa(valor[i + 1]) * 16 + hexa(valor[i + 2]));
            i += 2;
        } else {
            bytes += valor[i];
        }
    }
    return utf8_com_substituicao(bytes);
}

Resultado<std::string> ler_imagem(const std::string& caminho) {
    if (!caminho_aceito(caminho)) return erro(NAO_E_IMAGEM);
    auto aberto = abrir_origem(caminho);
    if (!aberto) return erro(aberto.error() ? texto_do_sistema(aberto.error()) : NAO_E_IMAGEM);
    if (aberto->tamanho() > LIMITE_DE_ORIGEM) return erro(GRANDE_DEMAIS);
    auto bytes = aberto->ler(LIMITE_DE_ORIGEM);
    // The read carries the limit too, because the file may grow after its size was checked.
    if (!bytes) return erro(bytes.error() == EFBIG ? GRANDE_DEMAIS : texto_do_sistema(bytes.error()));
    // An image whose dimensions cannot be found is let through. The product cannot overflow, as no
    // format here yields more than 32 bits per side.
    if (const auto d = dimensoes(*bytes); d && d->first * d->second > LIMITE_DE_PIXELS) return erro(PIXELS_DEMAIS);
    return std::move(*bytes);
}

Resultado<Json> salvar_webp(const std::string& corpo, const std::optional<std::string>& origem, bool bruto) {
    if (!origem || !cabecalho_valido(*origem)) return erro(SEM_ORIGEM);
    const std::string caminho = decodificar_origem(*origem);
    if (!caminho_aceito(caminho)) return erro(ORIGEM_INEXISTENTE);
    // The source must still open as an image at saving time, although its content is not read:
    // only its size is reported and its path names the result.
    auto aberto = abrir_origem(caminho);
    if (!aberto) return erro(ORIGEM_INEXISTENTE);
    if (!bruto) return erro(SEM_BYTES);
    if (!parece_webp(corpo)) return erro(NAO_E_WEBP);
    const uint64_t antes = aberto->tamanho();

    auto destino = gravar_ao_lado(caminho, corpo);
    if (!destino) return erro(destino.error());
    Json r;
    r["caminho"] = destino->string();
    r["antes"] = antes;
    r["depois"] = uint64_t(corpo.size());
    return r;
}

void abrir_pasta(App& app, const std::string& caminho) {
    if (caminho.find('\0') != std::string::npos) return;
    std::error_code ec;
    // `status` follows links, so a link whose target is gone opens nothing.
    if (!fs::exists(fs::status(caminho, ec))) return;
    (void)app.plataforma.mostrar_no_gerenciador(caminho);
}

}  // namespace nimbra::webp
