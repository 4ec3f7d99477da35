#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "apoio.hpp"
#include "claude/claude.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;
using claude::EstadoClaude;

std::string sistema(int codigo) { return std::generic_category().message(codigo); }

// Expected error texts may hold "{caminho}" and one "*" standing for the reader's own words.
void confere_erro(const std::string& obtido, std::string esperado, const fs::path& arquivo, const std::string& onde) {
    if (const auto p = esperado.find("{caminho}"); p != std::string::npos)
        esperado.replace(p, 9, arquivo.string());
    if (const auto asterisco = esperado.find('*'); asterisco != std::string::npos) {
        EXPECT_TRUE(obtido.starts_with(esperado.substr(0, asterisco)) &&
                    obtido.ends_with(esperado.substr(asterisco + 1)) && obtido.size() > esperado.size())
            << onde << ": " << obtido;
    } else {
        EXPECT_EQ(obtido, esperado) << onde;
    }
}

bool eh_json(const std::string& s) { return s.starts_with('{') || s.starts_with('['); }

std::optional<std::string> conteudo(const fs::path& p) {
    if (!fs::is_regular_file(p)) return std::nullopt;
    return ler_arquivo(p);
}

struct Caso {
    const char* nome;
    std::optional<std::string> arquivo;  // none: neither the file nor its folder exists
    bool ligada;                         // state of the file as given
    bool desligados;
    const char* erro;                    // nullptr: the state has no error
    const char* instalado;               // the file after installing (JSON) or the error text
    const char* removido;                // the file after removing next (JSON), "=" for untouched, or the error
    bool pasta_no_lugar = false;         // settings.json is a folder
};

