// Windows-only pieces of the system helpers that the Windows desktop layer shares with the core.
#pragma once

#include <cstdint>
#include <optional>

namespace nimbra {

// The number this process gives the user SID `sid` (a PSID): the same SID always gets the same
// number, ours is the one `usuario_atual` answers, and two SIDs never share one. None when the
// SID is not valid or the table of users met is full.
std::optional<uint32_t> numero_do_usuario(void* sid);

// The number of the user that runs process `pid`; none when the process or its token cannot be
// read.
std::optional<uint32_t> usuario_do_processo(uint32_t pid);

// The errno value nearest to a Win32 error code, for callers that tell errors apart by errno.
int errno_do_windows(unsigned long codigo);

}  // namespace nimbra
