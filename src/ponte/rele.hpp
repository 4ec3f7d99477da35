// The hook relay: Codex CLI and Gemini CLI run command hooks only, so their hooks run
// `nimbra --gancho codex|gemini`, which posts the hook's input to the bridge under the agent's
// route and prints the bridge's answer for the agent to read.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>

#include "base/tipos.hpp"

namespace nimbra::ponte {

// How long the relay waits for the bridge: a permission request past the bridge's two-minute
// limit plus a margin, any other hook a few seconds. Both are below the timeouts the hooks are
// installed with, so the agent never kills a relay and decides on its own.
inline constexpr std::chrono::seconds ESPERA_DO_RELE_PERMISSAO{135};
inline constexpr std::chrono::seconds ESPERA_DO_RELE_EVENTO{4};

// The hook input an agent writes on stdin is read up to the bridge's body limit; a longer one is
// not posted.
inline constexpr size_t LIMITE_DA_ENTRADA_DO_RELE = 4u << 20;

// Relays one hook of `agente` ("codex" or "gemini") read from `entrada` to the bridge on
// 127.0.0.1:`porta`, and writes the answer's body to `saida`. Returns the exit code: 2 for an
// unknown agent (with a message on `erros`); otherwise 0. A bridge that cannot be reached, answers
// with anything but 200 or answers late leaves `saida` empty: the agent then does what it does
// without hooks, which for a permission is asking in its terminal. Nothing is ever approved by a
// missing answer.
int retransmitir(std::string_view agente, std::istream& entrada, std::ostream& saida, std::ostream& erros,
                 uint16_t porta = porta_da_ponte());

}  // namespace nimbra::ponte
