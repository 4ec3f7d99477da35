/*
 * Writes through anotar and reads the file back to check that one call makes one stamped line. The
 * text is escaped first, then the size of the existing file decides whether to append or to start
 * afresh, and concurrent writers must not mix their lines. The tests share the fixture's temporary
 * folder layout, with logs/nimbra.log as the live file and nimbra.log.1 as the one kept.
 */
#include <regex>
#include <thread>

#include "apoio.hpp"
#include "base/log.hpp"

namespace nimbra::teste {
namespace {

using Log = ComApp;

TEST_F(Log, PrimeiraLinhaCriaAPastaComOsSegundosAtuais) {
    // Taken before the call, so the stamp cannot be lower. The 5 s above it leave room for a slow
    // machine.
    const auto antes = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    anotar(app, "aberta, versão 0.1.0");
    const auto linha = log();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(linha, m, std::regex("([0-9]+) aberta, versão 0\\.1\\.0\n")));
    EXPECT_GE(std::stoll(m[1]), antes);
    EXPECT_LE(std::stoll(m[1]), antes + 5);
}

// A file name or a hook's field quoted in a line cannot start another: "foto\n123 permitido.png"
// would otherwise write a line of its own.
TEST_F(Log, CaracteresDeControleEscapados) {
    const std::pair<std::string, std::string> casos[] = {
        {"converter /a/foto\n1700000000 permissão p1: permitido.png", "converter /a/foto\\n1700000000 permissão p1: permitido.png"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0e\x1b[31m\x7f", 11), "nul\\x00e\\x1b[31m\\x7f"},
        {"C1 \xC2\x85 e \xC2\x9B; \xC2\xA0 fica", "C1 \\u0085 e \\u009b; \xC2\xA0 fica"},
        {"sep \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA6", "sep \\u2028 \\u2029 \xE2\x80\xA6"},
        {"inválido \xFF\xC3", "inválido \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"acentos e \\ barras ficam", "acentos e \\ barras ficam"},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(escapar_para_o_log(texto), esperado) << texto;
    anotar(app, "tela: um\ndois");
    EXPECT_TRUE(std::regex_match(log(), std::regex("[0-9]+ tela: um\\\\ndois\n"))) << log();
}

// Above the limit the file starts afresh and the full one becomes nimbra.log.1 (the one before it
// goes); at exactly the limit it is kept and grows.
TEST_F(Log, RegraDoTamanho) {
    const auto anterior = pasta.caminho / "logs" / "nimbra.log.1";
    gravar_arquivo(anterior, "bem antiga\n");
    struct Caso {
        size_t tamanho;
        bool apagado;
    };
    for (const Caso c : {Caso{LIMITE_DO_LOG + 1, true}, Caso{LIMITE_DO_LOG, false}}) {
        const auto arquivo = pasta.caminho / "logs" / "nimbra.log";
        // Written without a newline, so in the case that is kept "nova" joins the x's on one line
        // and only the end of the file can be compared.
        gravar_arquivo(arquivo, std::string(c.tamanho, 'x'));
        anotar(app, "nova");
        const auto conteudo = log();
        if (c.apagado) {
            EXPECT_TRUE(std::regex_match(conteudo, std::regex("[0-9]+ nova\n"))) << c.tamanho;
            // The content of the full file has replaced "bem antiga", so just one older file is
            // kept.
            EXPECT_EQ(ler_arquivo(anterior), std::string(c.tamanho, 'x'));
        } else {
            EXPECT_GT(conteudo.size(), LIMITE_DO_LOG) << c.tamanho;
            EXPECT_TRUE(conteudo.ends_with(" nova\n"));
        }
    }
}

TEST_F(Log, SemPastaNaoFalha) {
    plataforma.sem_pastas = true;
    // Hides the fixture's app, which was built while the folders were still available.
    App app{plataforma};  // the folder is looked up when the run starts
    anotar(app, "só no stderr");
    EXPECT_FALSE(std::filesystem::exists(pasta.caminho / "logs"));
}

TEST_F(Log, LinhasDeVariasThreadsNuncaSeMisturam) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) anotar(app, "thread " + std::to_string(t) + " " + std::string(300, char('a' + t)));
        });
    for (auto& t : threads) t.join();
    std::istringstream s(log());
    std::string linha;
    int linhas = 0;
    // Group 2 and 299 repeats make 300 equal letters, so a piece of another thread's line breaks
    // the match.
    const std::regex forma("[0-9]+ thread ([0-7]) ([a-h])\\2{299}");
    while (std::getline(s, linha)) {
        ++linhas;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(linha, m, forma)) << linha.substr(0, 80);
        EXPECT_EQ(m[2].str()[0], char('a' + std::stoi(m[1])));
    }
    // 8 threads times 200 lines. At about 321 bytes each they come to some 514 kB, which
    // LIMITE_DO_LOG must exceed, or the file would start afresh and lose lines.
    EXPECT_EQ(linhas, 1600);
}

}  // namespace
}  // namespace nimbra::teste
