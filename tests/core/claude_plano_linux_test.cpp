// Where the plan of a request that came without one is read from: only regular files inside
// Claude Code's folder, without blocking, from their end, while the CLI is still writing them.
#include <sys/stat.h>

#include <thread>

#include "apoio.hpp"
#include "claude/plano.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string chamada(const std::string& entrada) {
    return R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"ExitPlanMode","input":)" + entrada + "}]}}\n";
}

struct PlanoDaConversa : ::testing::Test {
    PastaTemporaria casa;
    fs::path claude = casa.caminho / ".claude";
    fs::path conversa = claude / "projects" / "-loja" / "s.jsonl";
    fs::path fora = casa.caminho / "fora.jsonl";

    std::optional<claude::PlanoAchado> achar(const fs::path& t, std::chrono::milliseconds paciencia = 300ms) {
        return claude::plano_da_conversa(t.string(), claude, paciencia);
    }
};

TEST_F(PlanoDaConversa, DaChamadaDoModeloOuDoArquivoQueElaNomeia) {
    const fs::path arquivo = claude / "plans" / "p.md";
    const std::string modo = R"({"type":"attachment","attachment":{"type":"plan_mode","planFilePath":")" + arquivo.string() + "\"}}\n";
    gravar_arquivo(conversa, chamada(R"({"plan":"# Do modelo"})"));
    auto p = achar(conversa);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->texto, "# Do modelo");
    EXPECT_EQ(p->fonte, "conversa");

    gravar_arquivo(arquivo, "# Do arquivo\n");
    gravar_arquivo(conversa, modo + chamada("{}"));
    p = achar(conversa);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->texto, "# Do arquivo\n");
    EXPECT_EQ(p->fonte, "arquivo");

    // A plan file the conversation names outside the folder is not read.
    gravar_arquivo(fora, "# Segredo\n");
    gravar_arquivo(conversa, R"({"type":"attachment","attachment":{"type":"plan_mode","planFilePath":")" + fora.string() + "\"}}\n" + chamada("{}"));
    EXPECT_FALSE(achar(conversa));
}

// Only the tail of a long transcript is read, and the line cut at its start is skipped.
TEST_F(PlanoDaConversa, SoOFimDeUmaConversaLonga) {
    std::string longa;
    const std::string linha = R"({"type":"user","message":{"content":")" + std::string(4000, 'x') + "\"}}\n";
    while (longa.size() < claude::CAUDA_DA_CONVERSA + 100000) longa += linha;
    gravar_arquivo(conversa, chamada(R"({"plan":"antigo, fora do fim"})") + longa + chamada(R"({"plan":"o último"})"));
    const auto p = achar(conversa);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->texto, "o último");
}

// The CLI asks before its transcript has the call (0.1 to 0.3 s measured): it is read again as
// it grows, for a bounded time.
TEST_F(PlanoDaConversa, EsperaAChamadaChegarAoArquivoPorUmTempoLimitado) {
    gravar_arquivo(conversa, R"({"type":"user","message":{"content":"PLAN"}})" "\n");
    std::thread escritor([&] {
        std::this_thread::sleep_for(250ms);
        std::ofstream(conversa, std::ios::app) << chamada(R"({"plan":"chegou"})");
    });
    const auto p = achar(conversa, 5000ms);
    escritor.join();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->texto, "chegou");

    gravar_arquivo(conversa, R"({"type":"user","message":{"content":"PLAN"}})" "\n");
    EXPECT_FALSE(achar(conversa, 200ms));
}

// Whatever the hook names is outside text: nothing outside the folder, no link out of it, no
// FIFO (which would block the open), no relative path.
TEST_F(PlanoDaConversa, SoArquivosComunsDentroDaPasta) {
    const std::string texto = chamada(R"({"plan":"x"})");
    gravar_arquivo(fora, texto);
    fs::create_directories(conversa.parent_path());
    fs::create_symlink(fora, claude / "projects" / "elo.jsonl");
    fs::create_directory_symlink(casa.caminho, claude / "projects" / "pasta-elo");
    ASSERT_EQ(::mkfifo((claude / "projects" / "fifo.jsonl").c_str(), 0600), 0);
    gravar_arquivo(conversa, texto);
    struct Caso {
        const char* o_que;
        std::string caminho;
    };
    const Caso casos[] = {
        {"fora da pasta", fora.string()},
        {"um elo para fora", (claude / "projects" / "elo.jsonl").string()},
        {"uma pasta-elo para fora", (claude / "projects" / "pasta-elo" / "fora.jsonl").string()},
        {"subindo com ..", (claude / "projects" / ".." / ".." / "fora.jsonl").string()},
        {"um FIFO", (claude / "projects" / "fifo.jsonl").string()},
        {"um caminho relativo", "projects/-loja/s.jsonl"},
        {"nenhum", ""},
        {"uma pasta", (claude / "projects").string()},
    };
    for (const auto& c : casos) EXPECT_FALSE(claude::plano_da_conversa(c.caminho, claude, 300ms)) << c.o_que;
    EXPECT_TRUE(achar(conversa));
}

}  // namespace
}  // namespace nimbra::teste