const Caso CASOS[] = {
    {"sem pasta nem arquivo", std::nullopt, false, false, nullptr, R"({"hooks":"@SEIS"})", "{}"},
    {"só espaços", " \n\t\r\n", false, false, nullptr, R"({"hooks":"@SEIS"})", "{}"},
    {"só null", "null", false, false, nullptr, R"({"hooks":"@SEIS"})", "{}"},
    {"marcas de ordem de byte", "\xEF\xBB\xBF\xEF\xBB\xBF{\"model\":\"opus\"}", false, false, nullptr,
     R"({"model":"opus","hooks":"@SEIS"})", R"({"model":"opus"})"},
    {"só a marca de ordem de byte", "\xEF\xBB\xBF\r\n", false, false, nullptr, R"({"hooks":"@SEIS"})", "{}"},
    {"lista no topo", "[1,2]", false, false, nullptr, "o settings.json não é um objeto JSON", "="},
    {"hooks é texto", R"({"hooks":"nenhum"})", false, false, nullptr,
     R"(o campo "hooks" do settings.json não é um objeto)", "="},
    {"PreToolUse é objeto", R"({"hooks":{"PreToolUse":{"matcher":"*"}}})", false, false, nullptr,
     "o evento PreToolUse do settings.json não é uma lista", "="},
    {"entrada do usuário fica na frente",
     R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"echo oi"}]}]}})", false, false,
     nullptr,
     R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"echo oi"}]},"@EM"],
        "UserPromptSubmit":["@E"],"PermissionRequest":["@P"],"Notification":["@E"],"Stop":["@E"],"SessionEnd":["@E"]}})",
     R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"echo oi"}]}]}})"},
    {"já ligada: instalar de novo não duplica", R"({"theme":"dark","hooks":"@SEIS","depois":[]})", true, false, nullptr,
     // Only our hooks were there, so `hooks` empties out and comes back at the end.
     R"({"theme":"dark","depois":[],"hooks":"@SEIS"})", R"({"theme":"dark","depois":[]})"},
    {"gancho nosso dentro de uma entrada do usuário",
     R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say fim"},
        {"type":"http","url":"http://127.0.0.1:47653/claude/antigo"}]}]}})", false, false, nullptr,
     R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say fim"}]},"@E"],"UserPromptSubmit":["@E"],
        "PreToolUse":["@EM"],"PermissionRequest":["@P"],"Notification":["@E"],"SessionEnd":["@E"]}})",
     R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say fim"}]}]}})"},
    {"outra porta, outro host ou https não são nossos",
     R"({"hooks":{"Stop":[{"hooks":[{"type":"http","url":"http://127.0.0.1:47654/claude/evento"},
        {"type":"http","url":"http://localhost:47653/claude/evento"},
        {"type":"http","url":"https://127.0.0.1:47653/claude/evento"},{"url":["http://127.0.0.1:47653/claude/"]}]}]}})",
     false, false, nullptr,
     R"({"hooks":{"Stop":[{"hooks":[{"type":"http","url":"http://127.0.0.1:47654/claude/evento"},
        {"type":"http","url":"http://localhost:47653/claude/evento"},
        {"type":"http","url":"https://127.0.0.1:47653/claude/evento"},{"url":["http://127.0.0.1:47653/claude/"]}]},"@E"],
        "UserPromptSubmit":["@E"],"PreToolUse":["@EM"],"PermissionRequest":["@P"],"Notification":["@E"],
        "SessionEnd":["@E"]}})",
     R"({"hooks":{"Stop":[{"hooks":[{"type":"http","url":"http://127.0.0.1:47654/claude/evento"},
        {"type":"http","url":"http://localhost:47653/claude/evento"},
        {"type":"http","url":"https://127.0.0.1:47653/claude/evento"},{"url":["http://127.0.0.1:47653/claude/"]}]}]}})"},
    {"cinco de seis (o usuário apagou Stop)",
     R"({"hooks":{"UserPromptSubmit":["@E"],"PreToolUse":["@EM"],"PermissionRequest":["@P"],"Notification":["@E"],
        "SessionEnd":["@E"]}})",
     false, false, nullptr,
     R"({"hooks":"@SEIS"})", "{}"},
    {"nosso gancho num evento que não é dos seis também sai",
     R"({"hooks":{"PostToolUse":[{"hooks":[{"type":"http","url":"http://127.0.0.1:47653/claude/evento"}]}]}})", false,
     false, nullptr, R"({"hooks":"@SEIS"})", "{}"},
    {"disableAllHooks true", R"({"disableAllHooks":true})", false, true, nullptr,
     R"({"disableAllHooks":true,"hooks":"@SEIS"})", R"({"disableAllHooks":true})"},
    {"disableAllHooks como texto", R"({"disableAllHooks":"true","hooks":"@SEIS"})", true, false, nullptr,
     R"({"disableAllHooks":"true","hooks":"@SEIS"})", R"({"disableAllHooks":"true"})"},
    {"listas e entradas vazias somem, formas estranhas ficam",
     R"({"hooks":{"Stop":[],"PostToolUse":[{"hooks":[]}],"Outro":"x","Lixo":[1,{"hooks":"x"}]},"depois":1})", false,
     false, nullptr,
     R"({"hooks":{"Outro":"x","Lixo":[1,{"hooks":"x"}],"UserPromptSubmit":["@E"],"PreToolUse":["@EM"],
        "PermissionRequest":["@P"],"Notification":["@E"],"Stop":["@E"],"SessionEnd":["@E"]},"depois":1})",
     R"({"hooks":{"Outro":"x","Lixo":[1,{"hooks":"x"}]},"depois":1})"},
    {"JSON inválido", R"({"a":)", false, false, "não consegui ler o {caminho} (*). Nada foi mudado.",
     "não consegui ler o {caminho} (*). Nada foi mudado.", "não consegui ler o {caminho} (*). Nada foi mudado."},
    // Valid JSON, but writing it back would recurse 100 000 levels deep.
    {"aninhado 100 000 níveis", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false, false,
     "não consegui ler o {caminho} (o JSON está aninhado fundo demais). Nada foi mudado.",
     "não consegui ler o {caminho} (o JSON está aninhado fundo demais). Nada foi mudado.",
     "não consegui ler o {caminho} (o JSON está aninhado fundo demais). Nada foi mudado."},
    {"texto que não é UTF-8", "{\"a\":\"\xC3\x28\"}", false, false,
     "não consegui abrir o {caminho} (o conteúdo não é UTF-8 válido)",
     "não consegui abrir o {caminho} (o conteúdo não é UTF-8 válido)",
     "não consegui abrir o {caminho} (o conteúdo não é UTF-8 válido)"},
    {"settings.json é uma pasta", std::nullopt, false, false, "não consegui abrir o {caminho} (Is a directory)",
     "não consegui abrir o {caminho} (Is a directory)", "não consegui abrir o {caminho} (Is a directory)", true},
};

