// A permission request of 2 MiB (one long field) from the POST to its `permissao` event, beside a
// normal one in the same run: the bridge's own share of a big request's card time.
#include "ponte_apoio.hpp"

using namespace nimbra;
using namespace nimbra::bench;

namespace {

constexpr int VOLTAS = 15;

std::string corpo_com(const std::string& descricao) {
    Json entrada = Json::object();
    entrada["command"] = "npm run build -- --mode producao";
    entrada["description"] = descricao;
    Json corpo = Json::object();
    corpo["session_id"] = "5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b";
    corpo["cwd"] = "/home/ana/loja";
    corpo["hook_event_name"] = "PermissionRequest";
    corpo["tool_name"] = "Bash";
    corpo["tool_input"] = entrada;
    return corpo.dump();
}

// Median ms from the last byte sent to the event, and the largest event payload seen.
std::pair<double, size_t> medir(Ambiente& amb, uint16_t porta, const std::string& corpo) {
    const std::string pedido = post("/claude/permissao", corpo, porta);
    std::vector<double> tempos;
    size_t maior = 0;
    for (int i = 0; i < VOLTAS + 1; ++i) {
        amb.esquecer_eventos();
        const int fd = conectar(porta);
        enviar(fd, pedido);
        const auto t = Relogio::now();
        while (amb.eventos("permissao") == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = ms_desde(t);
        for (const auto& e : amb.plataforma.eventos_chamados("permissao")) maior = std::max(maior, e.dado.dump().size());
        ::close(fd);  // the client leaving ends the request
        if (i > 0) tempos.push_back(ms);  // the first one warms up
        while (amb.eventos("permissao-fim") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {percentil(tempos, 0.5), maior};
}

}  // namespace

int main() {
    Ambiente amb;
    auto servidor = abrir_ponte(amb.app);
    const uint16_t porta = servidor->porta();
    const auto [normal, carga_normal] = medir(amb, porta, corpo_com("Compila o site para publicar"));
    const auto [grande, carga_grande] = medir(amb, porta, corpo_com(std::string(2 * 1024 * 1024, 'd')));
    servidor->esperar_ociosa();
    std::printf("pedido de permissão: do último byte enviado ao evento permissao (mediana de %d)\n", VOLTAS);
    std::printf("  normal          %8.2f ms, evento de %zu bytes\n", normal, carga_normal);
    std::printf("  2 MiB           %8.2f ms, evento de %zu bytes\n", grande, carga_grande);
    std::printf("FIGURA\tponte: pedido de 2 MiB -> evento\t%.2f\t%.2f\tms\n", grande, normal);
    return 0;
}
