#pragma once

#include <string>

#include "base/app.hpp"

namespace nimbra::webp {

// The native half of turning a dropped image into a WebP file next to it.
Resultado<std::string> ler_imagem(App& app, const std::string& caminho);
Resultado<Json> salvar_webp(App& app, const std::string& bytes, const std::string& origem);
void abrir_pasta(App& app, const std::string& caminho);

}  // namespace nimbra::webp
