#include "plataforma/windows/conexoes.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "base/sistema_windows.hpp"

namespace nimbra::plataforma::windows {

std::optional<uint32_t> processo_da_conexao(uint32_t endereco_cliente, uint16_t porta_cliente,
                                            uint32_t endereco_servidor, uint16_t porta_servidor) {
    std::vector<unsigned char> tabela;
    ULONG tamanho = 0;
    // The table can grow between asking its size and reading it: a few tries.
    DWORD r = ERROR_INSUFFICIENT_BUFFER;
    for (int tentativa = 0; tentativa < 4 && r == ERROR_INSUFFICIENT_BUFFER; ++tentativa) {
        tabela.resize(tamanho + 16 * sizeof(MIB_TCPROW_OWNER_PID));
        tamanho = static_cast<ULONG>(tabela.size());
        r = ::GetExtendedTcpTable(tabela.data(), &tamanho, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (r != NO_ERROR) return std::nullopt;
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tabela.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
        const auto& linha = t->table[i];
        // Ports sit in the low 16 bits of their DWORD, in network order like the addresses.
        if (linha.dwLocalAddr == endereco_cliente && static_cast<uint16_t>(linha.dwLocalPort) == porta_cliente &&
            linha.dwRemoteAddr == endereco_servidor && static_cast<uint16_t>(linha.dwRemotePort) == porta_servidor)
            return static_cast<uint32_t>(linha.dwOwningPid);
    }
    return std::nullopt;
}

std::optional<uint32_t> dono_da_conexao(Soquete fd) {
    sockaddr_in nosso{}, deles{};
    int n1 = sizeof nosso, n2 = sizeof deles;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&nosso), &n1) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&deles), &n2) != 0 || nosso.sin_family != AF_INET ||
        deles.sin_family != AF_INET)
        return std::nullopt;
    const auto pid = processo_da_conexao(deles.sin_addr.s_addr, deles.sin_port, nosso.sin_addr.s_addr, nosso.sin_port);
    // Process 0 is the system's idle process: a row the system could not give an owner.
    if (!pid || *pid == 0) return std::nullopt;
    return usuario_do_processo(*pid);
}

}  // namespace nimbra::plataforma::windows
