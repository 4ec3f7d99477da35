// Where the program's files and Claude Code's settings land on Windows, and the settings file's
// bytes on a system whose editors write CRLF.
#include <windows.h>

#include <cstdlib>

#include "apoio.hpp"
#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "claude/claude.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;

// The errno value of a failed call, 0 when it succeeded.
template <typename R>
int falha(const R& r) {
    return r ? 0 : r.error();
}

fs::path variavel(const wchar_t* nome) {
    const wchar_t* v = ::_wgetenv(nome);
    return v ? fs::path(v) : fs::path();
}

TEST(PastasWindows, DoProgramaNasPastasDoPerfil) {
    const fs::path appdata = variavel(L"APPDATA"), local = variavel(L"LOCALAPPDATA"), perfil = variavel(L"USERPROFILE");
    ASSERT_FALSE(appdata.empty() || local.empty() || perfil.empty()) << "o Wine não definiu as pastas do perfil";
    struct Caso {
        const char* nome;
        Resultado<fs::path> obtida;
        fs::path esperada;
    };
    const Caso casos[] = {
        {"configuração", pasta_de_configuracao(), appdata / "com.zorvane.nimbra"},
        {"logs", pasta_de_logs(), local / "com.zorvane.nimbra" / "logs"},
        {"dados da web", pasta_de_dados_web(), local / "com.zorvane.nimbra" / "webview"},
        {"pessoal", pasta_pessoal(), perfil},
    };
    for (const auto& c : casos) {
        ASSERT_TRUE(c.obtida) << c.nome << ": " << c.obtida.error();
        EXPECT_EQ(*c.obtida, c.esperada) << c.nome;
        EXPECT_TRUE(c.obtida->is_absolute()) << c.nome;
    }

    // The shell's known folders come first: a variable changed under the program does not move
    // its files.
    Ambiente amb;
    amb.definir("APPDATA", "C:\\outro");
    amb.definir("LOCALAPPDATA", "relativa");
    EXPECT_EQ(pasta_de_configuracao(), casos[0].obtida);
    EXPECT_EQ(pasta_de_logs(), casos[1].obtida);
}

TEST(PastasWindows, PastaDoClaudeNoPerfil) {
    struct Caso {
        std::optional<std::string> config, perfil, home;
        std::optional<std::string> pasta;
    };
    const Caso casos[] = {
        {"D:\\cfg\\claude", "C:\\Users\\ana", "C:\\msys\\home\\ana", "D:\\cfg\\claude"},
        {std::nullopt, "C:\\Users\\ana", "C:\\msys\\home\\ana", "C:\\Users\\ana\\.claude"},
        {std::nullopt, std::nullopt, "C:\\msys\\home\\ana", "C:\\msys\\home\\ana\\.claude"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        Ambiente amb;
        amb.definir("CLAUDE_CONFIG_DIR", c.config);
        amb.definir("USERPROFILE", c.perfil);
        amb.definir("HOME", c.home);
        const auto pasta = claude::pasta_do_claude();
        EXPECT_EQ(pasta ? std::optional(pasta->string()) : std::nullopt, c.pasta) << c.perfil.value_or("-");
        if (c.pasta) {
            EXPECT_EQ(claude::ler_estado().caminho, *c.pasta + "\\settings.json");
        }
    }
}

// A user name outside the system's code page, and a file name that reaches the core as UTF-8
// text (a hook's JSON): both name the same files the wide calls see.
TEST(PastasWindows, NomesAcentuados) {
    Ambiente amb;
    amb.definir("CLAUDE_CONFIG_DIR", std::nullopt);
    amb.definir("USERPROFILE", std::nullopt);
    ASSERT_EQ(::_wputenv_s(L"USERPROFILE", L"C:\\Users\\Jo\u00e3o \u0141ukasz"), 0);
    const auto pasta = claude::pasta_do_claude();
    ASSERT_TRUE(pasta);
    EXPECT_EQ(pasta->wstring(), L"C:\\Users\\Jo\u00e3o \u0141ukasz\\.claude");

    PastaTemporaria tmp;
    const fs::path largo = tmp.caminho / L"a\u00e7\u00e3o \u0141.json";
    gravar_arquivo(largo, "{}");
    const std::string utf8 = tmp.caminho.string() + "\\a\xC3\xA7\xC3\xA3o \xC5\x81.json";
    EXPECT_EQ(caminho_de_utf8(utf8), largo);
    EXPECT_EQ(utf8_do_caminho(largo), utf8);
    const auto ligado = claude::instalar_ganchos(tmp.caminho / L"Jo\u00e3o");
    ASSERT_TRUE(ligado) << ligado.error();
    EXPECT_TRUE(fs::exists(tmp.caminho / L"Jo\u00e3o" / "settings.json"));
    EXPECT_EQ(ligado->caminho, utf8_do_caminho(tmp.caminho) + "\\Jo\xC3\xA3o\\settings.json");
}

// A settings.json saved by a Windows editor: read as is, its backup byte for byte the file as it
// was (CRLF included), and the new file written exactly as on Linux, with no CR added by a text
// mode anywhere.
TEST(PastasWindows, SettingsComCrlf) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const std::string original = "{\r\n  \"model\": \"opus\",\r\n  \"env\": {\"CHAVE\": \"s\"}\r\n}\r\n";
    gravar_arquivo(pasta / "settings.json", original);

    const auto ligado = claude::instalar_ganchos(pasta);
    ASSERT_TRUE(ligado) << ligado.error();
    EXPECT_TRUE(ligado->ligada);
    EXPECT_EQ(ler_arquivo(pasta / "settings.json.antes-da-nimbra"), original);
    const std::string escrito = ler_arquivo(pasta / "settings.json");
    EXPECT_EQ(escrito.find('\r'), std::string::npos);
    EXPECT_TRUE(escrito.ends_with("}\n"));
    EXPECT_TRUE(Json::parse(escrito) == expandir(R"({"model":"opus","env":{"CHAVE":"s"},"hooks":"@SEIS"})")) << escrito;
    EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));

    const auto desligado = claude::desinstalar_ganchos(pasta);
    ASSERT_TRUE(desligado) << desligado.error();
    EXPECT_TRUE(Json::parse(ler_arquivo(pasta / "settings.json")) == Json::parse(original));
}

