#include "app/comandos.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

// A hook's `claude` payload as the bridge builds it.
Json carga(const std::string& evento, const std::string& sessao, Json extra = Json::object()) {
    Json c = {{"evento", evento}, {"sessao", sessao}, {"pasta", "/home/ana/" + sessao}, {"ferramenta", ""},
              {"entrada", Json::object()}, {"tipo", ""}, {"mensagem", ""}, {"titulo", ""}};
    c.update(extra);
    return c;
}

struct ConversasSoltas : ComApp {
    int64_t agora = 1'800'000'000'000;
    ponte::Conversas conversas{[this] { return agora; }};

    std::vector<Json> emitidas() {
        std::vector<Json> r;
        for (const auto& e : plataforma.eventos_chamados("conversa")) r.push_back(e.dado);
        return r;
    }
    Json ultima() {
        auto e = emitidas();
        return e.empty() ? Json() : e.back();
    }
};

// What each event, card and decision leaves a conversation reading, one step after another.
TEST_F(ConversasSoltas, CadaPassoDeixaOEstadoQueALinhaMostra) {
    struct Passo {
        std::function<void()> fazer;
        const char* estado;
        const char* acao;
        const char* ferramenta;  // the tool whose action the line words
        bool pedido;             // it names what the terminal asks about
    };
    const Json comando = {{"command", "npm test"}};
    const Passo passos[] = {
        {[&] { conversas.evento(app, carga("SessionStart", "loja"), false); }, "parado", "", "", false},
        {[&] { conversas.evento(app, carga("UserPromptSubmit", "loja"), false); }, "pensando", "pensando", "", false},
        {[&] { conversas.evento(app, carga("PreToolUse", "loja", {{"ferramenta", "Bash"}, {"entrada", comando}}), false); },
         "trabalhando", "", "Bash", false},
        {[&] { conversas.evento(app, carga("PostToolUse", "loja"), false); }, "pensando", "pensando", "Bash", false},
        {[&] { conversas.evento(app, carga("Notification", "loja", {{"tipo", "permission_prompt"}, {"ferramenta", "Bash"}}), false); },
         "esperando", "pedindo permissão no terminal", "Bash", true},
        // Another kind of notification leaves what the terminal asks about in place.
        {[&] { conversas.evento(app, carga("Notification", "loja", {{"tipo", "auth"}, {"mensagem", "entre"}}), false); },
         "esperando", "pedindo permissão no terminal", "Bash", true},
        {[&] { conversas.evento(app, carga("Stop", "loja"), false); }, "pronto", "pronto", "Bash", false},
        {[&] { conversas.evento(app, carga("Notification", "loja", {{"tipo", "idle_prompt"}}), false); },
         "parado", "esperando você", "Bash", false},
        {[&] { conversas.pedido(app, "loja", "/home/ana/loja", ""); }, "esperando", "pedindo permissão", "Bash", false},
        // A card of it already asks: the terminal's own prompt for it changes nothing.
        {[&] { conversas.evento(app, carga("Notification", "loja", {{"tipo", "permission_prompt"}}), true); },
         "esperando", "pedindo permissão", "Bash", false},
        {[&] { conversas.decidido(app, "loja", "plano-aprovar", "ExitPlanMode", {}); }, "trabalhando", "", "ExitPlanMode", false},
        {[&] { conversas.decidido(app, "loja", "responder", "AskUserQuestion", {}); }, "pensando", "pensando", "ExitPlanMode", false},
        {[&] { conversas.decidido(app, "loja", "permitir", "Read", {{"file_path", "/a.c"}, {"outra", "x"}}); },
         "trabalhando", "", "Read", false},
        {[&] { conversas.decidido(app, "loja", "negar", "Read", {}); }, "pensando", "pensando", "Read", false},
        {[&] { conversas.decidido(app, "loja", "terminal", "Read", {}); }, "esperando", "pedindo permissão no terminal", "Read", false},
        {[&] { conversas.decidido(app, "loja", "plano-continuar", "", {}); }, "pensando", "pensando", "Read", false},
        {[&] { conversas.pedido(app, "loja", "", ""); }, "esperando", "pedindo permissão", "Read", false},
        {[&] { conversas.fim_do_pedido(app, "loja", false, false); }, "esperando", "pedindo permissão no terminal", "Read", false},
        {[&] { conversas.fim_do_pedido(app, "loja", true, false); }, "parado", "esperando você", "Read", false},
    };
    for (size_t i = 0; i < std::size(passos); ++i) {
        agora += 1000;
        passos[i].fazer();
        const Json c = ultima();
        SCOPED_TRACE(i);
        EXPECT_EQ(c["id"], "loja");
        EXPECT_EQ(c["pasta"], "/home/ana/loja");
        EXPECT_EQ(c["estado"], passos[i].estado);
        EXPECT_EQ(c["acao"], passos[i].acao);
        EXPECT_EQ(c["ferramenta"], passos[i].ferramenta);
        EXPECT_EQ(c["pedido"].is_object(), passos[i].pedido);
        EXPECT_EQ(c["ts"], agora);
    }
    // Only the keys a line is worded from, each cut short.
    EXPECT_EQ(ultima()["entrada"].dump(), R"({"file_path":"/a.c"})");
    EXPECT_EQ(emitidas().size(), std::size(passos));
}

