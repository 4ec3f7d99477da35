/*
 * Finds the per-user folders by falling back step by step: the XDG variable, then $HOME, then the
 * password database. Each of these steps takes only an absolute path, and a failure of the last
 * one travels up unchanged. No folder is created here.
 */
#include "base/pastas.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nimbra {

namespace fs = std::filesystem;

std::optional<fs::path> variavel_de_caminho(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v || !*v) return std::nullopt;
    return fs::path(v);
}

Resultado<fs::path> pasta_pessoal() {
    const char* h = std::getenv("HOME");
    if (h && *h == '/') return fs::path(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return fs::path(pw->pw_dir);
    return erro("não foi possível achar a pasta pessoal do usuário");
}

Resultado<fs::path> pasta_xdg(const char* variavel, const char* padrao) {
    if (const char* v = std::getenv(variavel); v && *v == '/') return fs::path(v);
    auto casa = pasta_pessoal();
    if (!casa) return casa;
    // With the variable unset or relative, a home of /home/u and a `padrao` of .config give
    // /home/u/.config.
    return *casa / padrao;
}

Resultado<fs::path> pasta_de_configuracao() {
    auto b = pasta_xdg("XDG_CONFIG_HOME", ".config");
    if (!b) return b;
    return *b / IDENTIFICADOR;
}

Resultado<fs::path> pasta_de_logs() {
    auto b = pasta_xdg("XDG_DATA_HOME", ".local/share");
    if (!b) return b;
    return *b / IDENTIFICADOR / "logs";
}

Resultado<fs::path> pasta_de_dados_web() {
    auto b = pasta_xdg("XDG_DATA_HOME", ".local/share");
    if (!b) return b;
    return *b / IDENTIFICADOR / "webview";
}

}  // namespace nimbra
