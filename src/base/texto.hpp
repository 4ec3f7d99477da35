// UTF-8, checked one way everywhere: strict (no overlong forms, no surrogates, nothing past
// U+10FFFF). Free of the rest of the program, so the bridge's fuzzer builds it on its own.
#pragma once

#include <string>
#include <string_view>

namespace nimbra {

bool utf8_valido(std::string_view bytes);

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_com_substituicao(std::string_view bytes);

// The first `n` Unicode scalar values of valid UTF-8.
std::string cortar_utf8(const std::string& texto, size_t n);

}  // namespace nimbra
