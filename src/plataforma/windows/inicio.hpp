// The Windows desktop layer's start-with-Windows facility: a value under the user's Run key that
// names the executable, without arguments.
#pragma once

#include <filesystem>
#include <string>

#include "base/tipos.hpp"

namespace nimbra::plataforma::windows {

// HKEY_CURRENT_USER\<CHAVE_INICIO>, value <VALOR_INICIO>.
inline constexpr wchar_t CHAVE_INICIO[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t VALOR_INICIO[] = L"Nimbra ZORVANE";

// The command line registered for `executavel`: the path in quotes, so that a folder with spaces
// ("Program Files") is not read as a program and its arguments.
std::wstring linha_de_inicio(const std::filesystem::path& executavel);

Resultado<> ligar_inicio(const std::filesystem::path& executavel);
Resultado<> desligar_inicio();  // no value there is no error
Resultado<bool> inicio_ligado();

// The running program's own file.
Resultado<std::filesystem::path> executavel_atual();

}  // namespace nimbra::plataforma::windows