void confere_estado(const EstadoClaude& e, bool ligada, bool desligados, const char* erro, const fs::path& arquivo,
                    const std::string& onde) {
    EXPECT_EQ(e.ligada, ligada) << onde;
    EXPECT_EQ(e.ganchos_desligados, desligados) << onde;
    EXPECT_EQ(e.caminho, arquivo.string()) << onde;
    if (erro) {
        ASSERT_TRUE(e.erro.has_value()) << onde;
        confere_erro(*e.erro, erro, arquivo, onde);
    } else {
        EXPECT_EQ(e.erro, std::nullopt) << onde;
    }
}

// Every case runs the same road: state of the given file, install, remove, remove again.
TEST(ClaudeSettings, InstalarERemoverPorFormaDeArquivo) {
    PastaTemporaria tmp;
    int n = 0;
    for (const auto& c : CASOS) {
        const std::string onde = c.nome;
        const fs::path pasta = tmp.caminho / std::to_string(n++) / ".claude";
        const fs::path arquivo = pasta / "settings.json";
        const fs::path copia = pasta / "settings.json.antes-da-nimbra";
        std::optional<std::string> original;
        if (c.arquivo) {
            original = c.arquivo->find('@') != std::string::npos ? expandir(*c.arquivo).dump() : *c.arquivo;
            gravar_arquivo(arquivo, *original);
        }
        if (c.pasta_no_lugar) fs::create_directories(arquivo / "dentro");

        confere_estado(claude::ler_estado(pasta), c.ligada, c.desligados, c.erro, arquivo, onde + " (antes)");

        const auto instalado = claude::instalar_ganchos(pasta);
        if (eh_json(c.instalado)) {
            ASSERT_TRUE(instalado.has_value()) << onde << ": " << instalado.error();
            confere_estado(*instalado, true, c.desligados, nullptr, arquivo, onde + " (instalado)");
            const auto texto = ler_arquivo(arquivo);
            EXPECT_FALSE(texto.starts_with("\xEF\xBB\xBF")) << onde;
            EXPECT_EQ(Json::parse(texto).dump(), expandir(c.instalado).dump()) << onde;
            EXPECT_EQ(conteudo(copia), original) << onde << ": a cópia é o arquivo de antes, só quando havia um";
        } else {
            ASSERT_FALSE(instalado.has_value()) << onde;
            confere_erro(instalado.error(), c.instalado, arquivo, onde + " (instalar)");
            EXPECT_EQ(conteudo(arquivo), original) << onde;
            EXPECT_FALSE(fs::exists(copia)) << onde;
        }
        EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp")) << onde;

        const auto antes_de_remover = conteudo(arquivo);
        const auto copia_antes = conteudo(copia);
        const auto removido = claude::desinstalar_ganchos(pasta);
        const std::string esperado_removido = c.removido;
        if (esperado_removido == "=" || eh_json(esperado_removido)) {
            ASSERT_TRUE(removido.has_value()) << onde << ": " << removido.error();
            confere_estado(*removido, false, c.desligados, nullptr, arquivo, onde + " (removido)");
            if (esperado_removido == "=") {
                EXPECT_EQ(conteudo(arquivo), antes_de_remover) << onde;
                EXPECT_EQ(conteudo(copia), copia_antes) << onde << ": nada foi gravado";
            } else {
                EXPECT_EQ(Json::parse(ler_arquivo(arquivo)).dump(), expandir(esperado_removido).dump()) << onde;
                EXPECT_EQ(conteudo(copia), antes_de_remover) << onde;
            }
        } else {
            ASSERT_FALSE(removido.has_value()) << onde;
            confere_erro(removido.error(), esperado_removido, arquivo, onde + " (remover)");
            EXPECT_EQ(conteudo(arquivo), antes_de_remover) << onde;
        }

        // Removing what is already gone finds nothing and writes nothing.
        const auto depois = conteudo(arquivo);
        const auto copia_depois = conteudo(copia);
        const auto de_novo = claude::desinstalar_ganchos(pasta);
        EXPECT_EQ(de_novo.has_value(), removido.has_value()) << onde;
        if (de_novo) {
            EXPECT_FALSE(de_novo->ligada) << onde;
        }
        EXPECT_EQ(conteudo(arquivo), depois) << onde;
        EXPECT_EQ(conteudo(copia), copia_depois) << onde;
    }
}

