// The Windows desktop layer's answer to `Ambiente::dono_da_conexao`: who is at the other end of
// a loopback TCP connection this process accepted.
#pragma once

#include <cstdint>
#include <optional>

#include "base/soquete.hpp"

namespace nimbra::plataforma::windows {

// The process that owns the client end is found in the system's TCP table (the row whose local
// address is our peer and whose remote address is us), and its user's SID numbered as
// `usuario_atual` numbers ours. None when the row, the process or its token cannot be read.
std::optional<uint32_t> dono_da_conexao(Soquete fd);

// The process id that owns the TCP connection from `cliente` to `servidor` (IPv4, network byte
// order, as in sockaddr_in); none when the table has no such row.
std::optional<uint32_t> processo_da_conexao(uint32_t endereco_cliente, uint16_t porta_cliente,
                                            uint32_t endereco_servidor, uint16_t porta_servidor);

}  // namespace nimbra::plataforma::windows
