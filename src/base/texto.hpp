// UTF-8, checked one way everywhere: strict (no overlong forms, no surrogates, nothing past
// U+10FFFF). Free of the rest of the program, so the bridge's fuzzer builds it on its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbra {

bool utf8_valido(std::string_view bytes);

// A path from UTF-8 text (a hook's JSON, a page's command) and back, alike on every system:
// narrow text would otherwise be read in Windows's ANSI code page, naming other files.
std::filesystem::path caminho_de_utf8(std::string_view texto);
std::string utf8_do_caminho(const std::filesystem::path& caminho);

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_com_substituicao(std::string_view bytes);

// The first `n` Unicode scalar values of valid UTF-8.
std::string cortar_utf8(const std::string& texto, size_t n);

// Any bytes as valid UTF-8 of at most `n` scalar values (n >= 1), the last one "…" when it was cut.
std::string limitar_utf8(std::string_view bytes, size_t n);

// The number of Unicode scalar values in valid UTF-8.
size_t contar_utf8(std::string_view texto);

// ASCII letters in lower case, every other byte as it is: for names that protocols and file
// systems compare without case (headers, extensions, application ids).
std::string minusculas_ascii(std::string_view texto);

// Whether JSON text nests arrays and objects at most `maximo` levels deep (brackets inside
// strings do not count). Reading, copying and writing JSON recurse once per level: text nested
// deeper is refused before it is parsed, or it would overflow a thread's stack.
bool profundidade_json_ate(std::string_view texto, size_t maximo);

}  // namespace nimbra
