// Windows only: Winsock must be started once in the process before any socket call.
#pragma once

namespace nimbra::ponte {

// Starts Winsock the first time it is called; later calls do nothing. False when it failed.
bool garantir_winsock();

}  // namespace nimbra::ponte
