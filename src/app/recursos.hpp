// The page files, embedded into the executable at build time.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "plataforma/plataforma.hpp"

namespace nimbra {

struct Recurso {
    std::string_view nome;  // "index.html", "assets/nimbra.js", …
    std::string_view dados;
};

std::span<const Recurso> todos_os_recursos();

// The file at `caminho` (no leading slash) with its MIME type, or none.
std::optional<plataforma::Arquivo> achar_recurso(std::string_view caminho);

}  // namespace nimbra
