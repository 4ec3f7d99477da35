/*
 * Posts hooks and permission requests to the bridge and compares the sounds asked of the in-memory
 * desktop with those expected. A sound is recorded on the bridge's thread before the `claude`
 * event or the showing of the island that follows it, so the helpers wait for that later sign;
 * once they return, the list can be read, even to prove that nothing played. The list is shared
 * with that thread and is copied under the desktop's mutex.
 */
#include "app/bandeja.hpp"
#include "app/comandos.hpp"
#include "app/sons.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

struct Sons : ComPonte {
    std::shared_ptr<sons::Sons> estado;

    // The sound state exists only after registrar, so it is looked up last. With a zero interval,
    // sounds close together are all heard; the burst test sets its own.
    void SetUp() override {
        ComPonte::SetUp();
        sons::registrar(app);
        estado = app.estado.buscar<sons::Sons>();
        estado->intervalo = 0ms;
    }
    std::vector<std::string> tocados() {
        std::lock_guard t(plataforma.mutex);
        return plataforma.sons;
    }
    // A hook answered at once; any sound, then its `claude` event, follow on the bridge's thread.
    void gancho(const std::string& evento) {
        // Counted before posting, since the event may arrive before the reply has been read.
        const size_t antes = eventos("claude").size();
        trocar(post("/claude/evento", Json{{"hook_event_name", evento}, {"session_id", "s1"}}.dump()));
        ASSERT_TRUE(esperar_que([&] { return eventos("claude").size() > antes; }));
    }
    // The island is shown once the card's sound was asked for (first in its link).
    int mostrada() {
        std::lock_guard t(plataforma.mutex);
        return plataforma.janelas.at(ROTULO_ILHA).mostrada;
    }
    // The client is kept in pedidos so that it outlives this call and the request stays pending.
    void cartao() {
        const int antes = mostrada();
        auto c = std::make_unique<Cliente>(porta());
        c->enviar(post("/claude/permissao", fixture("permission_request.json")));
        ASSERT_TRUE(esperar_que([&] { return mostrada() > antes; }));
        pedidos.push_back(std::move(c));
    }
    std::vector<std::unique_ptr<Cliente>> pedidos;
};

TEST_F(Sons, CartaoEFimDoTurnoTocamOsSeusOutrosEventosNao) {
    struct Caso {
        const char* evento;  // nullptr: a permission card
        std::vector<std::string> esperado;
    };
    const Caso casos[] = {
        {nullptr, {"dialog-question"}},
        {"Stop", {"complete"}},
        {"UserPromptSubmit", {}},
        {"Notification", {}},
        {"SessionEnd", {}},
        {"PreToolUse", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento ? c.evento : "cartão");
        {
            std::lock_guard t(plataforma.mutex);
            plataforma.sons.clear();
        }
        if (c.evento) gancho(c.evento); else cartao();
        EXPECT_EQ(tocados(), c.esperado);
    }
}

TEST_F(Sons, DesligadosNaBandejaSilenciamEFicamDesligadosNaProximaAbertura) {
    ASSERT_TRUE(construir_bandeja(app, false, false, false, sons::ligados(app)));
    EXPECT_TRUE(plataforma.marcas["sons"]);  // on by default
    plataforma.marcas["sons"] = false;
    plataforma.bandeja.ao_escolher("sons");
    cartao();
    gancho("Stop");
    EXPECT_EQ(tocados(), std::vector<std::string>{});

    // The next start reads the choice back.
    sons::registrar(app);
    EXPECT_FALSE(sons::ligados(app));
    // Looked up again because `estado` was fetched before this second registrar.
    app.estado.buscar<sons::Sons>()->intervalo = 0ms;
    plataforma.marcas["sons"] = true;
    plataforma.bandeja.ao_escolher("sons");
    sons::registrar(app);
    EXPECT_TRUE(sons::ligados(app));
    app.estado.buscar<sons::Sons>()->intervalo = 0ms;
    gancho("Stop");
    EXPECT_EQ(tocados(), std::vector<std::string>{"complete"});
}

// The tour silences the end of a turn but not a card. Either `rodando` false or the page's
// `pronta` brings the other sounds back, hence the two "complete" at the end.
TEST_F(Sons, DuranteOTourSoUmPedidoDeVerdadeSeOuve) {
    auto comando = [&](const std::string& nome, const Json& corpo) {
        EXPECT_TRUE(despachar_e_esperar(app, {ROTULO_ILHA, nome, corpo.dump(), {}}).ok) << nome;
    };
    comando("tour", {{"rodando", true}});
    gancho("Stop");
    EXPECT_EQ(tocados(), std::vector<std::string>{});
    // A real request ends the tour on the page, and needs the user.
    cartao();
    EXPECT_EQ(tocados(), std::vector<std::string>{"dialog-question"});

    comando("tour", {{"rodando", false}});
    gancho("Stop");
    comando("tour", {{"rodando", true}});
    comando("pronta", Json::object());  // a page loaded again runs no tour
    gancho("Stop");
    EXPECT_EQ(tocados(), (std::vector<std::string>{"dialog-question", "complete", "complete"}));
}

// The interval is shared by both kinds of sound: the first card plays, and the second card and the
// Stop, well within 10 s, do not.
TEST_F(Sons, UmaRajadaTocaUmaVez) {
    estado->intervalo = 10s;
    cartao();
    cartao();
    gancho("Stop");
    EXPECT_EQ(tocados(), std::vector<std::string>{"dialog-question"});
}

}  // namespace
}  // namespace nimbra::teste
