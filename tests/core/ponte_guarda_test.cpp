// Who may hold and speak on the bridge's connections: another user is turned away on accepting,
// in a summary rather than a line each; one process holds only its share; a forwarder's
// connection speaks only with the secret.

#include "base/sistema.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using namespace std::chrono_literals;

struct Guarda : ComPonte {
    void de_outro_usuario(bool sim) {
        std::lock_guard t(plataforma.mutex);
        if (sim)
            plataforma.dono_das_conexoes = usuario_atual() + 1;
        else
            plataforma.dono_das_conexoes.reset();
    }
    // Every connection from one process running `programa`.
    void de_um_processo(const std::string& programa, int32_t pid = 4242) {
        std::lock_guard t(plataforma.mutex);
        plataforma.processo_das_conexoes = plataforma::Processo{pid, 1};
        plataforma.programas[pid] = programa;
    }
    size_t linhas_com(const std::string& pedaco) {
        const auto l = linhas_do_log();
        return std::count_if(l.begin(), l.end(), [&](const std::string& x) { return x.find(pedaco) != std::string::npos; });
    }
    std::string segredo() {
        auto s = ponte::segredo_da_ponte(pasta.caminho / "config", true);
        EXPECT_TRUE(s) << s.error();
        return s ? *s : "";
    }
    std::string com_cabecalho(const std::string& rota, const std::string& corpo, const std::string& cabecalho) {
        std::string p = post(rota, corpo);
        return p.insert(p.find("\r\n") + 2, cabecalho);
    }
};

// Turned away before a byte is read: no answer at all, and one summary line for a burst.
TEST_F(Guarda, OutroUsuarioFechadoAoAceitarComUmResumoNoLog) {
    de_outro_usuario(true);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(trocar(post("/claude/permissao", fixture("permission_request.json"))), "") << i;
    servidor->esperar_ociosa();
    EXPECT_TRUE(eventos("permissao").empty());
    EXPECT_EQ(linhas_com("recusad"), 1u);
    EXPECT_EQ(linhas_com("ponte: 1 conexão recusada de outro usuário no último minuto"), 1u);

    de_outro_usuario(false);
    EXPECT_EQ(trocar(post("/claude/evento", R"({"hook_event_name":"Stop"})")), resposta("200 OK"));
}

TEST(Vagas, ResumoDasRecusasUmaVezPorMinuto) {
    ponte::Vagas v(8);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(v.recusar(t0), "ponte: 1 conexão recusada de outro usuário no último minuto");
    EXPECT_EQ(v.recusar(t0 + 1s), std::nullopt);
    EXPECT_EQ(v.recusar(t0 + 59s), std::nullopt);
    EXPECT_EQ(v.resumo_devido(t0 + 59s), std::nullopt);
    EXPECT_EQ(v.resumo_devido(t0 + 60s), "ponte: 2 conexões recusadas de outro usuário no último minuto");
    EXPECT_EQ(v.resumo_devido(t0 + 200s), std::nullopt);  // nothing new to tell
    EXPECT_EQ(v.recusar(t0 + 300s), "ponte: 1 conexão recusada de outro usuário no último minuto");
}

// One process holding its share idle leaves the rest to the others.
TEST_F(Guarda, UmProcessoSoTomaSuaParte) {
    abrir({1s, 120s, 8, 3});
    de_um_processo("node");
    std::vector<std::unique_ptr<Cliente>> ociosas;
    for (int i = 0; i < 3; ++i) ociosas.push_back(std::make_unique<Cliente>(porta()));
    Cliente quarta(porta());
    EXPECT_EQ(quarta.receber_tudo(), "");
    for (auto& o : ociosas) EXPECT_TRUE(o->nada_chegou());

    {
        std::lock_guard t(plataforma.mutex);
        plataforma.processo_das_conexoes.reset();  // each connection its own process again
    }
    EXPECT_EQ(trocar(post("/claude/evento", R"({"hook_event_name":"Stop"})")), resposta("200 OK"));
}

