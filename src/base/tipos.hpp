// The vocabulary every module speaks: JSON values, results that carry a Portuguese error text,
// and the program's identity. Includes nothing of the program.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// The bridge's loopback port: the hooks written into Claude Code's settings point at it.
inline constexpr uint16_t PORTA_DA_PONTE = 47653;
// Names another port (1 to 65535) for the bridge, its hooks and its relay alike: end-to-end test
// sessions side by side each get one of their own. Every process involved must see it.
inline constexpr const char* VARIAVEL_DA_PORTA = "NIMBRA_PORTA";

// The port in use: the variable's when it holds a valid one, otherwise the fixed one.
inline uint16_t porta_da_ponte() {
    const char* v = std::getenv(VARIAVEL_DA_PORTA);
    if (!v || !*v) return PORTA_DA_PONTE;
    unsigned porta = 0;
    const char* fim = v + std::strlen(v);
    const auto [resto, falha] = std::from_chars(v, fim, porta);
    if (falha != std::errc{} || resto != fim || porta == 0 || porta > 65535) return PORTA_DA_PONTE;
    return static_cast<uint16_t>(porta);
}
// The most pixels a dropped image may have: a few megabytes of PNG can describe gigabytes of them.
inline constexpr uint64_t LIMITE_DE_PIXELS = 100000000;

}  // namespace nimbra
