// libFuzzer target for the bridge's request reader and chunk decoder.
//
// Input: the first byte steers how the bytes after it are cut into reads; the rest is what a peer
// sends. Besides what the sanitizers catch, it checks that the body never passes its limit and
// that the chunk decoder, fed piece by piece, ends exactly where one pass over everything ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ponte/http.hpp"

using namespace nimbra::ponte;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0) return 0;
    const unsigned passo = dados[0];
    const std::string_view fluxo(reinterpret_cast<const char*>(dados + 1), tamanho - 1);

    size_t pos = 0, leituras = 0;
    auto ler = [&](char* destino, size_t max) -> long {
        if (max > TAMANHO_DA_LEITURA) std::abort();
        ++leituras;
        size_t n = std::min(max, fluxo.size() - pos);
        if (passo != 0) n = std::min<size_t>(n, (passo * leituras) % 97 + 1);
        std::memcpy(destino, fluxo.data() + pos, n);
        pos += n;
        return static_cast<long>(n);
    };
    if (auto req = ler_requisicao(ler); req && req->corpo.size() > LIMITE_DO_CORPO) std::abort();

    DecodificadorChunks inteiro;
    const bool completo = inteiro.avancar(fluxo);
    DecodificadorChunks aos_poucos;
    bool completo_aos_poucos = false;
    for (size_t fim = 0; !completo_aos_poucos;) {
        fim = std::min(fluxo.size(), fim + (passo % 13) + 1);
        completo_aos_poucos = aos_poucos.avancar(fluxo.substr(0, fim));
        if (fim == fluxo.size()) break;
    }
    if (completo != completo_aos_poucos) std::abort();
    if (completo && inteiro.corpo() != aos_poucos.corpo()) std::abort();
    return 0;
}