// A forwarder's connection (or one whose process is gone) speaks only with the secret; the
// agent's own connection needs none.
TEST_F(Guarda, RepassadaSoComOSegredo) {
    const std::string certo = segredo();
    std::string errado = certo;
    errado.back() = errado.back() == '0' ? '1' : '0';
    struct Caso {
        const char* nome;
        std::string programa;  // empty: the process is not found
        std::string cabecalho;
        bool aceito;
    };
    const Caso casos[] = {
        {"agente local", "claude", "", true},
        {"ssh sem segredo", "ssh", "", false},
        {"ssh com outro segredo", "ssh", "X-Nimbra-Segredo: " + errado + "\r\n", false},
        {"ssh com segredo vazio", "ssh", "X-Nimbra-Segredo:\r\n", false},
        {"ssh com o segredo", "ssh", "X-Nimbra-Segredo: " + certo + "\r\n", true},
        {"socat com o segredo, nome em minúsculas", "socat", "x-nimbra-segredo: " + certo + "\r\n", true},
        {"processo não encontrado", "", "", false},
        {"processo não encontrado, com o segredo", "", "X-Nimbra-Segredo: " + certo + "\r\n", true},
    };
    size_t cartoes = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        {
            std::lock_guard t(plataforma.mutex);
            plataforma.sem_processos = c.programa.empty();
        }
        if (!c.programa.empty()) de_um_processo(c.programa);
        Cliente cliente(porta());
        cliente.enviar(com_cabecalho("/claude/permissao", fixture("permission_request.json"), c.cabecalho));
        if (c.aceito) {
            const Json carga = evento("permissao", cartoes++);
            EXPECT_TRUE(decidir_na_tela(app, carga["id"], "permitir"));
            EXPECT_NE(cliente.receber_tudo().find("\"behavior\":\"allow\""), std::string::npos);
        } else {
            EXPECT_EQ(cliente.receber_tudo(), resposta("403 Forbidden"));
        }
        // The other routes alike: an event from a forwarder without the secret changes nothing.
        const std::string r = trocar(com_cabecalho("/claude/evento", R"({"hook_event_name":"Stop","session_id":"s"})", c.cabecalho));
        EXPECT_EQ(r, c.aceito ? resposta("200 OK") : resposta("403 Forbidden"));
    }
    servidor->esperar_ociosa();
    EXPECT_EQ(eventos("permissao").size(), cartoes);
    EXPECT_LE(linhas_com("sem o segredo da ponte"), 1u);  // at most once a minute, not per request
}

// Made once, the user's alone, the same at every call; a damaged one is reported, not replaced.
TEST(SegredoDaPonte, CriadoUmaVezSoDoUsuario) {
    PastaTemporaria tmp;
    const auto pasta = tmp.caminho / "config";
    EXPECT_FALSE(ponte::segredo_da_ponte(pasta, false));
    const auto s = ponte::segredo_da_ponte(pasta, true);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->size(), 64u);
    EXPECT_EQ(ponte::segredo_da_ponte(pasta, true), s);
    EXPECT_EQ(ponte::segredo_da_ponte(pasta, false), s);
    EXPECT_NE(*ponte::segredo_da_ponte(PastaTemporaria().caminho, true), *s);
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(pasta / ponte::ARQUIVO_DO_SEGREDO).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    gravar_arquivo(pasta / ponte::ARQUIVO_DO_SEGREDO, "curto\n");
    EXPECT_FALSE(ponte::segredo_da_ponte(pasta, true));
    EXPECT_EQ(ler_arquivo(pasta / ponte::ARQUIVO_DO_SEGREDO), "curto\n");
}

// When the table is full a newcomer takes the place of its own process's oldest conversation, or
// of one quiet for long enough; a table of active conversations of other processes keeps them all.
TEST(Processos, NovatoNaoTiraUmaConversaAtiva) {
    using P = plataforma::Processo;
    const auto t0 = std::chrono::steady_clock::now();
    struct Caso {
        const char* nome;
        P novato;
        std::chrono::minutes depois;
        const char* sai;  // nullptr: the newcomer is not kept
    };
    const Caso casos[] = {
        {"mesmo processo de a", P{1, 1}, 0min, "a"},
        {"mesmo processo de b", P{2, 1}, 0min, "b"},
        {"outro processo, todas ativas", P{9, 1}, 28min, nullptr},
        {"outro processo, a mais antiga quieta", P{9, 1}, 31min, "b"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ponte::Processos p(3);
        ASSERT_TRUE(p.ouvir("a", P{1, 1}, t0));
        ASSERT_TRUE(p.ouvir("b", P{2, 1}, t0 + 1min));
        ASSERT_TRUE(p.ouvir("c", P{3, 1}, t0 + 2min));
        EXPECT_FALSE(p.ouvir("a", P{1, 1}, t0 + 2min));  // heard again: no longer the oldest
        const bool guardado = p.ouvir("novo", c.novato, t0 + 2min + c.depois);
        EXPECT_EQ(guardado, c.sai != nullptr);
        EXPECT_EQ(p.de("novo").has_value(), c.sai != nullptr);
        for (const char* s : {"a", "b", "c"}) EXPECT_EQ(p.de(s).has_value(), !c.sai || std::string(s) != c.sai) << s;
    }
}

}  // namespace
}  // namespace nimbra::teste
