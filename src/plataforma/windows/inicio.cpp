/*
 * Keeps one per-user registry value that holds the quoted path of an executable, and finds the
 * running program's own path. Nothing is cached: setting, deleting and querying each go straight
 * to the registry, so a change made elsewhere shows at the next query. Registry failures return as
 * errors carrying the system's code.
 */
#include "plataforma/windows/inicio.hpp"

#include <windows.h>

#include <string>

namespace nimbra::plataforma::windows {

namespace fs = std::filesystem;

namespace {

std::string falha(const char* o_que, LSTATUS codigo) {
    return std::string(o_que) + " (erro " + std::to_string(static_cast<long>(codigo)) + " do registro)";
}

}  // namespace

std::wstring linha_de_inicio(const fs::path& executavel) { return L"\"" + executavel.wstring() + L"\""; }

Resultado<> ligar_inicio(const fs::path& executavel) {
    if (!executavel.is_absolute()) return erro("o caminho do executável não é absoluto");
    const std::wstring linha = linha_de_inicio(executavel);
    // The size is in bytes and includes the terminator: C:\a.exe is 10 characters once quoted, so
    // 22 bytes.
    const LSTATUS r = ::RegSetKeyValueW(HKEY_CURRENT_USER, CHAVE_INICIO, VALOR_INICIO, REG_SZ, linha.c_str(),
                                        static_cast<DWORD>((linha.size() + 1) * sizeof(wchar_t)));
    if (r != ERROR_SUCCESS) return erro(falha("não foi possível gravar a entrada de início", r));
    return {};
}

Resultado<> desligar_inicio() {
    const LSTATUS r = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, CHAVE_INICIO, VALOR_INICIO);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return erro(falha("não foi possível apagar a entrada de início", r));
    return {};
}

Resultado<bool> inicio_ligado() {
    DWORD tipo = 0, tamanho = 0;
    // With no data buffer the call reports only the value's type and size.
    const LSTATUS r = ::RegGetValueW(HKEY_CURRENT_USER, CHAVE_INICIO, VALOR_INICIO, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                                     RRF_NOEXPAND, &tipo, nullptr, &tamanho);
    if (r == ERROR_FILE_NOT_FOUND) return false;
    if (r != ERROR_SUCCESS) return erro(falha("não foi possível ler a entrada de início", r));
    return tamanho > sizeof(wchar_t);  // an empty command starts nothing
}

Resultado<fs::path> executavel_atual() {
    std::wstring caminho(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
        if (n == 0) return erro("não foi possível achar o executável");
        // A truncated path returns the full buffer size, so only a smaller count proves it whole.
        // The buffer doubles from 260 up to 33280 before giving up.
        if (n < caminho.size()) {
            caminho.resize(n);
            return fs::path(caminho);
        }
        if (caminho.size() >= 32768) return erro("não foi possível achar o executável");
        caminho.resize(caminho.size() * 2);
    }
}

}  // namespace nimbra::plataforma::windows
