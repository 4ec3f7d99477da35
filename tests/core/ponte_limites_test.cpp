// The bridge's limits as an attacker meets them: a peer that trickles, floods, waits or sends
// megabytes of text (another user of the machine: ponte_guarda_test.cpp).

#include <atomic>
#include <regex>

#include "base/sistema.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using Limites = ComPonte;

std::string repetido(std::string_view pedaco, size_t vezes) {
    std::string r;
    r.reserve(pedaco.size() * vezes);
    for (size_t i = 0; i < vezes; ++i) r += pedaco;
    return r;
}

bool tem_linha(const std::vector<std::string>& linhas, const std::string& padrao) {
    const std::regex r(padrao);
    return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return std::regex_match(l, r); });
}

// A byte every 50 ms never lets a 200 ms read time-out pass, but the request's deadline does.
TEST_F(Limites, PingaPingaECortadoNoPrazoDoPedido) {
    Cliente c(porta());
    ASSERT_TRUE(c.conectado());
    const std::string pedido = post("/claude/evento", R"({"hook_event_name":"Stop"})");
    std::atomic<bool> acabou_de_pingar{false};
    std::thread pingador([&] {
        for (size_t i = 0; i < pedido.size() && i < 100; ++i) {  // 100 bytes: 5 s
            if (!c.enviar(std::string_view(pedido).substr(i, 1))) break;
            std::this_thread::sleep_for(50ms);
        }
        acabou_de_pingar = true;
    });
    EXPECT_EQ(c.receber_tudo(), "");
    EXPECT_FALSE(acabou_de_pingar) << "a conexão só caiu quando o cliente parou de mandar";
    pingador.join();
    EXPECT_TRUE(eventos("claude").empty());
}

// Past the cap new connections close at once; the held ones end at their deadline and hooks
// get through again.
TEST_F(Limites, ConexoesAlemDoLimiteFechamNaHora) {
    abrir({1s, 120s, 4});
    std::vector<std::unique_ptr<Cliente>> ociosas;
    for (int i = 0; i < 4; ++i) ociosas.push_back(std::make_unique<Cliente>(porta()));
    // Accepted in order, the four hold every place before the fifth arrives: it is closed while
    // they are still open (a fifth held to its deadline would find them closed before it).
    Cliente quinta(porta());
    EXPECT_EQ(quinta.receber_tudo(), "");
    for (auto& o : ociosas) EXPECT_TRUE(o->nada_chegou()) << "uma ociosa caiu antes da quinta";

    servidor->esperar_ociosa();
    EXPECT_EQ(trocar(post("/claude/evento", R"({"hook_event_name":"Stop"})")), resposta("200 OK"));
    EXPECT_EQ(evento("claude")["evento"], "Stop");
}

// The 33rd waiting request is left to the terminal at once, and says so in the log.
TEST_F(Limites, TrintaEDoisPedidosEsperamOResto) {
    std::vector<std::unique_ptr<Cliente>> esperando;
    for (size_t i = 0; i < ponte::MAX_PENDENTES; ++i) {
        esperando.push_back(std::make_unique<Cliente>(porta()));
        esperando.back()->enviar(post("/claude/permissao", fixture("permission_request.json")));
    }
    ASSERT_TRUE(esperar_que([&] { return pendentes->quantos() == ponte::MAX_PENDENTES; }));

    EXPECT_EQ(trocar(post("/claude/permissao", fixture("permission_request.json"))), resposta("200 OK"));
    EXPECT_EQ(pendentes->quantos(), ponte::MAX_PENDENTES);
    EXPECT_EQ(eventos("permissao").size(), ponte::MAX_PENDENTES);
    EXPECT_TRUE(tem_linha(linhas_do_log(), "permissão p32: terminal, já há 32 pedidos esperando"));
    for (auto& e : esperando) EXPECT_TRUE(e->nada_chegou());

    // One decided: room for the next.
    EXPECT_TRUE(decidir_na_tela(app, "p0", "negar"));
    ASSERT_TRUE(esperar_que([&] { return pendentes->quantos() == ponte::MAX_PENDENTES - 1; }));
    Cliente outro(porta());
    outro.enviar(post("/claude/permissao", fixture("permission_request.json")));
    EXPECT_EQ(evento("permissao", ponte::MAX_PENDENTES)["id"], "p33");
}

// What reaches the pages is cut to a length they can lay out, and the cut travels with it.
TEST_F(Limites, TextosEnormesCortadosComOCorteAnotado) {
    abrir({10s, 120s});  // megabytes must arrive within the deadline, on a busy machine too
    const size_t dois_mega = 2 * 1024 * 1024;
    Json corpo = Json::parse(fixture("permission_request.json"));
    corpo["tool_input"]["description"] = std::string(dois_mega, 'd');
    corpo["tool_input"]["command"] = repetido("ã", ponte::LIMITE_DO_TEXTO + 1);
    corpo["cwd"] = "/home/ana/" + std::string(ponte::LIMITE_DO_TEXTO, 'p');
    Cliente c(porta());
    c.enviar(post("/claude/permissao", corpo.dump()));
    const Json carga = evento("permissao");
    EXPECT_EQ(carga["entrada"]["description"], std::string(ponte::LIMITE_DO_TEXTO, 'd'));
    EXPECT_EQ(carga["entrada"]["command"], repetido("ã", ponte::LIMITE_DO_TEXTO));
    EXPECT_EQ(carga["pasta"].get<std::string>().size(), ponte::LIMITE_DO_TEXTO);
    EXPECT_EQ(carga["cortes"].dump(), R"({"/pasta":16394,"/entrada/command":16385,"/entrada/description":2097152})");
    EXPECT_EQ(carga["entrada"].size(), corpo["tool_input"].size()) << "nenhum campo some";

    // Many texts each under the limit still share one budget; the list is cut where it runs out.
    Json muitos = Json::array();
    for (int i = 0; i < 100; ++i) muitos.push_back(std::string(1000, 'x'));
    Cliente d(porta());
    d.enviar(post("/claude/permissao", Json{{"tool_name", "mcp__a__b"}, {"tool_input", {{"linhas", muitos}}}}.dump()));
    const Json outra = evento("permissao", 1);
    const auto& linhas = outra["entrada"]["linhas"];
    size_t total = 0;
    for (const auto& l : linhas) total += l.get<std::string>().size();
    EXPECT_LE(total, ponte::LIMITE_DA_ENTRADA);
    EXPECT_LT(linhas.size(), 100u);
    EXPECT_EQ(outra["cortes"]["/entrada/linhas"], 100);

    // A short request carries no cuts at all.
    Cliente e(porta());
    e.enviar(post("/claude/permissao", fixture("permission_request.json")));
    EXPECT_FALSE(evento("permissao", 2).contains("cortes"));

    // Ordinary events: the message and the title too.
    trocar(post("/claude/evento", Json{{"hook_event_name", "Notification"},
                                       {"session_id", "s"},
                                       {"message", std::string(dois_mega, 'm')},
                                       {"session_title", repetido("é", ponte::LIMITE_DO_TEXTO + 5)}}
                                      .dump()));
    const Json claude = evento("claude");
    EXPECT_EQ(claude["mensagem"].get<std::string>().size(), ponte::LIMITE_DO_TEXTO);
    EXPECT_EQ(claude["titulo"], repetido("é", ponte::LIMITE_DO_TEXTO));
    EXPECT_EQ(claude["cortes"].dump(), R"({"/mensagem":2097152,"/titulo":16389})");
}

}  // namespace
}  // namespace nimbra::teste
