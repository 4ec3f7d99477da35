/*
 * Judges an address by its leading bytes against a list of refused ranges; what matches none
 * counts as public. Some IPv6 forms that embed an IPv4 address are unwrapped and judged by the
 * IPv4 rules, and a length other than 4 or 16 bytes is refused.
 */
#include "base/rede.hpp"

#include <algorithm>

namespace nimbra {

namespace {

bool ipv4_publico(const uint8_t* a) {
    const auto em = [&](uint8_t b0, uint8_t b1, int bits) {
        const uint32_t v = (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
        const uint32_t rede = (uint32_t(b0) << 24) | (uint32_t(b1) << 16);
        const uint32_t mascara = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
        return (v & mascara) == rede;
    };
    return !(em(0, 0, 8) || em(10, 0, 8) || em(100, 64, 10) || em(127, 0, 8) || em(169, 254, 16) || em(172, 16, 12) ||
             em(192, 0, 24) || em(192, 168, 16) || em(198, 18, 15) || (a[0] == 192 && a[1] == 0 && a[2] == 2) ||
             (a[0] == 198 && a[1] == 51 && a[2] == 100) || (a[0] == 203 && a[1] == 0 && a[2] == 113) || a[0] >= 224);
}

}  // namespace

bool endereco_publico(std::span<const uint8_t> b) {
    if (b.size() == 4) return ipv4_publico(b.data());
    if (b.size() != 16) return false;
    const bool zeros10 = std::all_of(b.begin(), b.begin() + 10, [](uint8_t c) { return c == 0; });
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (the old compatible form, with :: and ::1 in it).
    if (zeros10 && b[10] == 0xFF && b[11] == 0xFF) return ipv4_publico(b.data() + 12);
    if (zeros10 && b[10] == 0 && b[11] == 0) return false;
    if ((b[0] & 0xFE) == 0xFC) return false;                   // fc00::/7 unique local
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return false;   // fe80::/10 link-local, fec0::/10 site-local
    if (b[0] == 0xFF) return false;                            // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
    // 64:ff9b::/96 and 2002::/16 carry an IPv4 address that the path may reach.
    if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) return ipv4_publico(b.data() + 12);
    if (b[0] == 0x20 && b[1] == 0x02) return ipv4_publico(b.data() + 2);
    return true;
}

}  // namespace nimbra
