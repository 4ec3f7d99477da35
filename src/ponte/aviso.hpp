// Something a thread can wait for beside a socket, in the same wait: an eventfd on Linux, the far
// end of a loopback socket pair on Windows (where only sockets can be waited on together).
#pragma once

#include "base/soquete.hpp"

namespace nimbra::ponte {

class Aviso {
public:
    Aviso();
    Aviso(const Aviso&) = delete;
    Aviso& operator=(const Aviso&) = delete;
    ~Aviso();

    // Makes `descritor` readable, for good; any thread, any number of times.
    void disparar();
    // SOQUETE_INVALIDO when the system had nothing to spare: the waiter then waits in slices.
    Soquete descritor() const { return leitura_; }

private:
    Soquete leitura_ = SOQUETE_INVALIDO;
    Soquete escrita_ = SOQUETE_INVALIDO;
};

}  // namespace nimbra::ponte
