// Which addresses a cover may be fetched from.
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/rede.hpp"

namespace nimbra::teste {
namespace {

// inet_pton writes an IPv4 address into the first four bytes of the buffer, so only those are
// passed on, while an IPv6 one fills all sixteen. Text that is neither fails the test; otherwise a
// typo in a row expecting false would pass unnoticed.
bool publico(const std::string& texto) {
    std::array<uint8_t, 16> b{};
    if (inet_pton(AF_INET, texto.c_str(), b.data()) == 1) return endereco_publico(std::span(b.data(), 4));
    if (inet_pton(AF_INET6, texto.c_str(), b.data()) == 1) return endereco_publico(b);
    ADD_FAILURE() << "endereço inválido no teste: " << texto;
    return false;
}

TEST(Rede, EnderecosPublicosEOsQueNaoSao) {
    const std::pair<const char*, bool> casos[] = {
        {"93.184.216.34", true},   {"8.8.8.8", true},          {"172.15.255.255", true}, {"172.32.0.1", true},
        {"100.63.255.255", true},  {"100.128.0.1", true},      {"223.255.255.254", true},
        {"127.0.0.1", false},      {"127.255.255.254", false}, {"0.0.0.0", false},       {"0.1.2.3", false},
        {"10.1.2.3", false},       {"172.16.0.1", false},      {"172.31.255.255", false}, {"192.168.0.10", false},
        {"100.64.0.1", false},     {"169.254.169.254", false}, {"192.0.0.8", false},     {"192.0.2.1", false},
        {"198.18.0.1", false},     {"224.0.0.251", false},     {"255.255.255.255", false},
        {"2606:2800:220:1::1", true}, {"2a00:1450:4001::200e", true},
        {"::1", false},            {"::", false},              {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},  {"::127.0.0.1", false},     {"fe80::1", false},       {"fec0::1", false},
        {"fc00::1", false},        {"fd12:3456::1", false},    {"ff02::1", false},       {"2001:db8::1", false},
        {"64:ff9b::7f00:1", false}, {"64:ff9b::808:808", true}, {"2002:7f00:1::", false}, {"2002:808:808::", true},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(publico(texto), esperado) << texto;
    // An empty span is no address of either length, and counts as not public.
    EXPECT_FALSE(endereco_publico(std::span<const uint8_t>()));
}

}  // namespace
}  // namespace nimbra::teste
