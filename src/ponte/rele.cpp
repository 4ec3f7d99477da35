#include "ponte/rele.hpp"

#include <string>

#include "base/texto.hpp"
#include "ponte/agentes.hpp"
#include "ponte/conexao.hpp"
#include "ponte/http.hpp"

namespace nimbra::ponte {

namespace {

// The whole of `entrada`, or nothing when it is longer than the limit.
std::optional<std::string> ler_tudo(std::istream& entrada) {
    std::string tudo;
    char bloco[TAMANHO_DA_LEITURA];
    while (entrada.read(bloco, sizeof bloco) || entrada.gcount() > 0) {
        tudo.append(bloco, static_cast<size_t>(entrada.gcount()));
        if (tudo.size() > LIMITE_DA_ENTRADA_DO_RELE) return std::nullopt;
    }
    return tudo;
}

// The body of a "200" answer the bridge wrote whole; nothing for any other answer, a cut one or
// none before `prazo`.
std::optional<std::string> postar(uint16_t porta, const std::string& rota, const std::string& corpo,
                                  std::chrono::steady_clock::time_point prazo) {
    auto conexao = conectar_local(porta);
    if (!conexao) return std::nullopt;
    const std::string endereco = "127.0.0.1:" + std::to_string(porta);
    conexao->escrever("POST " + rota + " HTTP/1.1\r\nHost: " + endereco +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corpo.size()) +
                      "\r\nConnection: close\r\n\r\n" + corpo);
    // The bridge answers once and closes: read to the end, within the limits of its own answers.
    std::string resposta;
    char bloco[TAMANHO_DA_LEITURA];
    for (;;) {
        const long n = conexao->ler_ate(bloco, sizeof bloco, prazo);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        resposta.append(bloco, static_cast<size_t>(n));
        if (resposta.size() > LIMITE_DA_CABECA + LIMITE_DO_CORPO) return std::nullopt;
    }
    const auto fim_da_cabeca = resposta.find("\r\n\r\n");
    if (fim_da_cabeca == std::string::npos || !resposta.starts_with("HTTP/1.1 200 ")) return std::nullopt;
    const Requisicao cabeca = analisar_cabeca(std::string_view(resposta).substr(0, fim_da_cabeca));
    const auto tamanho = cabeca.cabecalhos.contains("content-length")
                             ? ler_decimal(cabeca.cabecalhos.at("content-length"))
                             : std::nullopt;
    std::string r = resposta.substr(fim_da_cabeca + 4);
    if (!tamanho || r.size() != *tamanho) return std::nullopt;
    return r;
}

}  // namespace

int retransmitir(std::string_view agente, std::istream& entrada, std::ostream& saida, std::ostream& erros,
                 uint16_t porta) {
    const auto qual = agente_de_nome(agente);
    if (!qual || *qual == Agente::claude) {
        erros << "nimbra: --gancho espera codex ou gemini\n" << std::flush;
        return 2;
    }
    const auto corpo = ler_tudo(entrada);
    if (!corpo) return 0;
    // Only the event's name is looked at here; the bridge reads the rest with its own limits.
    const Json valor = profundidade_json_ate(*corpo, 512) ? Json::parse(*corpo, nullptr, false) : Json();
    const std::string rota = rota_do_rele(*qual, valor);
    const auto espera = rota.ends_with("/permissao") ? std::chrono::duration_cast<std::chrono::milliseconds>(ESPERA_DO_RELE_PERMISSAO)
                                                     : std::chrono::duration_cast<std::chrono::milliseconds>(ESPERA_DO_RELE_EVENTO);
    const auto resposta = postar(porta, rota, *corpo, std::chrono::steady_clock::now() + espera);
    if (resposta) saida << *resposta << std::flush;
    return 0;
}

}  // namespace nimbra::ponte
