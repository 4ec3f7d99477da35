#include "base/log.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include "base/app.hpp"
#include "base/sistema.hpp"

namespace nimbra {

namespace {

std::mutex trava_do_log;

}  // namespace

void anotar_em(const std::optional<std::filesystem::path>& pasta, std::string_view texto) {
    std::lock_guard trava(trava_do_log);
    std::string copia = "[nimbra] ";
    copia.append(texto).push_back('\n');
    // A closed stderr or a full disk must not reach the caller.
    (void)escrever_tudo(saida_de_erro(), copia);
    if (!pasta) return;

    std::error_code ec;
    std::filesystem::create_directories(*pasta, ec);
    const auto arquivo = *pasta / "nimbra.log";
    auto tamanho = std::filesystem::file_size(arquivo, ec);
    if (!ec && tamanho > LIMITE_DO_LOG) std::filesystem::remove(arquivo, ec);

    auto segundos = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (segundos < 0) segundos = 0;

    std::string linha = std::to_string(segundos);
    linha.push_back(' ');
    linha.append(texto).push_back('\n');
    acrescentar(arquivo, linha);
}

void anotar(App& app, std::string_view texto) {
    std::optional<std::filesystem::path> pasta;
    try {
        if (auto p = app.plataforma.pasta_log()) pasta = *p;
    } catch (...) {
    }
    anotar_em(pasta, texto);
}

}  // namespace nimbra
