/*
 * The Linux side of the system layer: process and socket queries, whole-file reads and writes, and
 * the ArquivoAberto class. Free functions open, work and close within one call, while
 * ArquivoAberto keeps its descriptor so that the caller can check the kind and size before reading
 * from that same file. Errors are taken from errno at once, as text in a Resultado or as a number
 * in std::expected. Files are created exclusively, synced and closed with each result checked, and
 * removed if a step fails.
 */
#include "base/sistema.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
    // Must be used before closing by hand: the destructor would otherwise close the same number
    // again, which another thread may have been given by then.
    int soltar() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

// The real uid, not the effective one.
uint32_t usuario_atual() { return static_cast<uint32_t>(::getuid()); }

std::optional<uint16_t> porta_do_par(Soquete s) {
    sockaddr_in deles{};
    socklen_t n = sizeof deles;
    // An IPv6 peer does not overrun the buffer: the kernel cuts the address to `n` bytes, and the
    // family check then turns it away.
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&deles), &n) != 0 || deles.sin_family != AF_INET) return std::nullopt;
    return ntohs(deles.sin_port);
}

// Linux takes at most 15 bytes and a terminator; a longer name is refused and the thread keeps the
// one it had.
void nomear_thread(const char* nome) { pthread_setname_np(pthread_self(), nome); }

std::string texto_do_sistema(int codigo) { return std::generic_category().message(codigo); }