// What Claude Code gets to read: two-space indentation, UTF-8 as is, empty containers inline,
// one final line feed.
TEST(ClaudeSettings, TextoGravado) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    ASSERT_TRUE(claude::instalar_ganchos(pasta));
    EXPECT_EQ(ler_arquivo(pasta / "settings.json"), R"({
  "hooks": {
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/evento",
            "timeout": 5
          }
        ]
      }
    ],
    "PreToolUse": [
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/evento",
            "timeout": 5
          }
        ]
      }
    ],
    "PermissionRequest": [
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/permissao",
            "timeout": 600
          }
        ]
      }
    ],
    "Notification": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/evento",
            "timeout": 5
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/evento",
            "timeout": 5
          }
        ]
      }
    ],
    "SessionEnd": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47653/claude/evento",
            "timeout": 5
          }
        ]
      }
    ]
  }
}
)");

    gravar_arquivo(pasta / "settings.json", R"({"nome":"ação ✓","vazio":[],"obj":{},"n":[1,2.5]})");
    ASSERT_TRUE(claude::instalar_ganchos(pasta));
    ASSERT_TRUE(claude::desinstalar_ganchos(pasta));
    EXPECT_EQ(ler_arquivo(pasta / "settings.json"), R"({
  "nome": "ação ✓",
  "vazio": [],
  "obj": {},
  "n": [
    1,
    2.5
  ]
}
)");
}

// Realistic files come back as the same value, key order included, after install and remove.
TEST(ClaudeSettings, IdaEVoltaDeArquivosReais) {
    for (const char* nome : {"realista.json", "sem-ganchos.json"}) {
        PastaTemporaria tmp;
        const fs::path pasta = tmp.caminho / ".claude";
        const auto original = ler_arquivo(fs::path(NIMBRA_FIXTURES) / "claude" / nome);
        ASSERT_FALSE(original.empty()) << nome;
        gravar_arquivo(pasta / "settings.json", original);

        const auto ligado = claude::instalar_ganchos(pasta);
        ASSERT_TRUE(ligado) << nome << ": " << ligado.error();
        EXPECT_TRUE(ligado->ligada) << nome;
        const auto desligado = claude::desinstalar_ganchos(pasta);
        ASSERT_TRUE(desligado) << nome << ": " << desligado.error();
        EXPECT_FALSE(desligado->ligada) << nome;
        EXPECT_EQ(Json::parse(ler_arquivo(pasta / "settings.json")).dump(), Json::parse(original).dump()) << nome;
    }
}

