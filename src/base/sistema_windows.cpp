#include "base/sistema.hpp"
#include "base/sistema_windows.hpp"

#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace nimbra {

namespace fs = std::filesystem;

namespace {

// Every share mode: a file we hold open (the settings file kept through its replacement) must
// not stop anyone, ourselves included, from renaming over it or deleting it.
constexpr DWORD TODOS = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Alca {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Alca(HANDLE a) : h(a) {}
    Alca(const Alca&) = delete;
    Alca& operator=(const Alca&) = delete;
    ~Alca() {
        if (valida()) ::CloseHandle(h);
    }
    bool valida() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    HANDLE soltar() {
        HANDLE a = h;
        h = INVALID_HANDLE_VALUE;
        return a;
    }
};

int ultimo_errno() { return errno_do_windows(::GetLastError()); }

bool escrever_na_alca(HANDLE h, std::string_view dados) {
    while (!dados.empty()) {
        DWORD feito = 0;
        const DWORD pedir = static_cast<DWORD>(std::min<size_t>(dados.size(), 1u << 30));
        if (!::WriteFile(h, dados.data(), pedir, &feito, nullptr) || feito == 0) return false;
        dados.remove_prefix(feito);
    }
    return true;
}

std::expected<std::string, int> ler_da_alca(HANDLE h, uint64_t limite) {
    std::string bytes;
    char bloco[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, bloco, sizeof bloco, &n, nullptr)) return std::unexpected(ultimo_errno());
        if (n == 0) break;
        if (bytes.size() + n > limite) return std::unexpected(EFBIG);
        bytes.append(bloco, n);
    }
    return bytes;
}

// A path as the kernel names an open handle, without the "\\?\" the call puts before it.
std::optional<fs::path> nome_final(HANDLE h) {
    std::wstring nome(MAX_PATH, L'\0');
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, nome.data(), static_cast<DWORD>(nome.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return std::nullopt;
        if (n < nome.size()) {
            nome.resize(n);
            if (nome.starts_with(L"\\\\?\\UNC\\")) nome = L"\\\\" + nome.substr(8);
            else if (nome.starts_with(L"\\\\?\\")) nome = nome.substr(4);
            return fs::path(nome);
        }
        nome.assign(n, L'\0');
    }
    return std::nullopt;
}

HANDLE abrir_leitura(const fs::path& arquivo, DWORD extra = 0) {
    return ::CreateFileW(arquivo.c_str(), GENERIC_READ, TODOS, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | extra, nullptr);
}

}  // namespace

int errno_do_windows(unsigned long codigo) {
    switch (codigo) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

std::optional<uint32_t> numero_do_usuario(void* sid) {
    // Users met in one run are few (ours, and now and then another session's); past this many
    // the answer is "unknown", which the bridge refuses, rather than a table that grows for ever.
    constexpr size_t MAXIMO = 256;
    static std::mutex mutex;
    static std::vector<std::vector<unsigned char>> conhecidos;
    if (!sid || !::IsValidSid(sid)) return std::nullopt;
    const auto* inicio = static_cast<const unsigned char*>(sid);
    std::vector<unsigned char> bytes(inicio, inicio + ::GetLengthSid(sid));
    std::lock_guard trava(mutex);
    const auto achado = std::ranges::find(conhecidos, bytes);
    if (achado != conhecidos.end()) return static_cast<uint32_t>(achado - conhecidos.begin()) + 1;
    if (conhecidos.size() >= MAXIMO) return std::nullopt;
    conhecidos.push_back(std::move(bytes));
    return static_cast<uint32_t>(conhecidos.size());
}

std::optional<uint32_t> usuario_do_processo(uint32_t pid) {
    Alca processo(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!processo.valida()) return std::nullopt;
    HANDLE t = nullptr;
    if (!::OpenProcessToken(processo.h, TOKEN_QUERY, &t)) return std::nullopt;
    Alca token(t);
    DWORD tamanho = 0;
    ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &tamanho);
    if (tamanho == 0) return std::nullopt;
    std::vector<unsigned char> dados(tamanho);
    if (!::GetTokenInformation(token.h, TokenUser, dados.data(), tamanho, &tamanho)) return std::nullopt;
    return numero_do_usuario(reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid);
}

std::optional<uint16_t> porta_do_par(Soquete s) {
    sockaddr_in deles{};
    int n = sizeof deles;
    if (::getpeername(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&deles), &n) != 0 || deles.sin_family != AF_INET)
        return std::nullopt;
    return ntohs(deles.sin_port);
}

uint32_t usuario_atual() {
    // Asked once, so that our SID is the first one numbered; 0 (no user) when even that fails,
    // which no peer can match.
    static const uint32_t nosso = usuario_do_processo(::GetCurrentProcessId()).value_or(0);
    return nosso;
}

