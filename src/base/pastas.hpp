// Where the program keeps its files in the user's account, as each system expects them: the XDG
// folders on Linux (pastas_posix.cpp), the known folders on Windows (pastas_windows.cpp). Desktop
// layers answer `Ambiente::pasta_config` and its kin with these.
#pragma once

#include <filesystem>
#include <optional>

#include "base/tipos.hpp"

namespace nimbra {

// An environment variable naming a folder; none when unset or empty. Windows is asked for the
// wide value, so that a user name outside the system's code page ("João") survives.
std::optional<std::filesystem::path> variavel_de_caminho(const char* nome);

// The user's own folder: $HOME (or the password database) on Linux, %USERPROFILE% on Windows.
Resultado<std::filesystem::path> pasta_pessoal();

#ifndef _WIN32
// An XDG base folder: the variable's value when it is an absolute path (a relative one is
// invalid and ignored), otherwise `padrao` under the user's own folder.
Resultado<std::filesystem::path> pasta_xdg(const char* variavel, const char* padrao);
#endif

// $XDG_CONFIG_HOME/<id> on Linux; %APPDATA%\<id> on Windows.
Resultado<std::filesystem::path> pasta_de_configuracao();
// $XDG_DATA_HOME/<id>/logs on Linux; %LOCALAPPDATA%\<id>\logs on Windows.
Resultado<std::filesystem::path> pasta_de_logs();
// $XDG_DATA_HOME/<id>/webview on Linux; %LOCALAPPDATA%\<id>\webview on Windows.
Resultado<std::filesystem::path> pasta_de_dados_web();

}  // namespace nimbra
