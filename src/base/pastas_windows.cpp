/*
 * Finds the per-user folders by asking the shell first and the environment second, except for the
 * user's own folder, where the variable comes first. The public functions only append the
 * program's identifier and a subfolder to what pasta_conhecida returns, or pass its error on. No
 * folder is created here.
 */
#include "base/pastas.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace nimbra {

namespace fs = std::filesystem;

namespace {

// The known folder as the shell says; its variable (APPDATA and kin) only when the shell cannot
// answer, and then only an absolute one, as with the XDG variables.
Resultado<fs::path> pasta_conhecida(REFKNOWNFOLDERID id, const wchar_t* variavel) {
    wchar_t* caminho = nullptr;
    if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &caminho) == S_OK && caminho && *caminho) {
        // The path takes its own copy, so the shell's buffer can be freed before returning; the
        // failure path frees it too.
        fs::path p(caminho);
        ::CoTaskMemFree(caminho);
        return p;
    }
    ::CoTaskMemFree(caminho);
    if (const wchar_t* v = ::_wgetenv(variavel); v && fs::path(v).is_absolute()) return fs::path(v);
    return erro("não foi possível achar a pasta " + fs::path(variavel).string() + " do usuário");
}

}  // namespace

std::optional<fs::path> variavel_de_caminho(const char* nome) {
    // Widened one char at a time, which is right only for ASCII variable names.
    const std::wstring largo(nome, nome + std::char_traits<char>::length(nome));
    const wchar_t* v = ::_wgetenv(largo.c_str());
    if (!v || !*v) return std::nullopt;
    return fs::path(v);
}

Resultado<fs::path> pasta_pessoal() {
    if (const wchar_t* v = ::_wgetenv(L"USERPROFILE"); v && fs::path(v).is_absolute()) return fs::path(v);
    return pasta_conhecida(FOLDERID_Profile, L"USERPROFILE");
}

Resultado<fs::path> pasta_de_configuracao() {
    auto b = pasta_conhecida(FOLDERID_RoamingAppData, L"APPDATA");
    if (!b) return b;
    return *b / IDENTIFICADOR;
}

Resultado<fs::path> pasta_de_logs() {
    auto b = pasta_conhecida(FOLDERID_LocalAppData, L"LOCALAPPDATA");
    if (!b) return b;
    return *b / IDENTIFICADOR / "logs";
}

Resultado<fs::path> pasta_de_dados_web() {
    auto b = pasta_conhecida(FOLDERID_LocalAppData, L"LOCALAPPDATA");
    if (!b) return b;
    return *b / IDENTIFICADOR / "webview";
}

}  // namespace nimbra
