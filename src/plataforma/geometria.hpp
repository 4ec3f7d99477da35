// Places and sizes on the screen, and the monitors.
#pragma once

#include <cstdint>
#include <string>

namespace nimbra::plataforma {

struct Posicao {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Posicao&) const = default;
};

struct Tamanho {
    uint32_t w = 0;
    uint32_t h = 0;
    bool operator==(const Tamanho&) const = default;
};

// A point in a window's own logical pixels.
struct Ponto {
    double x = 0;
    double y = 0;
    bool operator==(const Ponto&) const = default;
};

struct Monitor {
    std::string nome;
    Posicao posicao;   // physical
    Tamanho tamanho;   // physical, whole monitor (not the work area)
    double escala = 1.0;
};

}  // namespace nimbra::plataforma
