// The vocabulary every module speaks: JSON values, results that carry a Portuguese error text,
// and the program's identity. Includes nothing of the program.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace nimbra {

using Json = nlohmann::ordered_json;

template <typename T = void>
using Resultado = std::expected<T, std::string>;

inline std::unexpected<std::string> erro(std::string texto) {
    return std::unexpected<std::string>(std::move(texto));
}

// Compact JSON text that never throws: text that is not valid UTF-8 (a path, a peer's bytes) is
// written with replacement characters instead.
inline std::string json_compacto(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline constexpr const char* NOME = "Nimbra ZORVANE";
inline constexpr const char* VERSAO = "0.1.0";
// Names the program's folders, lock, socket and autostart entry on every desktop.
inline constexpr const char* IDENTIFICADOR = "com.zorvane.nimbra";
inline constexpr const char* ROTULO_ILHA = "nimbra";
inline constexpr const char* ROTULO_WIDGET = "widget";
inline constexpr const char* PAGINA_DO_PROJETO = "https://nimbra.zorvane.com.br";
// The bridge's fixed loopback port: the hooks written into Claude Code's settings point at it.
inline constexpr uint16_t PORTA_DA_PONTE = 47653;
// The most pixels a dropped image may have: a few megabytes of PNG can describe gigabytes of them.
inline constexpr uint64_t LIMITE_DE_PIXELS = 100000000;

}  // namespace nimbra