// What the settings writer asks of the file system, as Windows answers it.
TEST(PastasWindows, ArquivosComoOEscritorEspera) {
    PastaTemporaria tmp;
    const fs::path arquivo = tmp.caminho / "a.json";
    EXPECT_EQ(falha(ler_bytes(arquivo)), ENOENT);
    EXPECT_EQ(falha(ler_bytes(tmp.caminho)), EISDIR);
    EXPECT_EQ(modo_do_arquivo(arquivo), std::nullopt);
    EXPECT_EQ(existe_o_nome(arquivo), false);
    EXPECT_EQ(existe_o_nome(tmp.caminho / "nada" / "a.json"), false);

    ASSERT_TRUE(criar_com(arquivo, "um\n", 0600));
    EXPECT_EQ(ler_bytes(arquivo).value_or(""), "um\n");
    EXPECT_TRUE(modo_do_arquivo(arquivo).has_value());
    EXPECT_EQ(existe_o_nome(arquivo), true);
    EXPECT_EQ(destino_real(arquivo).value_or(fs::path()), arquivo);

    // The file stays open, as the writer keeps the old settings.json through its replacement,
    // and is replaced all the same; the open handle still reads what it had.
    auto antigo = ArquivoAberto::abrir(arquivo);
    ASSERT_TRUE(antigo);
    EXPECT_TRUE(antigo->comum());
    EXPECT_EQ(antigo->tamanho(), 3u);
    ASSERT_TRUE(criar_com(tmp.caminho / "b.tmp", "dois\n", std::nullopt));
    const auto trocado = renomear(tmp.caminho / "b.tmp", arquivo);
    ASSERT_TRUE(trocado) << trocado.error();
    EXPECT_EQ(ler_bytes(arquivo).value_or(""), "dois\n");
    EXPECT_EQ(antigo->ler_de_novo(100).value_or(""), "um\n");
    EXPECT_EQ(falha(antigo->ler_de_novo(2)), EFBIG);

    // A name taken by a folder is never removed to make room.
    fs::create_directories(tmp.caminho / "pasta" / "dentro");
    EXPECT_FALSE(criar_com(tmp.caminho / "pasta", "x", std::nullopt));
    EXPECT_TRUE(fs::exists(tmp.caminho / "pasta" / "dentro"));
    EXPECT_EQ(falha(criar_exclusivo(arquivo, "x")), EEXIST);
}

}  // namespace
}  // namespace nimbra::teste
