#include "base/log.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/sistema.hpp"
#include "base/texto.hpp"

namespace nimbra {

namespace {

std::mutex trava_do_log;

}  // namespace

std::string escapar_para_o_log(std::string_view bruto) {
    const std::string texto = utf8_valido(bruto) ? std::string(bruto) : utf8_com_substituicao(bruto);
    std::string r;
    r.reserve(texto.size());
    char hexa[8];
    for (size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c == '\t') {
            r += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hexa, sizeof hexa, "\\x%02x", c);
            r += hexa;
        } else if (c == 0xC2 && i + 1 < texto.size() && static_cast<unsigned char>(texto[i + 1]) < 0xA0) {
            // C1 controls, U+0080 to U+009F (some terminals act on them).
            std::snprintf(hexa, sizeof hexa, "\\u%04x", static_cast<unsigned char>(texto[++i]));
            r += hexa;
        } else if (c == 0xE2 && texto.compare(i + 1, 2, "\x80\xA8") == 0) {
            r += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && texto.compare(i + 1, 2, "\x80\xA9") == 0) {
            r += "\\u2029";
            i += 2;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

void anotar_em(const std::optional<std::filesystem::path>& pasta, std::string_view bruto) {
    const std::string texto = escapar_para_o_log(bruto);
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
    if (!ec && tamanho > LIMITE_DO_LOG) {
        // The previous file is kept whole beside the new one, so a flood of lines cannot push
        // the start of the run and the decisions out of sight at once.
        (void)renomear(arquivo, *pasta / "nimbra.log.1");
        if (std::filesystem::exists(arquivo, ec)) std::filesystem::remove(arquivo, ec);
    }

    auto segundos = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (segundos < 0) segundos = 0;

    std::string linha = std::to_string(segundos);
    linha.push_back(' ');
    linha.append(texto).push_back('\n');
    acrescentar(arquivo, linha);
}

}  // namespace nimbra
