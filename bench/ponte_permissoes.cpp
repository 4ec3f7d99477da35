// 200 permission requests held at once, all answered through decidir: time and peak memory.
#include "ponte_apoio.hpp"

using namespace nimbra;
using namespace nimbra::bench;

int main() {
    constexpr int N = 200;
    // Must come before the connections: all 200 stay open together, with the bridge's ends in this
    // same process.
    mais_descritores();
    Ambiente amb;
    auto servidor = abrir_ponte(amb.app);
    const uint16_t porta = servidor->porta();
    const std::string corpo =
        R"({"session_id":"5f0c1e2a","cwd":"/home/ana/loja","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf node_modules && npm ci","description":"Reinstala"},"permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm ci"}],"behavior":"allow","destination":"localSettings"}]})";
    const std::string pedido = post("/claude/permissao", corpo, porta);
    // Read once the bridge is up but before any client connects, so the growth printed later is
    // that of the waiting requests.
    const long rss_antes = memoria_kb("VmRSS");

    const auto inicio = Relogio::now();
    std::vector<int> fds;
    // Every request is sent and its socket kept open without reading an answer, so all of them
    // wait at the same time.
    for (int i = 0; i < N; ++i) {
        fds.push_back(conectar(porta));
        enviar(fds.back(), pedido);
    }
    while (amb.eventos("permissao") < N) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait polls once a millisecond, so this figure can be late by about that much.
    const double anunciados = ms_desde(inicio);
    const long rss_esperando = memoria_kb("VmRSS");

    const auto decisao = Relogio::now();
    int entregues = 0;
    for (int i = 0; i < N; ++i) {
        // Counts on the bridge naming the requests p0 to p199, which holds only with a fresh App
        // that has had no other request.
        const std::string id = "p" + std::to_string(i);
        ponte::marcar_visto(amb.app, id);  // as the island reports each card after its guard
        // Every third request (0, 3, ... 198: 67 of them) takes the "sempre" path with a
        // suggestion, and the other 133 a plain "permitir", so both kinds of answer are in the
        // time.
        entregues += i % 3 == 0 ? ponte::decidir(amb.app, id, "sempre", Json{{"sugestoes", 1}})
                                : ponte::decidir(amb.app, id, "permitir");
    }
    int respondidos = 0;
    // Answers are read only after all the decisions are made. Reading in order doesn't distort the
    // time, since the loop ends when the slowest connection has closed.
    for (int fd : fds) {
        respondidos += receber_tudo(fd).starts_with("HTTP/1.1 200 OK\r\n");
        ::close(fd);
    }
    const double decididos = ms_desde(decisao);
    const double total = ms_desde(inicio);
    servidor->esperar_ociosa();

    std::printf("%d pedidos de permissão ao mesmo tempo\n", N);
    std::printf("  todos anunciados em           %8.1f ms (uma fila de escuta de 128 que transborda custa\n"
                "                                          1 s de reenvio do SYN a quem ficou de fora)\n", anunciados);
    std::printf("  decidir de todos até a última resposta %8.1f ms (%d entregues, %d respostas 200)\n", decididos,
                entregues, respondidos);
    std::printf("  total                         %8.1f ms\n", total);
    // VmHWM is the highest resident size the process has reached, so reading it at the end still
    // catches a peak that has passed.
    std::printf("  RSS antes %ld kB, com todos esperando %ld kB; pico do processo (clientes incluídos) %ld kB\n",
                rss_antes, rss_esperando, memoria_kb("VmHWM"));
    return 0;
}
