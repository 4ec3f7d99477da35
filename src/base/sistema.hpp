// The few operating-system calls the core makes itself, behind one small face, so that a second
// desktop layer needs no edits in the core.
#pragma once

#include <expected>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/soquete.hpp"
#include "base/tipos.hpp"

namespace nimbra {

// This process's user, as the number the desktop layer's `dono_da_conexao` gives its peers: the
// uid on Linux; on Windows a number this process gives each user SID it meets, ours first.
uint32_t usuario_atual();

// The port of the far end of a connected IPv4 socket; none when it cannot be read.
std::optional<uint16_t> porta_do_par(Soquete s);

// Names the calling thread (shown in ps, top and debuggers); nothing where names are unknown.
void nomear_thread(const char* nome);

// Writes all of `dados` to a file or socket descriptor, carrying on after signals; the system's
// error text when it stops short. A socket whose peer has gone never raises SIGPIPE.
Resultado<> escrever_tudo(int fd, std::string_view dados);

// The standard error stream's descriptor.
int saida_de_erro();

// Appends `dados` to `arquivo`, created when missing; failures are silent.
void acrescentar(const std::filesystem::path& arquivo, std::string_view dados);

// The system's text for an error number.
std::string texto_do_sistema(int codigo);

// The whole file, or the error number that stopped it. Opening a directory succeeds; reading it
// fails with EISDIR, which is what callers want to report.
std::expected<std::string, int> ler_bytes(const std::filesystem::path& arquivo);

// Creates `arquivo` afresh with `bytes` (an earlier file, or a stale link, in the way is
// removed first, so nothing is written through a link someone left there), and syncs it. It is
// readable by the user alone from its first byte (it may hold secrets) and gets `modo`, when
// given, only once it is whole. Nothing is left behind on failure.
Resultado<> criar_com(const std::filesystem::path& arquivo, std::string_view bytes, std::optional<unsigned> modo);

// Whether anything is at `caminho` itself (a link counts, even one to nothing); none when the
// system would not let us look.
std::optional<bool> existe_o_nome(const std::filesystem::path& caminho);

// The permission bits of an existing file (links followed); none when it cannot be read.
std::optional<unsigned> modo_do_arquivo(const std::filesystem::path& arquivo);

// Where a write of `arquivo` must land: the file itself, or the file at the end of its chain
// of symbolic links, so that a link kept by a dotfile manager stays a link.
Resultado<std::filesystem::path> destino_real(const std::filesystem::path& arquivo);

// A file opened for reading only as far as it is safe to look at: opening never blocks (a FIFO
// without a writer) and nothing is read yet, so the caller can see what it got first.
class ArquivoAberto {
public:
    static std::expected<ArquivoAberto, int> abrir(const std::filesystem::path& arquivo);
    ArquivoAberto(ArquivoAberto&& outro) noexcept;
    ArquivoAberto& operator=(ArquivoAberto&&) = delete;
    ~ArquivoAberto();

    bool comum() const { return comum_; }  // a regular file (not a folder, FIFO or device)
    // On a file system the kernel makes up as it is read (/proc, /sys and their kind), whose
    // "files" are the state of processes and devices.
    bool do_kernel() const { return do_kernel_; }
    bool pasta() const { return pasta_; }
    uint64_t tamanho() const { return tamanho_; }
    // Where the descriptor really is: the end of any chain of links, with "." and ".." gone.
    std::optional<std::filesystem::path> real() const;
    // The whole file as long as it stays within `limite` bytes; EFBIG when it grew past it.
    std::expected<std::string, int> ler(uint64_t limite);
    // The same from the first byte again, as the file is now.
    std::expected<std::string, int> ler_de_novo(uint64_t limite);
    // Its last `maximo` bytes as the file is now (all of it when shorter), and whether they
    // start at its first byte.
    std::expected<std::pair<std::string, bool>, int> ler_fim(uint64_t maximo);

private:
    explicit ArquivoAberto(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool comum_ = false;
    bool pasta_ = false;
    bool do_kernel_ = false;
    uint64_t tamanho_ = 0;
};

// Creates `arquivo`, which must not exist yet in any form (not even as a link), and writes
// `bytes` into it, with `modo` (less the umask) on Linux. EEXIST when the name is taken; on any
// other failure the file is removed.
std::expected<void, int> criar_exclusivo(const std::filesystem::path& arquivo, std::string_view bytes,
                                         unsigned modo = 0666);

// `n` bytes from the system's cryptographic source.
Resultado<std::string> bytes_aleatorios(size_t n);

// Atomic replacement of `destino` by `origem` on one file system.
Resultado<> renomear(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Replaces `arquivo` whole with `bytes` through a new file beside it (`criar_com`, then
// `renomear`): a crash mid-write leaves the old file, never half of one, and nothing is left
// behind on failure.
inline Resultado<> substituir_com(const std::filesystem::path& arquivo, std::string_view bytes) {
    auto temporario = arquivo;
    temporario += ".tmp";
    auto feito = criar_com(temporario, bytes, std::nullopt);
    if (feito) feito = renomear(temporario, arquivo);
    if (!feito) {
        std::error_code ec;
        std::filesystem::remove(temporario, ec);
    }
    return feito;
}

// Swaps the files under two existing names in one step, so that whatever `destino` held at that
// instant is still there to be read under `origem`. false when the system or the file system
// cannot (the caller renames instead).
Resultado<bool> trocar_nomes(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Flushes a folder's entries (a rename in it) to disk; failures are silent.
void sincronizar_pasta(const std::filesystem::path& pasta);

// The absolute path of this program's executable, as the system names it.
Resultado<std::filesystem::path> caminho_do_executavel();

}  // namespace nimbra
