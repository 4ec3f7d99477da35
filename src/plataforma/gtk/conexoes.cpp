// Who is on the other end of a loopback connection. The kernel's socket diagnostics answer for one
// socket named by its addresses and ports, wherever it is in the table; /proc/net/tcp (and tcp6,
// for a client on a dual-stack socket) lists every TCP socket of this network namespace, and is
// read only when that lookup is unavailable. Hooks come one connection each, and the closed ones
// linger in the table for a minute: reading the whole table per request cost milliseconds each
// under a few hundred hooks a second. The same lookup names the client's socket inode, and the
// process holding it is the one that posted (read once per conversation by the bridge: that walk
// goes through every process of the user).
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "plataforma/gtk/plataforma_gtk.hpp"
#include "plataforma/gtk/processos.hpp"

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

// The client's socket: its owner, and its inode, by which its process holds it.
struct Cliente {
    uint32_t uid = 0;
    uint64_t inode = 0;
};

std::optional<Cliente> procurar(const char* tabela, uint16_t porta_do_cliente, uint16_t porta_local) {
    std::ifstream f(tabela);
    std::string linha;
    std::getline(f, linha);  // column titles
    while (std::getline(f, linha)) {
        std::istringstream campos(linha);
        std::string sl, local, remoto, estado, filas, relogio, repeticoes;
        unsigned long uid = 0, espera = 0;
        unsigned long long inode = 0;
        if (!(campos >> sl >> local >> remoto >> estado >> filas >> relogio >> repeticoes >> uid)) continue;
        if (!(campos >> espera >> inode)) inode = 0;
        if (porta_de(local) == porta_do_cliente && porta_de(remoto) == porta_local)
            return Cliente{static_cast<uint32_t>(uid), inode};
    }
    return std::nullopt;
}

uint16_t porta_de(const sockaddr_storage& e) {
    return e.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(e).sin6_port
                                   : reinterpret_cast<const sockaddr_in&>(e).sin_port;
}

void copiar_endereco(const sockaddr_storage& e, __be32 destino[4]) {
    if (e.ss_family == AF_INET6)
        std::memcpy(destino, &reinterpret_cast<const sockaddr_in6&>(e).sin6_addr, 16);
    else
        destino[0] = reinterpret_cast<const sockaddr_in&>(e).sin_addr.s_addr;
}

// The client's socket is the one whose own end is our peer and whose far end is us. Asked of the
// family the connection has here; none when the kernel has no such lookup or no such socket.
std::optional<Cliente> perguntar_ao_kernel(const sockaddr_storage& nosso, const sockaddr_storage& deles) {
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) return std::nullopt;
    // The answer is queued before send returns; the time-out only guards against a kernel that
    // never answers.
    const timeval limite{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
    struct {
        nlmsghdr cabeca;
        inet_diag_req_v2 pedido;
    } msg{};
    msg.cabeca.nlmsg_len = sizeof msg;
    msg.cabeca.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.cabeca.nlmsg_flags = NLM_F_REQUEST;
    msg.pedido.sdiag_family = static_cast<uint8_t>(nosso.ss_family);
    msg.pedido.sdiag_protocol = IPPROTO_TCP;
    msg.pedido.idiag_states = ~0u;
    msg.pedido.id.idiag_sport = porta_de(deles);
    msg.pedido.id.idiag_dport = porta_de(nosso);
    copiar_endereco(deles, msg.pedido.id.idiag_src);
    copiar_endereco(nosso, msg.pedido.id.idiag_dst);
    msg.pedido.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.pedido.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<Cliente> cliente;
    if (::sendto(s, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof msg) {
        alignas(nlmsghdr) char resposta[1024];
        const ssize_t n = ::recv(s, resposta, sizeof resposta, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(resposta);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            cliente = Cliente{m->idiag_uid, m->idiag_inode};
        }
    }
    ::close(s);
    return cliente;
}

std::optional<Cliente> cliente_da_conexao(int fd) {
    sockaddr_storage nosso{}, deles{};
    socklen_t n1 = sizeof nosso, n2 = sizeof deles;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&nosso), &n1) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&deles), &n2) != 0 || nosso.ss_family != deles.ss_family ||
        (nosso.ss_family != AF_INET && nosso.ss_family != AF_INET6))
        return std::nullopt;
    if (auto c = perguntar_ao_kernel(nosso, deles)) return c;
    const uint16_t porta_do_cliente = ntohs(porta_de(deles)), porta_local = ntohs(porta_de(nosso));
    if (auto c = procurar("/proc/net/tcp", porta_do_cliente, porta_local)) return c;
    return procurar("/proc/net/tcp6", porta_do_cliente, porta_local);
}

}  // namespace

std::optional<uint32_t> PlataformaGtk::dono_da_conexao(int fd) {
    const auto c = cliente_da_conexao(fd);
    return c ? std::optional<uint32_t>(c->uid) : std::nullopt;
}

std::optional<Processo> PlataformaGtk::processo_da_conexao(int fd) {
    const auto c = cliente_da_conexao(fd);
    if (!c || c->inode == 0) return std::nullopt;
    const auto processo = processo_com_socket(c->inode);
    // A relay lives only as long as its hook: the terminal belongs to the agent that ran it.
    return processo ? acima_do_rele(*processo) : std::nullopt;
}

std::optional<std::string> PlataformaGtk::programa_do_processo(const Processo& processo) {
    return plataforma::programa_do_processo(processo);
}

}  // namespace nimbra::plataforma
