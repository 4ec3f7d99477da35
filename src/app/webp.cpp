/*
 * Answers image reads and WebP saves with one fixed error, and does nothing when asked to open a
 * folder.
 */
#include "app/webp.hpp"

namespace nimbra::webp {

namespace {
constexpr const char* INDISPONIVEL = "a conversão para WebP ainda não está disponível nesta versão";
}

Resultado<std::string> ler_imagem(App&, const std::string&) { return erro(INDISPONIVEL); }
Resultado<Json> salvar_webp(App&, const std::string&, const std::string&) { return erro(INDISPONIVEL); }
void abrir_pasta(App&, const std::string&) {}

}  // namespace nimbra::webp
