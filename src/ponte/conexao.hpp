// One accepted TCP connection of the bridge, and the listening socket: POSIX sockets on Linux
// (conexao_posix.cpp), Winsock on Windows (conexao_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/soquete.hpp"
#include "base/tipos.hpp"

namespace nimbra::ponte {

// Who holds the client end of a connection, as learned when it was accepted.
struct Par {
    int32_t pid = 0;  // 0: its process was not found
    uint64_t inicio = 0;
    // A forwarder's connection (or one whose process was not found): it speaks only with the secret.
    bool repassada = false;
};

class Conexao {
public:
    explicit Conexao(Soquete fd = SOQUETE_INVALIDO) : fd_(fd) {}
    Conexao(Conexao&& outra) noexcept : fd_(outra.fd_), par_(std::move(outra.par_)) { outra.fd_ = SOQUETE_INVALIDO; }
    Conexao& operator=(Conexao&& outra) noexcept;
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;
    ~Conexao() { fechar(); }

    Soquete fd() const { return fd_; }

    // None until the bridge's guard has looked the client up.
    const std::optional<Par>& par() const { return par_; }
    void definir_par(Par par) { par_ = par; }

    // Receive and send time-outs. The send one keeps a peer that never reads a large answer
    // from holding the thread for ever.
    bool definir_tempo(std::chrono::milliseconds tempo);

    // At most `max` bytes: > 0 read, 0 end of stream, < 0 error or time-out.
    long ler(char* destino, size_t max);
    // The same, but never past `prazo`: a peer that trickles a byte now and then is still cut
    // when the request's whole time is up.
    long ler_ate(char* destino, size_t max, std::chrono::steady_clock::time_point prazo);

    // Writes everything in blocking mode; a failure ends the writing silently.
    void escrever(std::string_view dados);

    // Looks at the connection without consuming anything: false once the peer has closed it
    // or it failed. Bytes waiting (unusual) count as a peer still there.
    bool cliente_presente();

    enum class Espera { sinal, saiu, prazo };
    // Sleeps until `sinal` (an `Aviso`'s descriptor; SOQUETE_INVALIDO for none) becomes readable,
    // the peer closes or breaks the connection, or `prazo`. Bytes the peer sends meanwhile do not
    // wake it.
    Espera esperar(Soquete sinal, std::chrono::steady_clock::time_point prazo);

    void fechar();

private:
    Soquete fd_ = SOQUETE_INVALIDO;
    std::optional<Par> par_;
};

// A TCP socket listening on 127.0.0.1:`porta` (0: any free port); the system's error text on
// failure.
Resultado<Soquete> abrir_escuta(uint16_t porta, int fila);
uint16_t porta_local(Soquete fd);
// A connection to 127.0.0.1:`porta` (the hook relay's way to the bridge); the system's error text
// when nothing listens there.
Resultado<Conexao> conectar_local(uint16_t porta);

// Accepts on `escuta` and hands each connection to `entregar`, until the socket stops listening.
void aceitar(Soquete escuta, const std::function<void(Conexao)>& entregar);

// Stopping a listener that a thread is accepting on: `parar_escuta` makes that `aceitar` return
// (from any thread), `fechar_escuta` releases the socket once it has returned.
void parar_escuta(Soquete escuta);
void fechar_escuta(Soquete escuta);

}  // namespace nimbra::ponte
