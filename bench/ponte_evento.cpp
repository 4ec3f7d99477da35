// Round trip of one hook event (new connection, POST /claude/evento, answer, close) beside a bare
// loopback TCP echo of the same bytes, with the same one-thread-per-connection shape.
#include "ponte_apoio.hpp"

using namespace nimbra;
using namespace nimbra::bench;

namespace {

// These rounds run the same code as the timed ones but leave no sample, so first-use costs stay
// out of the percentiles.
constexpr int AQUECIMENTO = 200;
constexpr int VOLTAS = 3000;

// Accepts, reads one message of the expected size, writes it back and closes.
void servidor_eco(int escuta, size_t tamanho) {
    for (;;) {
        const int fd = ::accept(escuta, nullptr, nullptr);
        if (fd < 0) return;
        // The descriptor and the size are captured by value, because the loop goes on to its next
        // connection while this detached thread still runs.
        std::thread([fd, tamanho] {
            std::string buf(tamanho, '\0');
            size_t lidos = 0;
            // TCP may deliver the message in pieces, so reading goes on until the full size is in.
            // If the client stops early, only the bytes that arrived are sent back.
            while (lidos < tamanho) {
                const ssize_t n = ::recv(fd, buf.data() + lidos, tamanho - lidos, 0);
                if (n <= 0) break;
                lidos += static_cast<size_t>(n);
            }
            enviar(fd, buf.substr(0, lidos));
            ::close(fd);
        }).detach();
    }
}

// Runs `volta` untimed first, then times each call on its own and returns the samples in
// microseconds (0.085 ms becomes 85). Both servers go through this same function, so their figures
// can be compared.
template <typename F>
std::vector<double> medir(F volta) {
    for (int i = 0; i < AQUECIMENTO; ++i) volta();
    std::vector<double> tempos;
    tempos.reserve(VOLTAS);
    for (int i = 0; i < VOLTAS; ++i) {
        const auto t = Relogio::now();
        volta();
        tempos.push_back(ms_desde(t) * 1000.0);
    }
    return tempos;
}

}  // namespace

int main() {
    Ambiente amb;
    auto servidor = abrir_ponte(amb.app);
    const uint16_t porta = servidor->porta();
    const std::string pedido = post("/claude/evento", CORPO_DO_GANCHO, porta);

    // Port 0 lets the system pick a free port, which is then read back from the socket.
    auto escuta = ponte::abrir_escuta(0, 128);
    if (!escuta) return 1;
    const uint16_t porta_eco = ponte::porta_local(*escuta);
    // The echo needs the exact request size, since it answers only once that many bytes are in.
    // The detached thread stays in accept until the process ends.
    std::thread(servidor_eco, *escuta, pedido.size()).detach();

    // A round covers connecting, sending, reading up to the server's close, and closing. The
    // bridge's round below has the same steps, so the difference is the bridge's work.
    auto eco = medir([&] {
        const int fd = conectar(porta_eco);
        enviar(fd, pedido);
        receber_tudo(fd);
        ::close(fd);
    });
    // Counts the warm-up rounds too, so a full score is 3200, not 3000; that is why the report
    // adds both constants.
    size_t respostas_certas = 0;
    auto ponte_rt = medir([&] {
        const int fd = conectar(porta);
        enviar(fd, pedido);
        respostas_certas += receber_tudo(fd).starts_with("HTTP/1.1 200 OK\r\n");
        ::close(fd);
    });
    servidor->esperar_ociosa();

    const double e50 = percentil(eco, 0.5), e99 = percentil(eco, 0.99);
    const double p50 = percentil(ponte_rt, 0.5), p99 = percentil(ponte_rt, 0.99);
    std::printf("ida e volta de %d pedidos de %zu bytes, uma conexão por pedido (µs)\n", VOLTAS, pedido.size());
    std::printf("  eco TCP em loopback     p50 %8.1f   p99 %8.1f\n", e50, e99);
    std::printf("  POST /claude/evento     p50 %8.1f   p99 %8.1f\n", p50, p99);
    // Divides one percentile by the other, not round by round: a p50 of 90 µs over an echo of 60
    // µs prints 1.50.
    std::printf("  razão ponte/eco         p50 %8.2f   p99 %8.2f   (meta: <= 2)\n", p50 / e50, p99 / e99);
    std::printf("  respostas 200: %zu de %d; eventos claude: %zu\n", respostas_certas, VOLTAS + AQUECIMENTO,
                amb.eventos("claude"));
    // Gathered by scripts/bench into its one table.
    std::printf("FIGURA\tPOST /claude/evento, p50\t%.2f\t%.2f\tµs\n", p50, e50);
    std::printf("FIGURA\tPOST /claude/evento, p99\t%.2f\t%.2f\tµs\n", p99, e99);
    return 0;
}
