#include <webp/encode.h>

#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

Resultado<std::string> PlataformaGtk::codificar_webp(const std::string& rgba, uint32_t w, uint32_t h, float qualidade) {
    if (w == 0 || h == 0 || w > 16383 || h > 16383 || rgba.size() != size_t(w) * h * 4)
        return erro("imagem inválida para WebP");
    uint8_t* saida = nullptr;
    size_t n = WebPEncodeRGBA(reinterpret_cast<const uint8_t*>(rgba.data()), int(w), int(h), int(w * 4), qualidade, &saida);
    if (n == 0 || !saida) return erro("não foi possível codificar a imagem em WebP");
    std::string r(reinterpret_cast<const char*>(saida), n);
    WebPFree(saida);
    return r;
}

}  // namespace nimbra::plataforma