TEST(ClaudeSettings, PastaDoClaudePeloAmbiente) {
    struct Caso {
        std::optional<std::string> config, perfil, home;
        std::optional<std::string> pasta;
    };
    const Caso casos[] = {
        {"/cfg/claude", "/perfil", "/home/ana", "/cfg/claude"},
        {"/cfg/claude/", std::nullopt, "/home/ana", "/cfg/claude/"},
        {"", std::nullopt, "/home/ana", "/home/ana/.claude"},
        {std::nullopt, "/perfil", "/home/ana", "/perfil/.claude"},
        {std::nullopt, std::nullopt, "/home/ana", "/home/ana/.claude"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // An empty variable is no folder: a relative ".claude" would follow the working folder.
        {std::nullopt, "", "", std::nullopt},
    };
    for (const auto& c : casos) {
        Ambiente amb;
        amb.definir("CLAUDE_CONFIG_DIR", c.config);
        amb.definir("USERPROFILE", c.perfil);
        amb.definir("HOME", c.home);
        const auto pasta = claude::pasta_do_claude();
        const auto onde = c.config.value_or("-") + " " + c.perfil.value_or("-") + " " + c.home.value_or("-");
        EXPECT_EQ(pasta ? std::optional(pasta->string()) : std::nullopt, c.pasta) << onde;
        if (c.pasta) {
            EXPECT_EQ(claude::ler_estado().caminho, (fs::path(*c.pasta) / "settings.json").string()) << onde;
        }
    }

    Ambiente amb;
    for (const char* v : {"CLAUDE_CONFIG_DIR", "USERPROFILE", "HOME"}) amb.definir(v, std::nullopt);
    const auto e = claude::ler_estado();
    EXPECT_EQ(claude::para_json(e).dump(),
              R"({"ligada":false,"caminho":"","erro":"não achei a pasta do usuário","ganchos_desligados":false})");
    EXPECT_EQ(erro_de(claude::instalar_ganchos()), "não achei a pasta do usuário");
    EXPECT_EQ(erro_de(claude::desinstalar_ganchos()), "não achei a pasta do usuário");
}

// Each write step blocked by something real in its way: the file is left as it was.
TEST(ClaudeSettings, FalhaAoGravarDeixaOArquivo) {
    struct Caso {
        const char* nome;
        const char* no_caminho;  // a folder created at this name beside settings.json
        std::string erro;
    };
    const Caso casos[] = {
        {"cópia de segurança", "settings.json.antes-da-nimbra",
         "não consegui fazer a cópia de segurança (" + sistema(EISDIR) + ")"},
        {"arquivo temporário", "settings.json.nimbra-tmp", sistema(EISDIR)},
    };
    const std::string original = R"({"model":"opus"})";
    for (const auto& c : casos) {
        PastaTemporaria tmp;
        const fs::path pasta = tmp.caminho / ".claude";
        gravar_arquivo(pasta / "settings.json", original);
        fs::create_directories(pasta / c.no_caminho / "algo");

        EXPECT_EQ(erro_de(claude::instalar_ganchos(pasta)), c.erro) << c.nome;
        EXPECT_EQ(ler_arquivo(pasta / "settings.json"), original) << c.nome;
        EXPECT_TRUE(fs::is_directory(pasta / c.no_caminho / "algo")) << c.nome;
    }

    // A file where the folder should be.
    PastaTemporaria tmp;
    gravar_arquivo(tmp.caminho / "arquivo", "x");
    const auto feito = claude::gravar_settings(tmp.caminho / "arquivo" / "sub" / "settings.json", Json::object());
    EXPECT_EQ(erro_de(feito), sistema(ENOTDIR));
    EXPECT_EQ(ler_arquivo(tmp.caminho / "arquivo"), "x");
}

// An immutable settings.json can be read and copied but not replaced: the rename is the step
// that fails. Setting the flag needs root and a file system that has it.
TEST(ClaudeSettings, FalhaAoTrocarOArquivo) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    const std::string original = R"({"model":"opus"})";
    gravar_arquivo(arquivo, original);

    const auto imutavel = [&](bool sim) {
        const int fd = ::open(arquivo.c_str(), O_RDONLY);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = sim ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    };
    if (!imutavel(true)) GTEST_SKIP() << "sem como marcar o arquivo como imutável aqui";
    const auto instalado = claude::instalar_ganchos(pasta);
    imutavel(false);

    EXPECT_EQ(erro_de(instalado), sistema(EPERM));
    EXPECT_EQ(ler_arquivo(arquivo), original);
    // The new text waits in the temporary file.
    EXPECT_TRUE(expandir(R"({"model":"opus","hooks":"@SEIS"})") ==
                Json::parse(ler_arquivo(pasta / "settings.json.nimbra-tmp")));
}