// A card that ends while another of the same conversation waits, or once it has moved on, leaves
// the line alone; so does a decision for a conversation that already ended.
TEST_F(ConversasSoltas, FimDoPedidoSoMudaQuemAindaEspera) {
    conversas.pedido(app, "loja", "/home/ana/loja", "");
    conversas.fim_do_pedido(app, "loja", true, true);
    conversas.evento(app, carga("UserPromptSubmit", "loja"), false);
    conversas.fim_do_pedido(app, "loja", true, false);
    conversas.fim_do_pedido(app, "ninguem", true, false);
    EXPECT_EQ(emitidas().size(), 2u);
    EXPECT_EQ(ultima()["estado"], "pensando");

    conversas.evento(app, carga("SessionEnd", "loja"), false);
    EXPECT_EQ(ultima().dump(), R"({"id":"loja","fim":true})");
    conversas.decidido(app, "loja", "permitir", "Bash", {});
    conversas.evento(app, carga("SessionEnd", "loja"), false);
    conversas.evento(app, carga("Stop", ""), false);
    conversas.pedido(app, "", "/x", "");
    EXPECT_EQ(emitidas().size(), 3u);
    EXPECT_EQ(conversas.lista(), Json::array());
}

// The list is newest first; another agent's conversation says whose it is, Claude Code's do not.
TEST_F(ConversasSoltas, ListaDaMaisRecenteParaAMaisAntiga) {
    conversas.evento(app, carga("UserPromptSubmit", "a"), false);
    agora += 5;
    conversas.evento(app, carga("PreToolUse", "b", {{"agente", "codex"}}), false);
    agora += 5;
    conversas.evento(app, carga("Stop", "c"), false);
    agora += 5;
    conversas.evento(app, carga("Stop", "a"), false);
    std::vector<std::string> ids;
    for (const auto& c : conversas.lista()) ids.push_back(c["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(conversas.lista()[2]["agente"], "codex");
    EXPECT_FALSE(conversas.lista()[0].contains("agente"));

    conversas.reenviar(app, ROTULO_ILHA);
    const auto todas = plataforma.eventos_chamados("conversas");
    ASSERT_EQ(todas.size(), 1u);
    EXPECT_EQ(todas[0].alvo, ROTULO_ILHA);
    EXPECT_EQ(todas[0].dado, conversas.lista());
}

// Silent for three hours: gone at the next change, and the pages told. A full table makes room
// by the one heard from longest ago.
TEST_F(ConversasSoltas, CalaTresHorasOuMaisAntigaComATabelaCheiaSai) {
    conversas.evento(app, carga("Stop", "velha"), false);
    agora += std::chrono::duration_cast<std::chrono::milliseconds>(ponte::VIDA_DA_CONVERSA).count();
    conversas.evento(app, carga("Stop", "nova"), false);
    EXPECT_EQ(conversas.lista().size(), 2u);
    agora += 1;
    conversas.evento(app, carga("Stop", "nova"), false);
    EXPECT_EQ(conversas.lista().size(), 1u);
    EXPECT_EQ(emitidas()[2].dump(), R"({"id":"velha","fim":true})");

    for (size_t i = 1; i < ponte::MAX_CONVERSAS; ++i) {
        agora += 1;
        conversas.evento(app, carga("Stop", "s" + std::to_string(i)), false);
    }
    EXPECT_EQ(conversas.lista().size(), ponte::MAX_CONVERSAS);
    conversas.evento(app, carga("Stop", "nova"), false);  // heard from again: now the newest
    agora += 1;
    conversas.evento(app, carga("Stop", "outra"), false);
    EXPECT_EQ(conversas.lista().size(), ponte::MAX_CONVERSAS);
    EXPECT_EQ(emitidas()[emitidas().size() - 2].dump(), R"({"id":"s1","fim":true})");
}

using ConversasDaPonte = ComPonte;

// Through the bridge: hook events and a card make the conversations; the island page that loads
// again (`pronta`) gets both and the card, and its click answers the card once it reports it again.
TEST_F(ConversasDaPonte, PaginaQueRecarregaRecebeConversasECartao) {
    const std::string loja = "5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b";  // the fixture's conversation
    trocar(post("/claude/evento", Json{{"hook_event_name", "UserPromptSubmit"}, {"session_id", "api"}, {"cwd", "/p/api"}}.dump()));
    EXPECT_EQ(evento("conversa")["estado"], "pensando");
    Cliente cliente(porta());
    cliente.enviar(post("/claude/permissao", fixture("permission_request.json")));
    evento("permissao");
    EXPECT_EQ(evento("conversa", 1)["id"], loja);
    EXPECT_EQ(evento("conversa", 1)["acao"], "pedindo permissão");
    ASSERT_TRUE(ponte::marcar_visto(app, "p0"));

    const auto chamar = [&](const std::string& nome, const Json& corpo) {
        return despachar_e_esperar(app, plataforma::Chamada{ROTULO_ILHA, nome, corpo.dump(), {}});
    };
    ASSERT_TRUE(chamar("pronta", Json::object()).ok);
    const auto listas = eventos("conversas");
    ASSERT_EQ(listas.size(), 1u);
    EXPECT_EQ(listas[0].alvo, ROTULO_ILHA);
    ASSERT_EQ(listas[0].dado.size(), 2u);
    EXPECT_EQ(listas[0].dado[0]["id"], loja);
    EXPECT_EQ(listas[0].dado[0]["estado"], "esperando");
    EXPECT_EQ(listas[0].dado[1]["id"], "api");
    EXPECT_EQ(evento("permissao", 1)["id"], "p0");

    // The card drawn anew has its guard again: not yet reported, its click approves nothing.
    EXPECT_EQ(chamar("decidir", {{"id", "p0"}, {"acao", "permitir"}}).corpo, "false");
    EXPECT_EQ(chamar("cartao_visto", {{"id", "p0"}}).corpo, "true");
    EXPECT_EQ(chamar("decidir", {{"id", "p0"}, {"acao", "permitir"}}).corpo, "true");
    EXPECT_EQ(cliente.receber_tudo(), resposta("200 OK", R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"));
    const Json agora = evento("conversa", 2);
    EXPECT_EQ(agora["estado"], "trabalhando");
    EXPECT_EQ(agora["ferramenta"], "Bash");
    EXPECT_EQ(agora["entrada"]["command"], "rm -rf node_modules && npm ci");
}

// The agent gives up on a card (the client leaves): its conversation waits for the user. The
// time limit hands it to the terminal instead, which still asks.
TEST_F(ConversasDaPonte, CartaoQueAcabaSemOUsuario) {
    abrir({200ms, 1s});
    {
        Cliente cliente(porta());
        cliente.enviar(post("/claude/permissao", fixture("permission_request.json")));
        evento("permissao");
    }
    EXPECT_EQ(evento("conversa", 1)["acao"], "esperando você");
    Cliente cliente(porta());
    cliente.enviar(post("/claude/permissao", fixture("permission_request.json")));
    EXPECT_EQ(cliente.receber_tudo(), resposta("200 OK"));
    const Json c = evento("conversa", 3);
    EXPECT_EQ(c["estado"], "esperando");
    EXPECT_EQ(c["acao"], "pedindo permissão no terminal");
}

}  // namespace
}  // namespace nimbra::teste
