/*
 * Wraps POSIX file and thread calls, turning errno into a Resultado's text or a plain error
 * number. Reads and writes loop until the data is done, since one call may move only part of it or
 * be interrupted by a signal. Descriptors held in a Descritor are closed on every way out.
 */
#include "base/sistema.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nimbra {

namespace fs = std::filesystem;

namespace {

// A file descriptor that closes itself; close errors of a read-only descriptor mean nothing.
struct Descritor {
    int fd = -1;
    explicit Descritor(int f) : fd(f) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership, so that the caller can close the descriptor itself and see the result
    // without the destructor closing it again.
    int soltar() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

void nomear_thread(const char* nome) { pthread_setname_np(pthread_self(), nome); }

std::string texto_do_sistema(int codigo) { return std::generic_category().message(codigo); }

Resultado<> escrever_tudo(int fd, std::string_view dados) {
    // Every descriptor is tried as a socket first, because only send takes MSG_NOSIGNAL. ENOTSOCK
    // switches to write within the same pass and for the rest of the call.
    bool soquete = true;
    while (!dados.empty()) {
        ssize_t n = soquete ? ::send(fd, dados.data(), dados.size(), MSG_NOSIGNAL) : -1;
        if (soquete && n < 0 && errno == ENOTSOCK) soquete = false;
        if (!soquete) n = ::write(fd, dados.data(), dados.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return erro(texto_do_sistema(errno));
        // No progress on data that is not empty would repeat for ever, so it ends as an I/O error.
        if (n == 0) return erro(texto_do_sistema(EIO));
        dados.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

int saida_de_erro() { return STDERR_FILENO; }

void acrescentar(const std::filesystem::path& arquivo, std::string_view dados) {
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)escrever_tudo(fd, dados);
    ::close(fd);
}

std::expected<std::string, int> ler_bytes(const fs::path& arquivo) {
    Descritor d(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.fd < 0) return std::unexpected(errno);
    std::string bytes;
    char bloco[65536];
    for (;;) {
        const ssize_t n = ::read(d.fd, bloco, sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        bytes.append(bloco, static_cast<size_t>(n));
    }
    return bytes;
}

Resultado<> criar_com(const fs::path& arquivo, std::string_view bytes, std::optional<unsigned> modo) {
    // A missing file is the normal case. Any other refusal, such as a folder under the name, stops
    // here before anything is created.
    if (::unlink(arquivo.c_str()) != 0 && errno != ENOENT) return erro(texto_do_sistema(errno));
    Descritor d(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (d.fd < 0) return erro(texto_do_sistema(errno));
    auto feito = escrever_tudo(d.fd, bytes);
    if (feito && modo && ::fchmod(d.fd, static_cast<mode_t>(*modo)) != 0) feito = erro(texto_do_sistema(errno));
    if (feito && ::fsync(d.fd) != 0) feito = erro(texto_do_sistema(errno));
    if (feito && ::close(d.soltar()) != 0) feito = erro(texto_do_sistema(errno));
    // Reached only after our own O_EXCL open succeeded, so the name removed is the one created
    // above.
    if (!feito) ::unlink(arquivo.c_str());
    return feito;
}

std::optional<unsigned> modo_do_arquivo(const fs::path& arquivo) {
    struct stat st;
    if (::stat(arquivo.c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

Resultado<fs::path> destino_real(const fs::path& arquivo) {
    fs::path atual = arquivo;
    for (int saltos = 0; saltos < 40; ++saltos) {
        struct stat st;
        // A name that cannot be examined, a missing one included, is returned as the destination,
        // so a file not yet created is no error.
        if (::lstat(atual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return atual;
        std::error_code ec;
        const fs::path alvo = fs::read_symlink(atual, ec);
        if (ec) return erro(ec.message());
        atual = alvo.is_absolute() ? alvo : atual.parent_path() / alvo;
    }
    return erro(texto_do_sistema(ELOOP));
}

Resultado<> renomear(const fs::path& origem, const fs::path& destino) {
    if (::rename(origem.c_str(), destino.c_str()) != 0) return erro(texto_do_sistema(errno));
    return {};
}

void sincronizar_pasta(const fs::path& pasta) {
    Descritor d(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) (void)::fsync(d.fd);
}

}  // namespace nimbra
