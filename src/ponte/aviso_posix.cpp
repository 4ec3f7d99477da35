/*
 * Wakes a waiter through one eventfd, closed once because both fields hold it.
 */
#include "ponte/aviso.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace nimbra::ponte {

Aviso::Aviso() : leitura_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), escrita_(leitura_) {}

Aviso::~Aviso() {
    if (leitura_ >= 0) ::close(leitura_);
}

void Aviso::disparar() {
    if (escrita_ < 0) return;
    // Nothing here reads the counter, so it stays nonzero and readable.
    const uint64_t um = 1;
    (void)!::write(escrita_, &um, sizeof um);
}

}  // namespace nimbra::ponte
