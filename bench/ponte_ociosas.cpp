// 1 000 connections opened at once that never send a byte: the bridge must close them all (those
// past its cap on live connections at once, the rest at its 10 s read deadline), stay up, and
// give the memory of their threads back.
#include <malloc.h>
#include <poll.h>

#include "ponte_apoio.hpp"

using namespace nimbra;
using namespace nimbra::bench;

int main() {
    constexpr int N = 1000;
    mais_descritores();
    Ambiente amb;
    auto servidor = abrir_ponte(amb.app);
    const uint16_t porta = servidor->porta();
    const long base = memoria_kb("VmRSS");

    const auto inicio = Relogio::now();
    std::vector<pollfd> fds;
    for (int i = 0; i < N; ++i) {
        const int fd = conectar(porta);
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long com_todas = memoria_kb("VmRSS");

    // Each closes on its own; wait (with a cap well above the time-out) until all have.
    size_t fechadas = 0;
    double primeira = -1, ultima = -1;
    while (fechadas < fds.size() && ms_desde(inicio) < 30000) {
        if (::poll(fds.data(), fds.size(), 500) <= 0) continue;
        for (auto& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char c;
            if (::recv(p.fd, &c, 1, 0) > 0) continue;  // an answer would be a fault, not a close
            ::close(p.fd);
            p.fd = -1;
            ++fechadas;
            ultima = ms_desde(inicio);
            if (primeira < 0) primeira = ultima;
        }
    }
    servidor->esperar_ociosa();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long depois = memoria_kb("VmRSS");
    ::malloc_trim(0);  // what is left is the allocator's cache, not held by the bridge
    const long aparado = memoria_kb("VmRSS");

    // Still serving afterwards?
    const int fd = conectar(porta);
    enviar(fd, "GET /saude HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) + "\r\n\r\n");
    const bool viva = receber_tudo(fd).starts_with("HTTP/1.1 200 OK\r\n");
    ::close(fd);

    std::printf("%zu conexões ociosas abertas de uma vez\n", fds.size());
    std::printf("  fechadas pela ponte: %zu (primeira em %.0f ms, última em %.0f ms)\n", fechadas, primeira, ultima);
    std::printf("  RSS: base %ld kB, com todas abertas %ld kB, depois de fechadas %ld kB (%+ld kB sobre a base),\n"
                "       depois de malloc_trim %ld kB (%+ld kB)\n",
                base, com_todas, depois, depois - base, aparado, aparado - base);
    std::printf("  ponte responde depois: %s\n", viva ? "sim" : "NÃO");
    return 0;
}
