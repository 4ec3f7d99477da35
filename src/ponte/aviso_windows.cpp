#include "ponte/aviso.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "ponte/winsock.hpp"

namespace nimbra::ponte {

namespace {

// A connected pair of loopback TCP sockets. The listener lives only until its one connection is
// accepted, and whatever else connects to it meanwhile (another local program guessing the port)
// is turned away by comparing addresses.
bool par_de_soquetes(SOCKET& a, SOCKET& b) {
    if (!garantir_winsock()) return false;
    SOCKET escuta = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (escuta == INVALID_SOCKET) return false;
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int n = sizeof endereco;
    SOCKET cliente = INVALID_SOCKET, aceito = INVALID_SOCKET;
    if (::bind(escuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0 && ::listen(escuta, 4) == 0 &&
        ::getsockname(escuta, reinterpret_cast<sockaddr*>(&endereco), &n) == 0) {
        cliente = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in nosso{};
        int tamanho = sizeof nosso;
        if (cliente != INVALID_SOCKET &&
            ::connect(cliente, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0 &&
            ::getsockname(cliente, reinterpret_cast<sockaddr*>(&nosso), &tamanho) == 0) {
            for (int tentativa = 0; tentativa < 4 && aceito == INVALID_SOCKET; ++tentativa) {
                sockaddr_in deles{};
                int t = sizeof deles;
                SOCKET s = ::accept(escuta, reinterpret_cast<sockaddr*>(&deles), &t);
                if (s == INVALID_SOCKET) break;
                if (deles.sin_port == nosso.sin_port && deles.sin_addr.s_addr == nosso.sin_addr.s_addr) aceito = s;
                else ::closesocket(s);
            }
        }
    }
    ::closesocket(escuta);
    if (aceito == INVALID_SOCKET) {
        if (cliente != INVALID_SOCKET) ::closesocket(cliente);
        return false;
    }
    u_long sim = 1;
    ::ioctlsocket(cliente, FIONBIO, &sim);  // a full buffer never blocks the sender
    a = aceito;
    b = cliente;
    return true;
}

}  // namespace

Aviso::Aviso() {
    SOCKET a, b;
    if (!par_de_soquetes(a, b)) return;
    leitura_ = a;
    escrita_ = b;
}

Aviso::~Aviso() {
    if (leitura_ != SOQUETE_INVALIDO) ::closesocket(leitura_);
    if (escrita_ != SOQUETE_INVALIDO) ::closesocket(escrita_);
}

void Aviso::disparar() {
    if (escrita_ == SOQUETE_INVALIDO) return;
    const char um = 1;
    (void)::send(escrita_, &um, 1, 0);
}

}  // namespace nimbra::ponte