void nomear_thread(const char* nome) {
    // Windows 10 1607 and later; older systems (and some Wine versions) lack it.
    using Funcao = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto definir = reinterpret_cast<Funcao>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!definir) return;
    const std::wstring largo(nome, nome + std::char_traits<char>::length(nome));
    definir(::GetCurrentThread(), largo.c_str());
}

std::string texto_do_sistema(int codigo) { return std::generic_category().message(codigo); }

Resultado<> escrever_tudo(int fd, std::string_view dados) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return erro(texto_do_sistema(EBADF));
    if (!escrever_na_alca(h, dados)) return erro(texto_do_sistema(ultimo_errno()));
    return {};
}

int saida_de_erro() { return 2; }

void acrescentar(const fs::path& arquivo, std::string_view dados) {
    // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND does.
    Alca a(::CreateFileW(arquivo.c_str(), FILE_APPEND_DATA, TODOS, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (a.valida()) (void)escrever_na_alca(a.h, dados);
}

std::expected<std::string, int> ler_bytes(const fs::path& arquivo) {
    Alca a(abrir_leitura(arquivo));
    if (!a.valida()) return std::unexpected(ultimo_errno());
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(a.h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(EISDIR);
    return ler_da_alca(a.h, UINT64_MAX);
}

Resultado<> criar_com(const fs::path& arquivo, std::string_view bytes, std::optional<unsigned>) {
    // Permission bits mean nothing here: the file takes the access list of the folder it is in,
    // which in the user's profile is the user's alone. A link left under the name is removed,
    // not written through; a folder is not removed, and is named as the reason.
    if (const DWORD a = ::GetFileAttributesW(arquivo.c_str());
        a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        return erro(texto_do_sistema(EISDIR));
    if (!::DeleteFileW(arquivo.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return erro(texto_do_sistema(ultimo_errno()));
    Alca a(::CreateFileW(arquivo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!a.valida()) return erro(texto_do_sistema(ultimo_errno()));
    Resultado<> feito;
    if (!escrever_na_alca(a.h, bytes) || !::FlushFileBuffers(a.h)) feito = erro(texto_do_sistema(ultimo_errno()));
    if (!::CloseHandle(a.soltar()) && feito) feito = erro(texto_do_sistema(ultimo_errno()));
    if (!feito) ::DeleteFileW(arquivo.c_str());
    return feito;
}

std::optional<bool> existe_o_nome(const fs::path& caminho) {
    // The attributes of the name itself: a link is not followed.
    if (::GetFileAttributesW(caminho.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    return std::nullopt;
}

std::optional<unsigned> modo_do_arquivo(const fs::path& arquivo) {
    // The bits a POSIX layer on Windows reports: read-only or not. The caller also takes "some
    // mode" to mean "the file is there".
    Alca a(abrir_leitura(arquivo));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!a.valida() || !::GetFileInformationByHandle(a.h, &info)) return std::nullopt;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

Resultado<fs::path> destino_real(const fs::path& arquivo) {
    const DWORD atributos = ::GetFileAttributesW(arquivo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES || !(atributos & FILE_ATTRIBUTE_REPARSE_POINT)) return arquivo;
    // A link: the file the system reaches through it, every hop followed.
    Alca a(abrir_leitura(arquivo));
    // A link to nothing is reported rather than replaced, so that the link is not lost.
    if (!a.valida()) return erro(texto_do_sistema(ultimo_errno()));
    auto final = nome_final(a.h);
    if (!final) return erro(texto_do_sistema(ultimo_errno()));
    return *final;
}

std::expected<ArquivoAberto, int> ArquivoAberto::abrir(const fs::path& arquivo) {
    Alca a(abrir_leitura(arquivo));
    if (!a.valida()) return std::unexpected(ultimo_errno());
    const DWORD tipo = ::GetFileType(a.h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (tipo == FILE_TYPE_DISK && !::GetFileInformationByHandle(a.h, &info)) return std::unexpected(ultimo_errno());
    // The C runtime's descriptor carries the handle, so the class keeps one `int` on both systems.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(a.h), _O_RDONLY | _O_BINARY);
    if (fd < 0) return std::unexpected(EMFILE);
    a.soltar();
    ArquivoAberto r(fd);
    r.pasta_ = tipo == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    r.comum_ = tipo == FILE_TYPE_DISK && !r.pasta_;
    r.tamanho_ = r.comum_ ? (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    return r;
}

ArquivoAberto::ArquivoAberto(ArquivoAberto&& outro) noexcept
    : fd_(outro.fd_), comum_(outro.comum_), pasta_(outro.pasta_), do_kernel_(outro.do_kernel_), tamanho_(outro.tamanho_) {
    outro.fd_ = -1;
}

ArquivoAberto::~ArquivoAberto() {
    if (fd_ >= 0) ::_close(fd_);
}

std::optional<fs::path> ArquivoAberto::real() const {
    return nome_final(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)));
}

std::expected<std::string, int> ArquivoAberto::ler(uint64_t limite) {
    if (pasta_) return std::unexpected(EISDIR);
    return ler_da_alca(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)), limite);
}

std::expected<std::string, int> ArquivoAberto::ler_de_novo(uint64_t limite) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    if (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return std::unexpected(ultimo_errno());
    return ler(limite);
}

std::expected<std::pair<std::string, bool>, int> ArquivoAberto::ler_fim(uint64_t maximo) {
    if (pasta_) return std::unexpected(EISDIR);
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    LARGE_INTEGER tamanho{};
    if (!::GetFileSizeEx(h, &tamanho)) return std::unexpected(ultimo_errno());
    const uint64_t t = tamanho.QuadPart > 0 ? static_cast<uint64_t>(tamanho.QuadPart) : 0;
    LARGE_INTEGER desde{};
    desde.QuadPart = static_cast<LONGLONG>(t > maximo ? t - maximo : 0);
    if (!::SetFilePointerEx(h, desde, nullptr, FILE_BEGIN)) return std::unexpected(ultimo_errno());
    std::string bytes(static_cast<size_t>(std::min(t, maximo)), '\0');
    size_t lidos = 0;
    while (lidos < bytes.size()) {
        DWORD n = 0;
        const DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size() - lidos, 1u << 20));
        if (!::ReadFile(h, bytes.data() + lidos, pedir, &n, nullptr)) return std::unexpected(ultimo_errno());
        if (n == 0) break;
        lidos += n;
    }
    bytes.resize(lidos);
    return std::pair{std::move(bytes), desde.QuadPart == 0};
}

std::expected<void, int> criar_exclusivo(const fs::path& arquivo, std::string_view bytes) {
    // CREATE_NEW fails on any name already taken, a link's included.
    Alca a(::CreateFileW(arquivo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!a.valida()) return std::unexpected(ultimo_errno());
    int falha = 0;
    if (!escrever_na_alca(a.h, bytes) || !::FlushFileBuffers(a.h)) falha = ultimo_errno();
    if (!::CloseHandle(a.soltar()) && !falha) falha = ultimo_errno();
    if (falha) {
        ::DeleteFileW(arquivo.c_str());
        return std::unexpected(falha);
    }
    return {};
}

Resultado<> renomear(const fs::path& origem, const fs::path& destino) {
    // The file replaced may still be open, ours included (the settings writer keeps it through
    // the swap, with every share mode). Windows 10 swaps the names in one step even then (POSIX
    // semantics); older systems and Wine refuse to move onto an open file but let it be renamed
    // away, which ReplaceFileW does, keeping its access list, before it takes the new file in.
    {
        Alca a(::CreateFileW(origem.c_str(), DELETE | SYNCHRONIZE, TODOS, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
        if (!a.valida()) return erro(texto_do_sistema(ultimo_errno()));
        const std::wstring nome = destino.wstring();
        std::vector<unsigned char> dados(sizeof(FILE_RENAME_INFO) + nome.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(dados.data());
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(nome.size() * sizeof(wchar_t));
        std::copy(nome.begin(), nome.end(), info->FileName);
        // FileRenameInfoEx, which mingw-w64's headers name only for a later target than ours.
        const auto renomear_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
        if (::SetFileInformationByHandle(a.h, renomear_ex, info, static_cast<DWORD>(dados.size()))) return {};
    }
    if (::MoveFileExW(origem.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD recusa = ::GetLastError();
    if (recusa != ERROR_ACCESS_DENIED && recusa != ERROR_SHARING_VIOLATION)
        return erro(texto_do_sistema(errno_do_windows(recusa)));
    // A name of this call's own: an earlier one may linger while a handle to it stays open.
    static std::atomic<unsigned> vez{0};
    const fs::path posto_de_lado = destino.native() + L".nimbra-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(vez++);
    if (!::ReplaceFileW(destino.c_str(), origem.c_str(), posto_de_lado.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        const DWORD e = ::GetLastError();
        // Stopped halfway, with the old file under the side name: it goes back, nothing is lost.
        if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) ::MoveFileExW(posto_de_lado.c_str(), destino.c_str(), MOVEFILE_WRITE_THROUGH);
        return erro(texto_do_sistema(errno_do_windows(e)));
    }
    ::DeleteFileW(posto_de_lado.c_str());  // still open somewhere: gone once the last handle closes
    return {};
}

// Windows offers a program no flush of a folder's entries: the file system journals its renames.
void sincronizar_pasta(const fs::path&) {}

}  // namespace nimbra
