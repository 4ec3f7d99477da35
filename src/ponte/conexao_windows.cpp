#include "ponte/conexao.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/sistema_windows.hpp"
#include "ponte/winsock.hpp"

namespace nimbra::ponte {

namespace {

// A socket the program's child processes must not inherit (the same as SOCK_CLOEXEC).
void so_nosso(SOCKET s) { ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

std::string texto_do_winsock(int codigo) {
    wchar_t* texto = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(codigo), 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::string r;
    if (n > 0 && texto) {
        const int tamanho = ::WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        r.resize(static_cast<size_t>(std::max(tamanho, 0)));
        ::WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(n), r.data(), tamanho, nullptr, nullptr);
        while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ' || r.back() == '.')) r.pop_back();
    }
    if (texto) ::LocalFree(texto);
    return r.empty() ? "erro de rede " + std::to_string(codigo) : r;
}

int restante_ms(std::chrono::steady_clock::time_point prazo) {
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(resta, 0, 60000));
}

}  // namespace

bool garantir_winsock() {
    static const bool pronto = [] {
        WSADATA dados;
        return ::WSAStartup(MAKEWORD(2, 2), &dados) == 0;
    }();
    return pronto;
}

Conexao& Conexao::operator=(Conexao&& outra) noexcept {
    if (this != &outra) {
        fechar();
        fd_ = outra.fd_;
        par_ = std::move(outra.par_);
        outra.fd_ = SOQUETE_INVALIDO;
    }
    return *this;
}

bool Conexao::definir_tempo(std::chrono::milliseconds tempo) {
    const DWORD ms = static_cast<DWORD>(tempo.count());
    const auto* valor = reinterpret_cast<const char*>(&ms);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, valor, sizeof ms) != 0) return false;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, valor, sizeof ms);
    return true;
}

long Conexao::ler(char* destino, size_t max) {
    const int n = ::recv(fd_, destino, static_cast<int>(std::min<size_t>(max, 1 << 30)), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long Conexao::ler_ate(char* destino, size_t max, std::chrono::steady_clock::time_point prazo) {
    for (;;) {
        if (std::chrono::steady_clock::now() >= prazo) return -1;
        WSAPOLLFD p{fd_, POLLRDNORM, 0};
        const int n = ::WSAPoll(&p, 1, restante_ms(prazo));
        if (n < 0) return -1;
        if (n == 0) continue;  // the loop sees whether the deadline has passed
        return ler(destino, max);
    }
}

void Conexao::escrever(std::string_view dados) {
    u_long nao = 0;
    ::ioctlsocket(fd_, FIONBIO, &nao);
    while (!dados.empty()) {
        const int n = ::send(fd_, dados.data(), static_cast<int>(std::min<size_t>(dados.size(), 1 << 30)), 0);
        if (n == SOCKET_ERROR || n == 0) return;
        dados.remove_prefix(static_cast<size_t>(n));
    }
}

bool Conexao::cliente_presente() {
    WSAPOLLFD p{fd_, POLLRDNORM, 0};
    const int n = ::WSAPoll(&p, 1, 0);
    if (n < 0) return false;
    if (n == 0) return true;  // nothing to read and no end of stream: still there
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) > 0;
}

Conexao::Espera Conexao::esperar(Soquete sinal, std::chrono::steady_clock::time_point prazo) {
    for (;;) {
        if (std::chrono::steady_clock::now() >= prazo) return Espera::prazo;
        // Winsock has no POLLRDHUP: the end of the stream shows as readable, and so do bytes. The
        // request was read whole before anyone waits here, so bytes sent after it are dropped,
        // which also keeps them from waking this loop again.
        WSAPOLLFD p[2] = {{fd_, POLLRDNORM, 0}, {sinal, POLLRDNORM, 0}};
        const int n = ::WSAPoll(p, sinal != SOQUETE_INVALIDO ? 2 : 1, restante_ms(prazo));
        if (n < 0) return Espera::prazo;
        if (n == 0) continue;
        // A decision that came with the peer's leaving still counts.
        if (sinal != SOQUETE_INVALIDO && p[1].revents) return Espera::sinal;
        if (p[0].revents & (POLLERR | POLLNVAL)) return Espera::saiu;
        if (p[0].revents & (POLLRDNORM | POLLHUP)) {
            char descarte[4096];
            const int lidos = ::recv(fd_, descarte, sizeof descarte, 0);
            if (lidos <= 0) return Espera::saiu;
        }
    }
}

void Conexao::fechar() {
    if (fd_ == SOQUETE_INVALIDO) return;
    ::closesocket(fd_);
    fd_ = SOQUETE_INVALIDO;
}

Resultado<Soquete> abrir_escuta(uint16_t porta, int fila) {
    if (!garantir_winsock()) return erro("o Winsock não pôde ser iniciado");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return erro(texto_do_winsock(::WSAGetLastError()));
    so_nosso(s);
    // No SO_REUSEADDR: on Windows it would let a second program bind the same port and steal
    // connections. Connections of an earlier run left in TIME_WAIT do not block the bind here.
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(s, fila) != 0) {
        const int e = ::WSAGetLastError();
        ::closesocket(s);
        return erro(texto_do_winsock(e));
    }
    return s;
}

Resultado<Conexao> conectar_local(uint16_t porta) {
    if (!garantir_winsock()) return erro("o Winsock não pôde ser iniciado");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return erro(texto_do_winsock(::WSAGetLastError()));
    so_nosso(s);
    Conexao c(s);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
        return erro(texto_do_winsock(::WSAGetLastError()));
    return c;
}

uint16_t porta_local(Soquete fd) {
    sockaddr_in endereco{};
    int n = sizeof endereco;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &n) != 0) return 0;
    return ntohs(endereco.sin_port);
}

void aceitar(Soquete escuta, const std::function<void(Conexao)>& entregar) {
    for (;;) {
        const SOCKET s = ::accept(escuta, nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            const int e = ::WSAGetLastError();
            // The socket was closed under us (`parar_escuta`) or never listened.
            if (e == WSAENOTSOCK || e == WSAEINTR || e == WSAEINVAL || e == WSAEBADF || e == WSANOTINITIALISED) return;
            // Out of sockets or memory the error repeats at once: pause rather than spin a core.
            if (e == WSAEMFILE || e == WSAENOBUFS) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        so_nosso(s);
        entregar(Conexao(s));
    }
}

// shutdown does not wake an accept on Windows; closing the socket does, so the socket is gone
// from here on and `fechar_escuta` has nothing left to do.
void parar_escuta(Soquete escuta) { ::closesocket(escuta); }
void fechar_escuta(Soquete) {}

}  // namespace nimbra::ponte
