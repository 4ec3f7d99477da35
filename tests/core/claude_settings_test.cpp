/*
 * Exercises the code that adds the program's hooks to Claude Code's settings.json, removes them
 * and reports the state, using real files in temporary folders. A table of starting files goes
 * through one fixed sequence, in which each step starts from what the previous one left on disk,
 * so the order of the calls is part of the test. Expected JSON is written with short "@" markers
 * that expandir turns into full hook entries. The remaining tests cover the exact text written,
 * round trips of larger files, blocked writes, and changes made by another program, simulated
 * through the callback passed to install and remove.
 */
#include <cerrno>
#include <system_error>

#include "apoio.hpp"
#include "claude/claude.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;
using claude::EstadoClaude;

// Builds the expected text from the errno code, so a test compares against the system's own
// wording instead of a copy of it.
std::string sistema(int codigo) { return std::generic_category().message(codigo); }

// Expected error texts may hold "{caminho}" and one "*" standing for the reader's own words.
void confere_erro(const std::string& obtido, std::string esperado, const fs::path& arquivo, const std::string& onde) {
    // Only the first "{caminho}" is replaced; 9 is its length, braces included.
    if (const auto p = esperado.find("{caminho}"); p != std::string::npos)
        esperado.replace(p, 9, arquivo.string());
    if (const auto asterisco = esperado.find('*'); asterisco != std::string::npos) {
        // Besides the text before and after the star, the length is checked: esperado.size()
        // counts the star itself, so being longer means the star covers at least two characters.
        // That rejects an empty reason, as in "()", and keeps the two halves from matching the
        // same characters.
        EXPECT_TRUE(obtido.starts_with(esperado.substr(0, asterisco)) &&
                    obtido.ends_with(esperado.substr(asterisco + 1)) && obtido.size() > esperado.size())
            << onde << ": " << obtido;
    } else {
        EXPECT_EQ(obtido, esperado) << onde;
    }
}

// The first character is enough to tell the kinds of expectation in the table apart: none of its
// error texts starts with a brace or bracket, and neither does "=".
bool eh_json(const std::string& s) { return s.starts_with('{') || s.starts_with('['); }

// Gives nullopt for a missing path and for a folder, so "there is no file" can be compared with ==
// just like file contents.
std::optional<std::string> conteudo(const fs::path& p) {
    if (!fs::is_regular_file(p)) return std::nullopt;
    return ler_arquivo(p);
}

// One row of the table. instalado and removido each hold either JSON or an error text, and eh_json
// decides which check the test makes.
struct Caso {
    const char* nome;
    std::optional<std::string> arquivo;  // none: neither the file nor its folder exists
    bool ligada;                         // state of the file as given
    // Expected ganchos_desligados. The same value is checked before installing, after installing
    // and after removing, so neither operation may alter that setting.
    bool desligados;
    const char* erro;                    // nullptr: the state has no error
    const char* instalado;               // the file after installing (JSON) or the error text
    const char* removido;                // the file after removing next (JSON), "=" for untouched, or the error
    bool pasta_no_lugar = false;         // settings.json is a folder
};

// "@SEIS" has to expand to the six events that TextoGravado spells out, since both describe an
// install where no file existed. The rows also fix which hooks count as ours: those whose url is a
// string with exactly this scheme, host and port under /claude/, whatever follows. So
// /claude/antigo inside a user's Stop entry is taken out, "say fim" stays in that entry, and a
// fresh "@E" is appended after it. Port 47654, localhost, https or a url given as a list are left
// alone.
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

// The path is compared in every state, even when no file exists there. An ASSERT in here leaves
// only this helper; the calling test goes on to its next check.
void confere_estado(const EstadoClaude& e, bool ligada, bool desligados, const char* erro, const fs::path& arquivo,
                    const std::string& onde) {
    EXPECT_EQ(e.ligada, ligada) << onde;
    EXPECT_EQ(e.ganchos_desligados, desligados) << onde;
    EXPECT_EQ(e.caminho, arquivo.string()) << onde;
    if (erro) {
        // Has to be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(e.erro.has_value()) << onde;
        confere_erro(*e.erro, erro, arquivo, onde);
    } else {
        EXPECT_EQ(e.erro, std::nullopt) << onde;
    }
}

