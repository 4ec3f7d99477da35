// A hook body read once into JSON, its texts longer than a page can show cut while reading.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/tipos.hpp"

namespace nimbra::ponte {

// Texts cut while reading: JSON Pointer into the body -> length before the cut (Unicode scalar
// values).
using Cortados = std::map<std::string, size_t>;

// The body as JSON, or none when it is not JSON or nests deeper than `profundidade`. A text value
// longer than `limite` keeps `limite` + 1 scalar values, so whoever reads it still sees it is too
// long, and its length is noted in `cortados`; it is cut before it is parsed, so a text of
// megabytes is never copied or walked again. Keys are kept whole. An object key given twice keeps
// its first place and its last value. Linear in the body's size, however the body is made.
std::optional<Json> ler_corpo_json(std::string_view corpo, size_t limite, size_t profundidade, Cortados& cortados);

}  // namespace nimbra::ponte
