/*
 * Writes each log line to stderr with a program tag, then, when a folder is given, appends it to a
 * file there behind a Unix timestamp in seconds. One mutex covers both writes and the size check,
 * so threads of this process cannot interleave lines. File errors are swallowed, so logging
 * reports no failure to its caller.
 */
#include "lib/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "lib/app.hpp"

namespace nimbra {

namespace {

std::mutex trava_do_log;

// Writes everything or gives up quietly: a closed stderr or a full disk must not reach the caller.
void escrever_tudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        dados.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void anotar_em(const std::optional<std::filesystem::path>& pasta, std::string_view texto) {
    std::lock_guard trava(trava_do_log);
    std::string copia = "[nimbra] ";
    copia.append(texto).push_back('\n');
    escrever_tudo(STDERR_FILENO, copia);
    if (!pasta) return;

    std::error_code ec;
    std::filesystem::create_directories(*pasta, ec);
    const auto arquivo = *pasta / "nimbra.log";
    auto tamanho = std::filesystem::file_size(arquivo, ec);
    // The size is tested before appending, so the file can pass the limit by one line; the next
    // call then deletes it and starts afresh.
    if (!ec && tamanho > LIMITE_DO_LOG) std::filesystem::remove(arquivo, ec);

    auto segundos = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (segundos < 0) segundos = 0;

    int fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string linha = std::to_string(segundos);
    linha.push_back(' ');
    linha.append(texto).push_back('\n');
    escrever_tudo(fd, linha);
    ::close(fd);
}

// A folder that is missing or whose lookup throws leaves `pasta` empty, and the line still reaches
// stderr.
void anotar(App& app, std::string_view texto) {
    std::optional<std::filesystem::path> pasta;
    try {
        if (auto p = app.plataforma.pasta_log()) pasta = *p;
    } catch (...) {
    }
    anotar_em(pasta, texto);
}

}  // namespace nimbra