// Dotfile managers keep settings.json as a link into their own tree; the link must survive,
// and neither the file nor its backup may become readable to others.
TEST(ClaudeSettings, LinkEPermissoesSobrevivem) {
    for (const bool link : {false, true}) {
        PastaTemporaria tmp;
        const fs::path pasta = tmp.caminho / ".claude";
        const fs::path arquivo = pasta / "settings.json";
        const fs::path real = link ? tmp.caminho / "dotfiles" / "claude.json" : arquivo;
        const auto modo = link ? fs::perms::owner_read | fs::perms::owner_write
                               : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        const std::string original = R"({"env":{"ANTHROPIC_API_KEY":"sk-segredo"}})";
        gravar_arquivo(real, original);
        fs::permissions(real, modo);
        if (link) {
            fs::create_directories(pasta);
            fs::create_symlink("../dotfiles/claude.json", arquivo);
        }

        for (int passo = 0; passo < 2; ++passo) {
            const auto feito = passo == 0 ? claude::instalar_ganchos(pasta) : claude::desinstalar_ganchos(pasta);
            ASSERT_TRUE(feito) << link << passo << ": " << feito.error();
            EXPECT_EQ(feito->ligada, passo == 0);
            EXPECT_EQ(fs::is_symlink(arquivo), link);
            if (link) {
                EXPECT_EQ(fs::read_symlink(arquivo), "../dotfiles/claude.json");
            }
            EXPECT_EQ(fs::status(real).permissions(), modo) << link << passo;
            EXPECT_EQ(fs::status(pasta / "settings.json.antes-da-nimbra").permissions(), modo) << link << passo;
            EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));
            EXPECT_FALSE(fs::exists(tmp.caminho / "dotfiles" / "claude.json.nimbra-tmp"));
        }
        EXPECT_EQ(Json::parse(ler_arquivo(real)), Json::parse(original));
        EXPECT_FALSE(fs::is_symlink(pasta / "settings.json.antes-da-nimbra"));
    }
}

// Claude Code writes settings.json too. A change it makes between the program's read and its
// rename must survive: the program reads again and redoes its own change.
TEST(ClaudeSettings, MudancaDeOutroProgramaNoMeioNaoSePerde) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    gravar_arquivo(arquivo, R"({"model":"opus"})");

    int vezes = 0;
    const auto instalado = claude::instalar_ganchos(pasta, [&] {
        if (vezes++ == 0) gravar_arquivo(arquivo, R"({"model":"opus","theme":"dark"})");
    });
    ASSERT_TRUE(instalado) << instalado.error();
    EXPECT_EQ(vezes, 2);
    EXPECT_TRUE(Json::parse(ler_arquivo(arquivo)) == expandir(R"({"model":"opus","theme":"dark","hooks":"@SEIS"})"))
        << ler_arquivo(arquivo);

    // Removing too; and a file that never holds still is left as the other program wrote it.
    vezes = 0;
    const auto removido = claude::desinstalar_ganchos(pasta, [&] {
        gravar_arquivo(arquivo, expandir(R"({"theme":"light","hooks":"@SEIS","n":)" + std::to_string(vezes++) + "}").dump());
    });
    confere_erro(erro_de(removido),
                 "o {caminho} mudou enquanto a nimbra o gravava, 5 vezes seguidas. Nada foi mudado.", arquivo, "remover");
    EXPECT_EQ(vezes, claude::TENTATIVAS_DE_GRAVAR);
    EXPECT_TRUE(Json::parse(ler_arquivo(arquivo)) == expandir(R"({"theme":"light","hooks":"@SEIS","n":4})"));
    EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));

    // A file that appears between the read of "no file" and the rename counts as a change too.
    PastaTemporaria outra;
    const fs::path pasta2 = outra.caminho / ".claude";
    vezes = 0;
    ASSERT_TRUE(claude::instalar_ganchos(pasta2, [&] {
        if (vezes++ == 0) gravar_arquivo(pasta2 / "settings.json", R"({"model":"haiku"})");
    }));
    EXPECT_TRUE(Json::parse(ler_arquivo(pasta2 / "settings.json")) == expandir(R"({"model":"haiku","hooks":"@SEIS"})"));
}

}  // namespace
}  // namespace nimbra::teste

namespace nimbra::teste {
namespace {

// Another program saving settings.json in place, the way writeFileSync does (truncate, then
// write), in two pieces so that it can be caught between them, every few milliseconds. Each save
// keeps what the user set ("permissions", "env") and counts up in "n".
struct EscritorNoLugar {
    fs::path arquivo;
    std::atomic<bool> parar{false};
    std::atomic<int> ultimo{0};  // the last save it finished
    std::thread thread;

