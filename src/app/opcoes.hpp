// The command line's own questions (help, version, a mistyped option), answered before any
// desktop is touched: no window, no running instance, no display needed.
#pragma once

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace nimbra {

// Reads this process's arguments, the program path first. Returns the exit code when the command
// line has been answered here, or nothing when the program should start.
// `--gancho` relays a hook read from `entrada`.
std::optional<int> responder_opcoes(const std::vector<std::string>& argumentos, std::ostream& saida,
                                    std::ostream& erros, std::istream& entrada = std::cin);

}  // namespace nimbra
