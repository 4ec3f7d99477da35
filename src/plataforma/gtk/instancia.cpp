// One instance per user: a lock file held for the whole run, and a Unix socket beside it on
// which the owner receives the arguments of every later start.
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {

// Checked before each block is appended, so a message can reach this limit plus one 4096-byte
// block (1048576 + 4096) before reading stops.
constexpr size_t LIMITE_DA_MENSAGEM = 1 << 20;

// Both starts must arrive at the same folder, or the second would lock a different file and run as
// an owner too. An unset, empty or relative XDG_RUNTIME_DIR is passed over for the cache folder,
// then the temporary one.
std::filesystem::path pasta_de_execucao() {
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') return r;
    auto cache = pasta_xdg("XDG_CACHE_HOME", ".cache");
    return cache ? *cache : std::filesystem::temp_directory_path();
}

void por_u32(std::string& s, uint32_t v) {
    // Lowest byte first whatever the machine: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// "args count, then each arg and the working directory as length + bytes": any bytes survive.
std::string montar(const std::vector<std::string>& args, const std::string& pasta) {
    // One argument "a" started in "/x" gives 4 bytes of count, 4+1 for the argument and 4+2 for
    // the folder, 15 in all.
    std::string m;
    por_u32(m, uint32_t(args.size()));
    for (const auto& a : args) {
        por_u32(m, uint32_t(a.size()));
        m += a;
    }
    por_u32(m, uint32_t(pasta.size()));
    m += pasta;
    return m;
}

// Reads back what montar wrote, in the same order. A field cut short, or an empty message, gives
// nullopt.
std::optional<std::pair<std::vector<std::string>, std::string>> desmontar(const std::string& m) {
    size_t pos = 0;
    auto u32 = [&](uint32_t& v) {
        // Subtracting keeps a huge length from overflowing a sum; pos never passes m.size(), so
        // the difference cannot wrap.
        if (m.size() - pos < 4) return false;
        v = 0;
        // Through uint8_t first, since a signed char of 0xff would fill the higher bytes with
        // ones.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(m[pos + i])) << (8 * i);
        pos += 4;
        return true;
    };
    auto texto = [&](std::string& t) {
        uint32_t n;
        if (!u32(n) || m.size() - pos < n) return false;
        t = m.substr(pos, n);
        pos += n;
        return true;
    };
    uint32_t n;
    // Each argument takes at least its 4 length bytes, so a count above the message size is false.
    // Refusing it here avoids allocating a vector of up to four billion strings.
    if (!u32(n) || n > m.size()) return std::nullopt;
    std::vector<std::string> args(n);
    for (auto& a : args)
        if (!texto(a)) return std::nullopt;
    std::string pasta;
    if (!texto(pasta)) return std::nullopt;
    return std::make_pair(std::move(args), std::move(pasta));
}

sockaddr_un endereco(const std::filesystem::path& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The zeroed struct and the byte held back keep the path terminated; instancia_unica has
    // already refused paths that would be cut.
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    return a;
}

}  // namespace

// True means this process is the instance, false that another holds the lock, and an error that
// the paths or the lock file could not be used.
Resultado<bool> PlataformaGtk::instancia_unica(const std::vector<std::string>& args,
                                               std::function<void(std::vector<std::string>, std::string)> ao_outra) {
    const auto pasta = pasta_de_execucao();
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    const auto trava = pasta / (std::string(IDENTIFICADOR) + ".lock");
    const auto soquete = pasta / (std::string(IDENTIFICADOR) + ".sock");
    // With >= there is room for the final NUL: on Linux sun_path has 108 bytes, so 107 are usable.
    if (soquete.string().size() >= sizeof(sockaddr_un::sun_path))
        return erro("caminho longo demais para o soquete: " + soquete.string());

    // A flock belongs to the open file, which a child program would inherit; O_CLOEXEC stops a
    // child from keeping the lock after this process ends.
    int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return erro("não foi possível abrir " + trava.string() + ": " + std::strerror(errno));

    // The kernel drops the lock when the process ends, even by a crash, so a leftover lock file
    // blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Kept open for the run: closing it would release the lock.
        fd_trava_ = fd;
        tratador_outra_ = std::move(ao_outra);
        ::unlink(soquete.c_str());
        // The old socket file had to go first, or bind would fail with EADDRINUSE; holding the
        // lock means no running owner loses its own. Non-blocking, so accept4 cannot stall the
        // main loop.
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        auto a = endereco(soquete);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
            // Still the one instance; later starts just cannot reach us.
            if (s >= 0) ::close(s);
            return true;
        }
        ::chmod(soquete.c_str(), 0600);
        fd_escuta_ = s;
        g_unix_fd_add(
            s, G_IO_IN,
            [](int s, GIOCondition, gpointer p) -> gboolean {
                auto* eu = static_cast<PlataformaGtk*>(p);
                // On Linux the accepted socket does not inherit the listener's non-blocking mode,
                // so the reads below wait, up to the 2 seconds set for each.
                int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return G_SOURCE_CONTINUE;
                ucred cred{};
                socklen_t tam = sizeof cred;
                timeval limite{2, 0};
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
                std::string m;
                // Only this same user may hand us arguments.
                if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &tam) == 0 && cred.uid == ::getuid()) {
                    char bloco[4096];
                    for (;;) {
                        ssize_t n = ::recv(c, bloco, sizeof bloco, 0);
                        if (n < 0 && errno == EINTR) continue;
                        // Zero is the sender's shutdown, the normal end of a message; a time-out
                        // comes as a negative value and ends the reading too.
                        if (n <= 0 || m.size() > LIMITE_DA_MENSAGEM) break;
                        m.append(bloco, size_t(n));
                    }
                }
                auto msg = desmontar(m);
                // The byte goes out before the handler runs, so the later start need not wait for
                // its work. A refused peer left m empty, so it gets no answer.
                if (msg) (void)escrever_tudo(c, "1");
                ::close(c);
                if (msg && eu->tratador_outra_) eu->tratador_outra_(std::move(msg->first), std::move(msg->second));
                return G_SOURCE_CONTINUE;
            },
            this);
        return true;
    }

    ::close(fd);
    std::string pasta_atual;
    // With a null buffer getcwd allocates one, freed below. If it fails, the folder is sent as an
    // empty string.
    if (char* c = ::getcwd(nullptr, 0)) {
        pasta_atual = c;
        std::free(c);
    }
    const std::string msg = montar(args, pasta_atual);
    // The running instance may still be starting up: give it a moment to listen.
    for (int tentativa = 0; tentativa < 20; ++tentativa) {
        // A fresh socket for each attempt. When connecting fails at once, 20 attempts with 100 ms
        // pauses give the owner about 2 seconds.
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto a = endereco(soquete);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // The shutdown that follows a write is what ends the owner's read loop; without it the
            // owner would wait out its time-out.
            bool ok = escrever_tudo(s, msg).has_value();
            ::shutdown(s, SHUT_WR);
            char resposta = 0;
            timeval limite{5, 0};
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
            // Only a received byte counts as delivered; 0 means the owner closed without accepting
            // the message, and the loop tries again.
            ok = ok && ::recv(s, &resposta, 1, 0) == 1;
            ::close(s);
            if (ok) return false;
        } else if (s >= 0) {
            ::close(s);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "[nimbra] a Nimbra ZORVANE já está aberta, mas não respondeu\n");
    // Still false: the lock belongs to another process, so this one must not go on as the
    // instance.
    return false;
}

}  // namespace nimbra::plataforma
