// The native half of turning a dropped image into a WebP file next to it: the page decodes and
// encodes, the core reads the source and writes the result. The core holds no image codec.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"

namespace nimbra::webp {

// Larger sources are refused before they are read.
inline constexpr uint64_t LIMITE_DE_ORIGEM = 83886080;
// "foto.webp", then "foto (2).webp" up to this number.
inline constexpr int ULTIMO_NUMERO = 9999;

// Whether the file name's extension is one of the image kinds a source may have.
bool eh_imagem(std::string_view caminho);

// The `origem` header back to the path it encodes: "%" and two hexadecimal digits give a byte,
// anything else is copied; invalid UTF-8 becomes U+FFFD.
std::string decodificar_origem(std::string_view valor);

// Width and height as the image's header gives them (PNG, JPEG, GIF, BMP, WebP, AVIF); none when
// the header cannot be read.
std::optional<std::pair<uint64_t, uint64_t>> dimensoes(std::string_view bytes);

// The bytes of an image file, for the page to decode; refused when its header says it has more
// than LIMITE_DE_PIXELS pixels.
Resultado<std::string> ler_imagem(const std::string& caminho);

// Writes `corpo` (WebP bytes) as a new file next to the source named by the header `origem`
// and answers {caminho, antes, depois}. `bruto` says whether the body came as raw bytes.
Resultado<Json> salvar_webp(const std::string& corpo, const std::optional<std::string>& origem, bool bruto);

// Shows the file in the file manager, when it exists.
void abrir_pasta(App& app, const std::string& caminho);

}  // namespace nimbra::webp
