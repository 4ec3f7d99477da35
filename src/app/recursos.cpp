/*
 * Finds an embedded page file by its exact name and pairs its data with a MIME type chosen from
 * the extension.
 */
#include "app/recursos.hpp"

namespace nimbra {

namespace {
std::string tipo_de(std::string_view nome) {
    const auto termina = [&](std::string_view fim) { return nome.ends_with(fim); };
    if (termina(".html")) return "text/html; charset=utf-8";
    if (termina(".js")) return "text/javascript; charset=utf-8";
    if (termina(".css")) return "text/css; charset=utf-8";
    if (termina(".woff2")) return "font/woff2";
    if (termina(".svg")) return "image/svg+xml";
    if (termina(".png")) return "image/png";
    // The endings are case-sensitive, so "A.PNG" lands here too.
    return "application/octet-stream";
}
}  // namespace

std::optional<plataforma::Arquivo> achar_recurso(std::string_view caminho) {
    // Names must match in full: "/index.html" does not find "index.html".
    for (const auto& r : todos_os_recursos())
        if (r.nome == caminho) return plataforma::Arquivo{r.dados, tipo_de(r.nome)};
    return std::nullopt;
}

}  // namespace nimbra
