// The type of a socket as the system hands it out: a descriptor on Linux, a SOCKET handle on
// Windows. Code that passes sockets around names this type and never includes a system header.
#pragma once

#include <cstdint>

namespace nimbra {

#ifdef _WIN32
using Soquete = std::uintptr_t;  // SOCKET
inline constexpr Soquete SOQUETE_INVALIDO = ~Soquete(0);
#else
using Soquete = int;
inline constexpr Soquete SOQUETE_INVALIDO = -1;
#endif

}  // namespace nimbra
