#include "ponte/conexao.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/sistema.hpp"

namespace nimbra::ponte {

Conexao& Conexao::operator=(Conexao&& outra) noexcept {
    if (this != &outra) {
        fechar();
        fd_ = outra.fd_;
        par_ = std::move(outra.par_);
        outra.fd_ = -1;
    }
    return *this;
}

bool Conexao::definir_tempo(std::chrono::milliseconds tempo) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(tempo.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((tempo.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return true;
}

long Conexao::ler(char* destino, size_t max) {
    for (;;) {
        const ssize_t n = ::recv(fd_, destino, max, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

long Conexao::ler_ate(char* destino, size_t max, std::chrono::steady_clock::time_point prazo) {
    for (;;) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now()).count();
        if (resta <= 0) return -1;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 60000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) continue;  // the loop sees whether the deadline has passed
        return ler(destino, max);
    }
}

void Conexao::escrever(std::string_view dados) {
    if (int f = ::fcntl(fd_, F_GETFL); f >= 0 && (f & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, f & ~O_NONBLOCK);
    (void)escrever_tudo(fd_, dados);
}

bool Conexao::cliente_presente() {
    for (;;) {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

Conexao::Espera Conexao::esperar(Soquete sinal, std::chrono::steady_clock::time_point prazo) {
    for (;;) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now()).count();
        if (resta <= 0) return Espera::prazo;
        // POLLRDHUP and not POLLIN: the end of the peer's stream, not its bytes, is what counts.
        pollfd p[2] = {{fd_, POLLRDHUP, 0}, {sinal, POLLIN, 0}};
        const int n = ::poll(p, sinal >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(resta, 60000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Espera::prazo;
        if (n == 0) continue;
        // A decision that came with the peer's leaving still counts.
        if (p[1].revents & POLLIN) return Espera::sinal;
        if (p[0].revents) return Espera::saiu;
        return Espera::sinal;  // the caller looks at the channel itself
    }
}

void Conexao::fechar() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

Resultado<Soquete> abrir_escuta(uint16_t porta, int fila) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return erro(std::strerror(errno));
    // The bridge closes every connection first, so its side keeps them in TIME_WAIT for a
    // minute; without this a restart right after some hook traffic would find the port "taken".
    // Linux still refuses the bind while any other socket listens on the port.
    const int sim = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(fd, fila) != 0) {
        const int e = errno;
        ::close(fd);
        return erro(std::strerror(e));
    }
    return fd;
}

Resultado<Conexao> conectar_local(uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return erro(std::strerror(errno));
    Conexao c(fd);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback answers a connect at once, accepted or refused.
    while (::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
        if (errno != EINTR) return erro(std::strerror(errno));
    return c;
}

uint16_t porta_local(Soquete fd) {
    sockaddr_in endereco{};
    socklen_t n = sizeof endereco;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &n) != 0) return 0;
    return ntohs(endereco.sin_port);
}

void aceitar(Soquete escuta, const std::function<void(Conexao)>& entregar) {
    for (;;) {
        const int fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The socket no longer listens: whoever owns it has shut it down.
            if (errno == EINVAL || errno == EBADF) return;
            // Out of descriptors or memory the error repeats at once: without a pause the loop
            // would spin a core until some connection ends.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        entregar(Conexao(fd));
    }
}

// shutdown wakes a blocked accept, and the descriptor stays ours (no reuse by another thread)
// until it is closed.
void parar_escuta(Soquete escuta) { ::shutdown(escuta, SHUT_RDWR); }
void fechar_escuta(Soquete escuta) { ::close(escuta); }

}  // namespace nimbra::ponte
