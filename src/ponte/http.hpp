// Reading one HTTP/1.1 request as hooks send it. Pure and free of sockets and JSON, so the same
// code runs under the fuzzer (built with another compiler) and under the bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::ponte {

inline constexpr size_t TAMANHO_DA_LEITURA = 8192;
inline constexpr size_t BUFFER_INICIAL = 4096;
inline constexpr size_t LIMITE_DA_CABECA = 65536;
inline constexpr size_t LIMITE_DO_CORPO = 4194304;

struct Requisicao {
    std::string metodo;
    std::string rota;
    std::map<std::string, std::string> cabecalhos;  // names lower-cased; the last repeat wins
    std::string corpo;
    bool invalida = false;  // a malformed Content-Length: answered 400, the body never read
};

// Reads at most `max` bytes into `destino`: > 0 bytes read, 0 end of stream, < 0 error or
// time-out.
using Ler = std::function<long(char* destino, size_t max)>;

// The whole request, or nothing when the connection must be closed without an answer.
std::optional<Requisicao> ler_requisicao(const Ler& ler);

// The two halves of `ler_requisicao`, so that the caller can refuse a request on its headers
// before it spends time and memory on the body. The head, empty line included, is at most
// LIMITE_DA_CABECA bytes; `bruto` receives the bytes read past it. Nothing: close unanswered.
std::optional<Requisicao> ler_cabeca(const Ler& ler, std::string& bruto);
// Reads the body of `req` into `req.corpo`, starting from the bytes in `bruto`. false: close
// unanswered. A malformed Content-Length sets `req.invalida` and reads nothing.
bool ler_corpo(Requisicao& req, std::string bruto, const Ler& ler);

// Request line and headers from the bytes before the empty line (invalid UTF-8 replaced).
Requisicao analisar_cabeca(std::string_view cabeca);

// Unsigned number with an optional leading "+"; nothing for an empty text, a lone sign, any other
// character or a value that does not fit in 64 bits.
std::optional<uint64_t> ler_decimal(std::string_view texto);
std::optional<uint64_t> ler_hexadecimal(std::string_view texto);

// Decodes a chunked body as it arrives. The raw body only ever grows, so chunks already decoded
// never change and each call carries on where the last complete chunk ended: the same result as
// decoding from the start every time, without the quadratic cost on a slow or hostile peer.
class DecodificadorChunks {
public:
    // true: `corpo()` is complete. false: not yet, or never (a bad size line); the caller reads
    // on until its own limits end the connection.
    bool avancar(std::string_view bruto);
    const std::string& corpo() const { return corpo_; }
    std::string tirar_corpo() { return std::move(corpo_); }

private:
    size_t posicao_ = 0;                // start of the next size line
    size_t busca_ = 0;                  // where the search for that line's CR LF resumes
    std::optional<uint64_t> pendente_;  // size of a chunk whose data has not all arrived
    size_t dados_ = 0;                  // where that chunk's data starts
    bool invalido_ = false;
    std::string corpo_;
};

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view aparar(std::string_view texto);

}  // namespace nimbra::ponte