Resultado<> escrever_tudo(int fd, std::string_view dados) {
    bool soquete = true;
    while (!dados.empty()) {
        ssize_t n = soquete ? ::send(fd, dados.data(), dados.size(), MSG_NOSIGNAL) : -1;
        // Only this error means "not a socket". Others, such as EPIPE from a peer that has gone,
        // fall through to the checks below and are reported.
        if (soquete && n < 0 && errno == ENOTSOCK) soquete = false;
        if (!soquete) n = ::write(fd, dados.data(), dados.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return erro(texto_do_sistema(errno));
        if (n == 0) return erro(texto_do_sistema(EIO));
        // A short write leaves the rest for the next pass: if 60 of 100 bytes went out, 40 remain.
        dados.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

int saida_de_erro() { return STDERR_FILENO; }

void acrescentar(const std::filesystem::path& arquivo, std::string_view dados) {
    // O_APPEND moves to the end as part of each write, so appends from several openers do not
    // overwrite one another.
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
            // errno is copied into the result before the destructor of `d` runs close, which could
            // change it.
            return std::unexpected(errno);
        }
        if (n == 0) break;
        bytes.append(bloco, static_cast<size_t>(n));
    }
    return bytes;
}

Resultado<> criar_com(const fs::path& arquivo, std::string_view bytes, std::optional<unsigned> modo) {
    if (::unlink(arquivo.c_str()) != 0 && errno != ENOENT) return erro(texto_do_sistema(errno));
    Descritor d(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (d.fd < 0) return erro(texto_do_sistema(errno));
    auto feito = escrever_tudo(d.fd, bytes);
    // The descriptor is used rather than the path, so the mode lands on the file just written even
    // if the name has changed hands. Unlike the mode given to open, this one is not cut by the
    // umask.
    if (feito && modo && ::fchmod(d.fd, static_cast<mode_t>(*modo)) != 0) feito = erro(texto_do_sistema(errno));
    if (feito && ::fsync(d.fd) != 0) feito = erro(texto_do_sistema(errno));
    // Some file systems report a failed write only at close, so its result counts too.
    if (feito && ::close(d.soltar()) != 0) feito = erro(texto_do_sistema(errno));
    if (!feito) ::unlink(arquivo.c_str());
    return feito;
}

std::optional<bool> existe_o_nome(const fs::path& caminho) {
    struct stat info {};
    if (::lstat(caminho.c_str(), &info) == 0) return true;
    // ENOTDIR means that a parent in the path is not a folder, so the name cannot exist. Other
    // errors, such as a folder we may not search, leave the question open.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::nullopt;
}

std::optional<unsigned> modo_do_arquivo(const fs::path& arquivo) {
    struct stat st;
    if (::stat(arquivo.c_str(), &st) != 0) return std::nullopt;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    return static_cast<unsigned>(st.st_mode & 07777);
}

Resultado<fs::path> destino_real(const fs::path& arquivo) {
    fs::path atual = arquivo;
    // The bound ends link cycles: a chain of 39 links resolves, one of 40 gives ELOOP.
    for (int saltos = 0; saltos < 40; ++saltos) {
        struct stat st;
        if (::lstat(atual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return atual;
        std::error_code ec;
        const fs::path alvo = fs::read_symlink(atual, ec);
        if (ec) return erro(ec.message());
        // A relative target counts from the folder of the link, not from the working directory:
        // /a/b/x pointing to ../c becomes /a/b/../c.
        atual = alvo.is_absolute() ? alvo : atual.parent_path() / alvo;
    }
    return erro(texto_do_sistema(ELOOP));
}

std::expected<ArquivoAberto, int> ArquivoAberto::abrir(const fs::path& arquivo) {
    // No blocking on a FIFO; a terminal never becomes ours.
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // From here `a` owns the descriptor, so the error returns below close it.
    ArquivoAberto a(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    a.comum_ = S_ISREG(st.st_mode);
    a.pasta_ = S_ISDIR(st.st_mode);
    // This variable hides the namespace alias `fs` for the rest of the function.
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return std::unexpected(errno);
    static constexpr std::array<decltype(fs.f_type), 12> DO_KERNEL{
        PROC_SUPER_MAGIC, SYSFS_MAGIC,   DEBUGFS_MAGIC,     TRACEFS_MAGIC, SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,
        CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC, DEVPTS_SUPER_MAGIC, PSTOREFS_MAGIC, EFIVARFS_MAGIC, 0x62656570 /* configfs */};
    a.do_kernel_ = std::ranges::find(DO_KERNEL, fs.f_type) != DO_KERNEL.end();
    a.tamanho_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return a;
}

ArquivoAberto::ArquivoAberto(ArquivoAberto&& outro) noexcept
    : fd_(outro.fd_), comum_(outro.comum_), pasta_(outro.pasta_), do_kernel_(outro.do_kernel_), tamanho_(outro.tamanho_) {
    // The source must lose the descriptor, or its destructor would close the one just handed over.
    outro.fd_ = -1;
}

ArquivoAberto::~ArquivoAberto() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<fs::path> ArquivoAberto::real() const {
    // The kernel's own name for what was opened, so no one can swap the path in between.
    std::error_code ec;
    auto alvo = fs::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
    // Things without a path, such as pipes, have names like pipe:[123], which are not absolute and
    // give none.
    if (ec || !alvo.is_absolute()) return std::nullopt;
    return alvo;
}

// Reads from the current offset, so a second call goes on from where the first stopped;
// ler_de_novo rewinds first. The size seen at opening only sets the reserve, because the file may
// have changed and /proc files usually report 0.
std::expected<std::string, int> ArquivoAberto::ler(uint64_t limite) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::min(tamanho_, limite)));
    char bloco[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, bloco, sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        // Checked before appending: with a limit of 100, exactly 100 bytes pass and 101 give
        // EFBIG, with no partial text returned.
        if (bytes.size() + static_cast<size_t>(n) > limite) return std::unexpected(EFBIG);
        bytes.append(bloco, static_cast<size_t>(n));
    }
    return bytes;
}

std::expected<std::string, int> ArquivoAberto::ler_de_novo(uint64_t limite) {
    // Fails with ESPIPE on a pipe or FIFO, which cannot be rewound.
    if (::lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(errno);
    return ler(limite);
}

std::expected<std::pair<std::string, bool>, int> ArquivoAberto::ler_fim(uint64_t maximo) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::unexpected(errno);
    const uint64_t tamanho = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // For 1000 bytes and a `maximo` of 300, reading starts at 700 and the flag is false; for 200
    // bytes it starts at 0 and the flag is true.
    const uint64_t desde = tamanho > maximo ? tamanho - maximo : 0;
    if (::lseek(fd_, static_cast<off_t>(desde), SEEK_SET) < 0) return std::unexpected(errno);
    // A file that grows meanwhile is read up to `maximo` bytes, no further.
    std::string bytes(static_cast<size_t>(std::min(tamanho, maximo)), '\0');
    size_t lidos = 0;
    while (lidos < bytes.size()) {
        const ssize_t n = ::read(fd_, bytes.data() + lidos, bytes.size() - lidos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        // The file shrank after its size was taken; the resize below drops the unread zero bytes.
        if (n == 0) break;
        lidos += static_cast<size_t>(n);
    }
    bytes.resize(lidos);
    return std::pair{std::move(bytes), desde == 0};
}

std::expected<void, int> criar_exclusivo(const fs::path& arquivo, std::string_view bytes) {
    // O_EXCL also refuses a link left under the name, dangling or not: nothing is written
    // through it.
    Descritor d(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // Returns before the cleanup below, so a file that already held the name is never removed.
    if (d.fd < 0) return std::unexpected(errno);
    int falha = 0;
    while (!bytes.empty() && !falha) {
        const ssize_t n = ::write(d.fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) falha = n < 0 ? errno : EIO;
        else bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (!falha && ::fsync(d.fd) != 0) falha = errno;
    if (!falha && ::close(d.soltar()) != 0) falha = errno;
    if (falha) {
        ::unlink(arquivo.c_str());
        return std::unexpected(falha);
    }
    return {};
}

Resultado<> renomear(const fs::path& origem, const fs::path& destino) {
    // Works only within one file system; across two it fails with EXDEV instead of copying.
    if (::rename(origem.c_str(), destino.c_str()) != 0) return erro(texto_do_sistema(errno));
    return {};
}

void sincronizar_pasta(const fs::path& pasta) {
    // A bare file name has an empty parent path, which stands for the current folder.
    Descritor d(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) (void)::fsync(d.fd);
}

}  // namespace nimbra
