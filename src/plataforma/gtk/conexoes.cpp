// Who is on the other end of a loopback connection. The kernel lists every TCP socket of this
// network namespace with its owner in /proc/net/tcp (and tcp6, for a client on a dual-stack
// socket); the client's end is the line whose local port is the client's port and whose remote
// port is ours.
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {

// "0100007F:BA25" -> 0xBA25
std::optional<uint16_t> porta_de(const std::string& endereco) {
    const auto dois_pontos = endereco.rfind(':');
    if (dois_pontos == std::string::npos) return std::nullopt;
    try {
        size_t usados = 0;
        const unsigned long v = std::stoul(endereco.substr(dois_pontos + 1), &usados, 16);
        if (usados != endereco.size() - dois_pontos - 1 || v > 0xFFFF) return std::nullopt;
        return static_cast<uint16_t>(v);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<uint32_t> procurar(const char* tabela, uint16_t porta_do_cliente, uint16_t porta_local) {
    std::ifstream f(tabela);
    std::string linha;
    std::getline(f, linha);  // column titles
    while (std::getline(f, linha)) {
        std::istringstream campos(linha);
        std::string sl, local, remoto, estado, filas, relogio, repeticoes;
        unsigned long uid = 0;
        if (!(campos >> sl >> local >> remoto >> estado >> filas >> relogio >> repeticoes >> uid)) continue;
        if (porta_de(local) == porta_do_cliente && porta_de(remoto) == porta_local) return static_cast<uint32_t>(uid);
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> PlataformaGtk::dono_da_conexao(uint16_t porta_do_cliente, uint16_t porta_local) {
    if (auto uid = procurar("/proc/net/tcp", porta_do_cliente, porta_local)) return uid;
    return procurar("/proc/net/tcp6", porta_do_cliente, porta_local);
}

}  // namespace nimbra::plataforma