// Every case runs the same road: state of the given file, install, remove, remove again.
TEST(ClaudeSettings, InstalarERemoverPorFormaDeArquivo) {
    // One temporary folder serves the whole table; each row gets a numbered subfolder (0/.claude,
    // 1/.claude and so on), so no file or backup passes from one row to another.
    PastaTemporaria tmp;
    int n = 0;
    // A failed ASSERT directly in this loop ends the test, and the rows after it do not run.
    for (const auto& c : CASOS) {
        const std::string onde = c.nome;
        const fs::path pasta = tmp.caminho / std::to_string(n++) / ".claude";
        const fs::path arquivo = pasta / "settings.json";
        const fs::path copia = pasta / "settings.json.antes-da-nimbra";
        // Stays nullopt when the row gives no file, which is also what conteudo returns for a
        // missing file, so the comparisons below need no special case.
        std::optional<std::string> original;
        if (c.arquivo) {
            // Only texts with a marker are parsed and dumped again. The others must reach the disk
            // byte for byte, because several are broken JSON, carry byte order marks or are not
            // valid UTF-8.
            original = c.arquivo->find('@') != std::string::npos ? expandir(*c.arquivo).dump() : *c.arquivo;
            gravar_arquivo(arquivo, *original);
        }
        // Makes settings.json itself a folder. conteudo then gives nullopt before and after each
        // call, matching original.
        if (c.pasta_no_lugar) fs::create_directories(arquivo / "dentro");

        confere_estado(claude::ler_estado(pasta), c.ligada, c.desligados, c.erro, arquivo, onde + " (antes)");

        const auto instalado = claude::instalar_ganchos(pasta);
        if (eh_json(c.instalado)) {
            // The message after << is evaluated only on failure, so error() is not called on a
            // result that holds a value.
            ASSERT_TRUE(instalado.has_value()) << onde << ": " << instalado.error();
            // ligada must be true even in the row with disableAllHooks true: being installed and
            // being switched off are reported separately.
            confere_estado(*instalado, true, c.desligados, nullptr, arquivo, onde + " (instalado)");
            const auto texto = ler_arquivo(arquivo);
            // Checked on the raw text, since the comparison below is between parsed values and not
            // bytes.
            EXPECT_FALSE(texto.starts_with("\xEF\xBB\xBF")) << onde;
            // Comparing the dumps makes key order count, as in the row where "hooks" moves behind
            // "depois".
            EXPECT_EQ(Json::parse(texto).dump(), expandir(c.instalado).dump()) << onde;
            EXPECT_EQ(conteudo(copia), original) << onde << ": a cópia é o arquivo de antes, só quando havia um";
        } else {
            // A refused install must leave no trace: same bytes in the file and no backup beside
            // it.
            ASSERT_FALSE(instalado.has_value()) << onde;
            confere_erro(instalado.error(), c.instalado, arquivo, onde + " (instalar)");
            EXPECT_EQ(conteudo(arquivo), original) << onde;
            EXPECT_FALSE(fs::exists(copia)) << onde;
        }
        // Holds after success and after refusal alike.
        EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp")) << onde;

        const auto antes_de_remover = conteudo(arquivo);
        // Is nullopt if the install was refused or found no file to copy. In the second case the
        // removal is the first change to an existing file, so the backup it makes holds the
        // installed text, antes_de_remover.
        const auto copia_antes = conteudo(copia);
        const auto removido = claude::desinstalar_ganchos(pasta);
        const std::string esperado_removido = c.removido;
        // Removing accepts shapes that installing refuses: a list at the top or "hooks" as text
        // holds nothing of ours, so it succeeds with "=" and writes nothing.
        if (esperado_removido == "=" || eh_json(esperado_removido)) {
            ASSERT_TRUE(removido.has_value()) << onde << ": " << removido.error();
            confere_estado(*removido, false, c.desligados, nullptr, arquivo, onde + " (removido)");
            if (esperado_removido == "=") {
                // Bytes are compared here, not parsed values, so even a rewrite with equal JSON
                // but other spacing would fail.
                EXPECT_EQ(conteudo(arquivo), antes_de_remover) << onde;
                EXPECT_EQ(conteudo(copia), copia_antes) << onde << ": nada foi gravado";
            } else {
                EXPECT_EQ(Json::parse(ler_arquivo(arquivo)).dump(), expandir(esperado_removido).dump()) << onde;
                // Made once, before the first change, and kept: the file as it was before the program.
                EXPECT_EQ(conteudo(copia), original ? original : antes_de_remover) << onde;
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
        // The second removal must end as the first did: a file that could not be read still gives
        // an error, and any other gives success.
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
    // The folder does not exist yet, so the install has to create it.
    ASSERT_TRUE(claude::instalar_ganchos(pasta));
    // A byte comparison, so the order of events and keys counts too. PermissionRequest differs
    // from the rest in both url and timeout, and only it and PreToolUse carry a matcher.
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

    // Compact input shows that the whole file is laid out again: [1,2.5] becomes four lines, while
    // [] and {} stay inline. After the removal "hooks" must be gone altogether, not left as an
    // empty object.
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
        // A new folder for each fixture, so the second one does not meet the first one's backup.
        PastaTemporaria tmp;
        const fs::path pasta = tmp.caminho / ".claude";
        const auto original = ler_arquivo(fs::path(NIMBRA_FIXTURES) / "claude" / nome);
        // Stops at an empty fixture, which would have no value to bring back.
        ASSERT_FALSE(original.empty()) << nome;
        gravar_arquivo(pasta / "settings.json", original);

        const auto ligado = claude::instalar_ganchos(pasta);
        ASSERT_TRUE(ligado) << nome << ": " << ligado.error();
        EXPECT_TRUE(ligado->ligada) << nome;
        const auto desligado = claude::desinstalar_ganchos(pasta);
        ASSERT_TRUE(desligado) << nome << ": " << desligado.error();
        EXPECT_FALSE(desligado->ligada) << nome;
        // Only layout may differ from the fixture; values and key order may not.
        EXPECT_EQ(Json::parse(ler_arquivo(pasta / "settings.json")).dump(), Json::parse(original).dump()) << nome;
    }
}

// Each write step blocked by something real in its way: the file is left as it was.
TEST(ClaudeSettings, FalhaAoGravarDeixaOArquivo) {
    // Hides the outer Caso inside this test. erro is a std::string because sistema builds its text
    // at run time.
    struct Caso {
        const char* nome;
        const char* no_caminho;  // a folder created at this name beside settings.json
        std::string erro;
    };
    // A folder at the name to be written gives EISDIR in both steps. A failed backup is reported
    // with its own wording around the system text; a failed temporary file gives the system text
    // alone.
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
        // The inner "algo" keeps the folder from being empty, so a plain remove cannot delete it
        // and a rename cannot replace it. The check on it below shows that nothing cleared the way
        // by force.
        fs::create_directories(pasta / c.no_caminho / "algo");

        EXPECT_EQ(erro_de(claude::instalar_ganchos(pasta)), c.erro) << c.nome;
        EXPECT_EQ(ler_arquivo(pasta / "settings.json"), original) << c.nome;
        EXPECT_TRUE(fs::is_directory(pasta / c.no_caminho / "algo")) << c.nome;
    }

    // A file where the folder should be.
    PastaTemporaria tmp;
    gravar_arquivo(tmp.caminho / "arquivo", "x");
    // Calls the writer directly with the path of the file. "arquivo" is a regular file, so nothing
    // can be created below it and the system answers ENOTDIR.
    const auto feito = claude::gravar_settings(tmp.caminho / "arquivo" / "sub" / "settings.json", Json::object());
    EXPECT_EQ(erro_de(feito), sistema(ENOTDIR));
    EXPECT_EQ(ler_arquivo(tmp.caminho / "arquivo"), "x");
}

// Claude Code writes settings.json too. A change it makes between the program's read and its
// rename must survive: the program reads again and redoes its own change.
TEST(ClaudeSettings, MudancaDeOutroProgramaNoMeioNaoSePerde) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    gravar_arquivo(arquivo, R"({"model":"opus"})");

    int vezes = 0;
    // The callback runs once per attempt, after the read and before the rename. On the first
    // attempt it adds "theme", so that attempt is dropped; on the second it leaves the file alone
    // and the write goes through, which makes vezes 2.
    const auto instalado = claude::instalar_ganchos(pasta, [&] {
        if (vezes++ == 0) gravar_arquivo(arquivo, R"({"model":"opus","theme":"dark"})");
    });
    ASSERT_TRUE(instalado) << instalado.error();
    EXPECT_EQ(vezes, 2);
    // Both changes must be present: "theme" from the other writer and the hooks from the install.
    EXPECT_TRUE(Json::parse(ler_arquivo(arquivo)) == expandir(R"({"model":"opus","theme":"dark","hooks":"@SEIS"})"))
        << ler_arquivo(arquivo);

    // Removing too; and a file that never holds still is left as the other program wrote it.
    vezes = 0;
    const auto removido = claude::desinstalar_ganchos(pasta, [&] {
        // The counter gives each write a new text, n from 0 to 4, so every attempt finds the file
        // changed since its read.
        gravar_arquivo(arquivo, expandir(R"({"theme":"light","hooks":"@SEIS","n":)" + std::to_string(vezes++) + "}").dump());
    });
    confere_erro(erro_de(removido),
                 "o {caminho} mudou enquanto a nimbra o gravava, 5 vezes seguidas. Nada foi mudado.", arquivo, "remover");
    // Ties the constant to the "5 vezes" in the message above; changing the number of attempts
    // means updating that text and the n below.
    EXPECT_EQ(vezes, claude::TENTATIVAS_DE_GRAVAR);
    // n is 4 because the fifth and last callback wrote it: the other program's final version
    // stands, hooks included.
    EXPECT_TRUE(Json::parse(ler_arquivo(arquivo)) == expandir(R"({"theme":"light","hooks":"@SEIS","n":4})"));
    EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));

    // A file that appears between the read of "no file" and the rename counts as a change too.
    PastaTemporaria outra;
    const fs::path pasta2 = outra.caminho / ".claude";
    vezes = 0;
    // The first read finds no file, then the callback creates one. Renaming over it would lose
    // "model", so the install has to start again from the new file.
    ASSERT_TRUE(claude::instalar_ganchos(pasta2, [&] {
        if (vezes++ == 0) gravar_arquivo(pasta2 / "settings.json", R"({"model":"haiku"})");
    }));
    EXPECT_TRUE(Json::parse(ler_arquivo(pasta2 / "settings.json")) == expandir(R"({"model":"haiku","hooks":"@SEIS"})"));
}

}  // namespace
}  // namespace nimbra::teste