    explicit EscritorNoLugar(fs::path a) : arquivo(std::move(a)) {
        thread = std::thread([this] {
            for (int n = 1; !parar; ++n) {
                const std::string texto =
                    R"j({"permissions":{"allow":["Bash(ls)"]},"env":{"CHAVE":"segredo"},"n":)j" + std::to_string(n) + "}\n";
                const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) continue;
                const size_t meio = texto.size() / 2;
                bool ok = ::write(fd, texto.data(), meio) == ssize_t(meio);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                ok = ::write(fd, texto.data() + meio, texto.size() - meio) == ssize_t(texto.size() - meio) && ok;
                ::close(fd);
                if (ok) ultimo = n;
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + n % 8));
            }
        });
    }
    int terminar() {
        parar = true;
        thread.join();
        return ultimo;
    }
};

// The file once no save is halfway through it.
Json ler_inteiro(const fs::path& arquivo) {
    for (;;) {
        const std::string t = ler_arquivo(arquivo);
        if (!t.empty() && t.ends_with("}\n") && Json::accept(t)) return Json::parse(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An install or removal running against that writer never wipes what it saved, and when both
// stop the file holds its last save.
TEST(ClaudeSettings, EscritorNoLugarAoMesmoTempoNadaSePerde) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    fs::create_directories(pasta);
    gravar_arquivo(arquivo, R"j({"permissions":{"allow":["Bash(ls)"]},"env":{"CHAVE":"segredo"},"n":0})j");
    ::chmod(arquivo.c_str(), 0600);
    EscritorNoLugar escritor(arquivo);
    int falhas = 0;
    for (int i = 0; i < 150; ++i) {
        const auto feito = i % 2 == 0 ? claude::instalar_ganchos(pasta) : claude::desinstalar_ganchos(pasta);
        if (!feito) ++falhas;  // it may give up on a file that never holds still, and says so
        // A save it finished before this point is in the file (or a later one is), not in a
        // file the program replaced as it was being written.
        const int salvo = escritor.ultimo;
        const Json agora = ler_inteiro(arquivo);
        ASSERT_TRUE(agora.contains("permissions") && agora.contains("env")) << i << ": " << agora.dump();
        ASSERT_GE(agora.value("n", -1), salvo) << i << ": " << agora.dump();
    }
    const int ultimo = escritor.terminar();
    const Json fim = ler_inteiro(arquivo);
    EXPECT_EQ(fim.value("n", -1), ultimo) << fim.dump();
    EXPECT_LT(falhas, 75);
    ASSERT_TRUE(claude::instalar_ganchos(pasta));
    EXPECT_TRUE(Json::parse(ler_arquivo(arquivo)) ==
                expandir(R"j({"permissions":{"allow":["Bash(ls)"]},"env":{"CHAVE":"segredo"},"n":)j" + std::to_string(ultimo) +
                         R"(,"hooks":"@SEIS"})"));
}

// The temporary file and the backup hold the file's secrets from their first byte: another user
// watching the folder never finds either readable beyond the user while it is being written.
TEST(ClaudeSettings, TemporarioECopiaSoDoUsuarioDesdeOPrimeiroByte) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    // Large enough that writing it takes a while.
    gravar_arquivo(arquivo, Json{{"env", {{"CHAVE", std::string(1 << 19, 's')}}}}.dump());
    ::chmod(arquivo.c_str(), 0600);
    std::atomic<bool> parar{false};
    std::atomic<int> vistos{0}, abertos{0};
    std::thread olheiro([&] {
        while (!parar) {
            for (const char* nome : {"settings.json.nimbra-tmp", "settings.json.antes-da-nimbra"}) {
                struct stat st;
                if (::lstat((pasta / nome).c_str(), &st) != 0) continue;
                ++vistos;
                if (st.st_mode & 077) ++abertos;
            }
        }
    });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(i % 2 == 0 ? claude::instalar_ganchos(pasta) : claude::desinstalar_ganchos(pasta));
    parar = true;
    olheiro.join();
    EXPECT_GT(vistos, 0);
    EXPECT_EQ(abertos, 0);
    // A file made afresh is the user's alone too.
    PastaTemporaria outra;
    ASSERT_TRUE(claude::instalar_ganchos(outra.caminho));
    EXPECT_EQ(fs::status(outra.caminho / "settings.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace nimbra::teste
