// Which network addresses an address taken from outside (a player's cover, say) may lead to.
#pragma once

#include <cstdint>
#include <span>

namespace nimbra {

// Whether an IPv4 (4 bytes) or IPv6 (16 bytes) address in network order is on the public
// internet: not loopback, private, shared (carrier NAT), link-local, unique-local, multicast,
// unspecified, reserved or documentation ranges, nor an IPv4 one of those inside IPv6.
bool endereco_publico(std::span<const uint8_t> bytes);

}  // namespace nimbra
