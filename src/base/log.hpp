#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace nimbra {

struct App;

inline constexpr std::uintmax_t LIMITE_DO_LOG = 1048576;

// One line to the activity log ("{segundos} {texto}") and a copy to stderr ("[nimbra] {texto}").
// Callable from any thread; never fails towards the caller.
void anotar(App& app, std::string_view texto);

// The same, with the log directory already resolved (none: only the stderr copy).
void anotar_em(const std::optional<std::filesystem::path>& pasta, std::string_view texto);

}  // namespace nimbra
