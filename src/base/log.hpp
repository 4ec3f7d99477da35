#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra {

inline constexpr std::uintmax_t LIMITE_DO_LOG = 1048576;

// One line to the activity log in `pasta` ("{segundos} {texto}") and a copy to stderr
// ("[nimbra] {texto}"); none: only the copy. Callable from any thread; never fails towards the
// caller. The text goes through escapar_para_o_log, so nothing quoted in it (a file name, a
// hook's field) can start a line.
void anotar_em(const std::optional<std::filesystem::path>& pasta, std::string_view texto);

// A run's activity log: its folder found once, when the program starts.
class Diario {
public:
    explicit Diario(std::optional<std::filesystem::path> pasta = std::nullopt) : pasta_(std::move(pasta)) {}
    void anotar(std::string_view texto) const { anotar_em(pasta_, texto); }

private:
    std::optional<std::filesystem::path> pasta_;
};

// Control characters (line breaks first), C1 controls and line separators as escapes (\n, \x1b,
// \u0085, \u2028); invalid UTF-8 as U+FFFD.
std::string escapar_para_o_log(std::string_view texto);

}  // namespace nimbra
