#include "plataforma/gtk/processos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <cstring>
#include <string_view>

#include "base/sistema.hpp"

namespace nimbra::plataforma {

namespace {

// A program that does not answer (a tmux server, a compositor's client) must not hold the jump,
// nor its thread, for ever.
constexpr std::chrono::milliseconds LIMITE_DO_PROGRAMA{2000};
constexpr size_t LIMITE_DA_SAIDA = 64 * 1024;
// Past this many ancestors something is wrong with what /proc says.
constexpr int MAX_ANCESTRAIS = 64;

// A process's environment is bounded by the kernel's argument limit; this is well past it.
constexpr size_t LIMITE_DO_AMBIENTE = 4 << 20;

// A file of /proc, whole, within `limite` bytes; none when it cannot be read or is longer.
std::optional<std::string> ler(const std::string& caminho, size_t limite) {
    auto aberto = ArquivoAberto::abrir(caminho);
    if (!aberto) return std::nullopt;
    auto bytes = aberto->ler(limite);
    return bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt;
}

template <typename T>
std::optional<T> numero(std::string_view s) {
    T v{};
    const auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || fim != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<EstadoDoProcesso> estado_do_processo(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto linha = ler("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!linha) return std::nullopt;
    // The command's name sits in parentheses and may hold anything, parentheses too: the fields
    // start after the last one.
    const auto fecha = linha->rfind(')');
    if (fecha == std::string::npos) return std::nullopt;
    std::string_view resto(*linha);
    resto.remove_prefix(fecha + 1);
    // After the name: state (3), parent (4), ..., start time (22).
    std::string_view campos[20];
    size_t n = 0;
    while (n < 20 && !resto.empty()) {
        while (!resto.empty() && resto.front() == ' ') resto.remove_prefix(1);
        const auto fim = resto.find(' ');
        campos[n++] = resto.substr(0, fim);
        resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim);
    }
    if (n < 20) return std::nullopt;
    const auto pai = numero<int32_t>(campos[1]);
    const auto inicio = numero<uint64_t>(campos[19]);
    if (!pai || !inicio) return std::nullopt;
    return EstadoDoProcesso{*pai, *inicio};
}

namespace {

// Whether `pid` (a directory of /proc, opened as `pasta`) holds the socket named `procurado`.
bool segura_o_socket(int pasta_do_proc, const char* pid, const std::string& procurado) {
    const int fd = ::openat(pasta_do_proc, (std::string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* fds = ::fdopendir(fd);
    if (!fds) {
        ::close(fd);
        return false;
    }
    char alvo[64];
    bool achou = false;
    while (const dirent* f = ::readdir(fds)) {
        if (f->d_name[0] == '.') continue;
        const ssize_t n = ::readlinkat(fd, f->d_name, alvo, sizeof alvo);
        if (n == static_cast<ssize_t>(procurado.size()) && std::memcmp(alvo, procurado.data(), procurado.size()) == 0) {
            achou = true;
            break;
        }
    }
    ::closedir(fds);
    return achou;
}

// The processes that held the last sockets found, most recent first. The bridge asks for every
// connection, and nearly all come from a few processes (the agents, the user's ssh): looking
// through those first spares a walk of every process of the user.
std::mutex recentes_mutex;
std::array<int32_t, 8> recentes{};

void lembrar(int32_t pid) {
    std::lock_guard trava(recentes_mutex);
    auto it = std::ranges::find(recentes, pid);
    if (it == recentes.end()) it = recentes.end() - 1;
    std::rotate(recentes.begin(), it, it + 1);
    recentes[0] = pid;
}

}  // namespace

std::optional<Processo> processo_com_socket(uint64_t inode) {
    const std::string procurado = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    const uid_t eu = ::getuid();
    const pid_t este = ::getpid();
    std::array<int32_t, 8> primeiros;
    {
        std::lock_guard trava(recentes_mutex);
        primeiros = recentes;
    }
    std::optional<int32_t> dono;
    // Another user's descriptors cannot be read anyway; a stat costs less than the attempt.
    const auto candidato = [&](const char* nome, int32_t pid) {
        struct stat info {};
        return pid != este && ::fstatat(::dirfd(proc), nome, &info, 0) == 0 && info.st_uid == eu &&
               segura_o_socket(::dirfd(proc), nome, procurado);
    };
    for (int32_t pid : primeiros)
        if (pid > 0 && candidato(std::to_string(pid).c_str(), pid)) {
            dono = pid;
            break;
        }
    while (!dono) {
        const dirent* e = ::readdir(proc);
        if (!e) break;
        const auto pid = numero<int32_t>(e->d_name);
        if (pid && candidato(e->d_name, *pid)) dono = *pid;
    }
    ::closedir(proc);
    if (!dono) return std::nullopt;
    const auto estado = estado_do_processo(*dono);
    if (!estado) return std::nullopt;
    lembrar(*dono);
    return Processo{*dono, estado->inicio};
}

std::optional<std::string> programa_do_processo(const Processo& processo) {
    if (processo.pid <= 0) return std::nullopt;
    char alvo[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(processo.pid) + "/exe").c_str(), alvo, sizeof alvo);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof alvo) return std::nullopt;
    // Read after the link, so that a pid reused in between is not taken for the process.
    const auto estado = estado_do_processo(processo.pid);
    if (!estado || estado->inicio != processo.inicio) return std::nullopt;
    std::string_view caminho(alvo, static_cast<size_t>(n));
    if (caminho.ends_with(" (deleted)")) caminho.remove_suffix(10);  // upgraded while it runs
    return std::string(caminho.substr(caminho.rfind('/') + 1));
}

std::optional<Processo> acima_do_rele(Processo processo) {
    // A hook relay runs as `nimbra --gancho ...`, maybe under a shell whose command line holds
    // those words: both end with the hook. The conversation's own process is above them.
    for (int passo = 0; passo < 4; ++passo) {
        const auto linha = ler("/proc/" + std::to_string(processo.pid) + "/cmdline", 1 << 16);
        if (!linha || linha->find("--gancho") == std::string::npos) return processo;
        const auto estado = estado_do_processo(processo.pid);
        if (!estado) return std::nullopt;
        const auto pai = estado_do_processo(estado->pai);
        if (!pai) return std::nullopt;
        processo = Processo{estado->pai, pai->inicio};
    }
    return std::nullopt;
}

std::optional<std::string> variavel_do_processo(int32_t pid, const std::string& nome) {
    if (pid <= 0) return std::nullopt;
    const auto ambiente = ler("/proc/" + std::to_string(pid) + "/environ", LIMITE_DO_AMBIENTE);
    if (!ambiente) return std::nullopt;
    const std::string prefixo = nome + "=";
    std::string_view resto(*ambiente);
    while (!resto.empty()) {
        const auto fim = resto.find('\0');
        const auto item = resto.substr(0, fim);
        if (item.starts_with(prefixo)) return std::string(item.substr(prefixo.size()));
        resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
    }
    return std::nullopt;
}

// Runs `argv` (searched on PATH) and returns what it printed, or why it could not.
Resultado<std::string> rodar(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    int saida = -1;
    GError* falha = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, flags, nullptr, nullptr, &pid, nullptr, &saida,
                                  nullptr, &falha)) {
        g_clear_error(&falha);
        return erro("o " + argv.front() + " não pôde ser executado");
    }
    std::string r;
    bool estourou = false;
    const auto prazo = std::chrono::steady_clock::now() + LIMITE_DO_PROGRAMA;
    for (;;) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
        pollfd p{saida, POLLIN, 0};
        if (falta.count() <= 0 || ::poll(&p, 1, static_cast<int>(falta.count())) <= 0) {
            estourou = true;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(saida, buf, sizeof buf);
        if (n <= 0) break;
        if (r.size() < LIMITE_DA_SAIDA) r.append(buf, static_cast<size_t>(n));
    }
    ::close(saida);
    if (estourou) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (estourou) return erro(argv.front() + " não respondeu");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return erro(argv.front() + " " + (argv.size() > 3 ? argv[3] : std::string()) + " falhou");
    return r;
}

std::vector<int32_t> linhagem(int32_t pid) {
    std::vector<int32_t> r;
    while (pid > 1 && r.size() < MAX_ANCESTRAIS) {
        r.push_back(pid);
        const auto e = estado_do_processo(pid);
        if (!e) break;
        pid = e->pai;
    }
    return r;
}

}  // namespace nimbra::plataforma
