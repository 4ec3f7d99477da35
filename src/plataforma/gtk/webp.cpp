#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>

#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {

constexpr uint32_t LADO_WEBP = 16383;

// The simple encoder's settings (the default preset at this quality), with its work spread over
// a second thread: the same file, sooner.
Resultado<std::string> codificar(const uint8_t* px, int w, int h, int passo, bool alfa, float qualidade) {
    WebPConfig config;
    WebPPicture quadro;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, qualidade) || !WebPPictureInit(&quadro))
        return erro("não foi possível codificar a imagem em WebP");
    config.thread_level = 1;
    quadro.width = w;
    quadro.height = h;
    WebPMemoryWriter escrito;
    WebPMemoryWriterInit(&escrito);
    quadro.writer = WebPMemoryWrite;
    quadro.custom_ptr = &escrito;
    const bool feito = (alfa ? WebPPictureImportRGBA(&quadro, px, passo) : WebPPictureImportRGB(&quadro, px, passo)) &&
                       WebPEncode(&config, &quadro);
    WebPPictureFree(&quadro);
    if (!feito || escrito.size == 0) {
        WebPMemoryWriterClear(&escrito);
        return erro("não foi possível codificar a imagem em WebP");
    }
    std::string r(reinterpret_cast<const char*>(escrito.mem), escrito.size);
    WebPMemoryWriterClear(&escrito);
    return r;
}

// Same rule as the page's: the longest side brought down to the limit, the other in proportion,
// rounded half up, never below one pixel.
std::pair<uint32_t, uint32_t> tamanho_webp(uint32_t w, uint32_t h, uint32_t lado_maximo) {
    const double r = std::min(1.0, double(lado_maximo) / double(std::max(w, h)));
    auto lado = [r](uint32_t v) { return std::max<uint32_t>(1, uint32_t(std::floor(double(v) * r + 0.5))); };
    return {lado(w), lado(h)};
}

struct Limite {
    uint32_t lado;
    bool pixels_demais = false;
};

// Scaled while decoding when the loader can (JPEG), so a huge photo never exists at full size.
// Other loaders hold the whole picture first: past the pixel cap, a size of zero stops them
// before they allocate it.
void ao_saber_tamanho(GdkPixbufLoader* carga, int w, int h, gpointer p) {
    if (w <= 0 || h <= 0) return;
    auto* limite = static_cast<Limite*>(p);
    if (uint64_t(w) * uint64_t(h) > LIMITE_DE_PIXELS) {
        limite->pixels_demais = true;
        gdk_pixbuf_loader_set_size(carga, 0, 0);
        return;
    }
    auto [aw, ah] = tamanho_webp(uint32_t(w), uint32_t(h), limite->lado);
    if (int(aw) != w || int(ah) != h) gdk_pixbuf_loader_set_size(carga, int(aw), int(ah));
}

}  // namespace

Resultado<std::string> PlataformaGtk::codificar_webp(const std::string& rgba, uint32_t w, uint32_t h, float qualidade) {
    if (w == 0 || h == 0 || w > LADO_WEBP || h > LADO_WEBP || rgba.size() != size_t(w) * h * 4)
        return erro("imagem inválida para WebP");
    return codificar(reinterpret_cast<const uint8_t*>(rgba.data()), int(w), int(h), int(w * 4), true, qualidade);
}

Resultado<std::string> PlataformaGtk::codificar_webp_de_imagem(const std::string& imagem, uint32_t lado_maximo,
                                                               float qualidade) {
    if (lado_maximo == 0 || lado_maximo > LADO_WEBP) return erro("imagem inválida para WebP");
    GdkPixbufLoader* carga = gdk_pixbuf_loader_new();
    Limite limite{lado_maximo};
    g_signal_connect(carga, "size-prepared", G_CALLBACK(ao_saber_tamanho), &limite);
    GError* falha = nullptr;
    bool lida = gdk_pixbuf_loader_write(carga, reinterpret_cast<const guchar*>(imagem.data()), imagem.size(), &falha);
    g_clear_error(&falha);
    // Closed also after a failed write: a loader must not be dropped open.
    lida = gdk_pixbuf_loader_close(carga, &falha) && lida;
    g_clear_error(&falha);
    GdkPixbuf* quadro = lida ? gdk_pixbuf_loader_get_pixbuf(carga) : nullptr;
    // A photo taken sideways is stored sideways with a note saying so: show it the right way up.
    GdkPixbuf* pronto = quadro ? gdk_pixbuf_apply_embedded_orientation(quadro) : nullptr;
    g_object_unref(carga);
    if (limite.pixels_demais) {
        if (pronto) g_object_unref(pronto);
        return erro("imagem grande demais (mais de 100 megapixels)");
    }
    if (!pronto) return erro("formato de imagem não reconhecido");

    Resultado<std::string> r = erro("formato de imagem não reconhecido");
    const int w = gdk_pixbuf_get_width(pronto), h = gdk_pixbuf_get_height(pronto);
    const bool alfa = gdk_pixbuf_get_has_alpha(pronto);
    if (gdk_pixbuf_get_colorspace(pronto) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pronto) == 8 &&
        gdk_pixbuf_get_n_channels(pronto) == (alfa ? 4 : 3) && w >= 1 && h >= 1 && uint32_t(w) <= LADO_WEBP &&
        uint32_t(h) <= LADO_WEBP)
        r = codificar(gdk_pixbuf_read_pixels(pronto), w, h, gdk_pixbuf_get_rowstride(pronto), alfa, qualidade);
    g_object_unref(pronto);
    return r;
}

}  // namespace nimbra::plataforma
