// The settings file's safety rules that only Linux can show: permission bits, symbolic links, the
// immutable flag, and another program writing the file in place through POSIX calls.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "apoio.hpp"
#include "claude/claude.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;

std::string sistema(int codigo) { return std::generic_category().message(codigo); }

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

// settings.json is outside input: whatever stands in its place, the state comes back at once
// with a reason, and installing or removing changes nothing.
TEST(ClaudeSettings, ArquivoQueNaoEComumNemCabeNaoTravaNemEMudado) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> por;
        std::string motivo;
    };
    const Caso casos[] = {
        {"FIFO sem escritor", [](const fs::path& a) { ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0); }, "não é um arquivo comum"},
        {"link para /dev/zero", [](const fs::path& a) { fs::create_symlink("/dev/zero", a); }, "não é um arquivo comum"},
        {"link para o /proc", [](const fs::path& a) { fs::create_symlink("/proc/self/environ", a); },
         "não é um arquivo comum"},
        {"300 MB (esparso)", [](const fs::path& a) {
             gravar_arquivo(a, "{}");
             fs::resize_file(a, 300ull << 20);
         },
         "passa de 64 MiB"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria tmp;
        const fs::path pasta = tmp.caminho / ".claude";
        const fs::path arquivo = pasta / "settings.json";
        fs::create_directories(pasta);
        c.por(arquivo);
        const std::string esperado = "não consegui abrir o " + arquivo.string() + " (" + c.motivo + ")";
        const auto estado = claude::ler_estado(pasta);
        EXPECT_EQ(estado.erro, esperado);
        EXPECT_FALSE(estado.ligada);
        EXPECT_EQ(erro_de(claude::instalar_ganchos(pasta)), esperado);
        EXPECT_EQ(erro_de(claude::desinstalar_ganchos(pasta)), esperado);
        EXPECT_FALSE(fs::exists(pasta / "settings.json.antes-da-nimbra"));
        EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));
    }
}

// The user made it read-only: it is left as it is, and the error says why.
TEST(ClaudeSettings, SomenteLeituraFicaComoEsta) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    const std::string original = R"({"model":"opus"})";
    gravar_arquivo(arquivo, original);
    fs::permissions(arquivo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(erro_de(claude::instalar_ganchos(pasta)), "o " + arquivo.string() + " é somente leitura. Nada foi mudado.");
    EXPECT_EQ(ler_arquivo(arquivo), original);
    EXPECT_EQ(fs::status(arquivo).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(pasta / "settings.json.antes-da-nimbra"));
    EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));
}

// A writer that saves by renaming its own file over settings.json right after the program found
// the file unchanged, and before the program's own file takes its place: its save is merged in,
// not replaced.
TEST(ClaudeSettings, EscritorQueRenomeiaDepoisDaConferenciaNaoSePerde) {
    PastaTemporaria tmp;
    const fs::path pasta = tmp.caminho / ".claude";
    const fs::path arquivo = pasta / "settings.json";
    gravar_arquivo(arquivo, R"({"model":"opus"})");
    int vezes = 0;
    const auto feito = claude::editar_settings(
        arquivo,
        [](Json& s) -> Resultado<bool> {
            s["hooks"] = "nossos";
            return true;
        },
        {},
        [&] {
            if (vezes++ > 0) return;
            gravar_arquivo(pasta / "novo", R"({"model":"opus","theme":"dark"})");
            fs::rename(pasta / "novo", arquivo);
        });
    ASSERT_TRUE(feito) << feito.error();
    EXPECT_EQ(Json::parse(ler_arquivo(arquivo)), Json::parse(R"({"model":"opus","theme":"dark","hooks":"nossos"})"));
    EXPECT_FALSE(fs::exists(pasta / "settings.json.nimbra-tmp"));
}

}  // namespace
}  // namespace nimbra::teste
