/*
 * Plays the request and end-of-turn sounds, subject to the user's switch, the demo tour and a
 * minimum gap. The switch lives in memory and as a marker file whose presence means off, so it
 * survives restarts.
 */
#include "app/sons.hpp"

#include <filesystem>

#include "base/log.hpp"
#include "base/sistema.hpp"

namespace nimbra::sons {

namespace {

void tocar(App& app, Sons& s, const std::vector<std::string>& nomes) {
    {
        std::lock_guard trava(s.mutex);
        const auto agora = std::chrono::steady_clock::now();
        // A zero `ultimo` means nothing has played yet. With the 700 ms gap, after a sound at 1000
        // one at 1500 is dropped and one at 1700 plays; a dropped sound does not extend the gap.
        if (s.ultimo != std::chrono::steady_clock::time_point{} && agora - s.ultimo < s.intervalo) return;
        s.ultimo = agora;
    }
    // Called outside the lock, so a slow player does not hold up other threads.
    app.plataforma.tocar_som(nomes);
}

}  // namespace

void registrar(App& app) {
    auto s = std::make_shared<Sons>();
    if (auto pasta = app.plataforma.pasta_config()) {
        std::error_code ec;
        s->ligados = !std::filesystem::exists(*pasta / ARQUIVO_DESLIGADOS, ec);
    }
    app.estado.registrar(s);
}

bool ligados(App& app) {
    auto s = app.estado.buscar<Sons>();
    return s && s->ligados;
}

void ligar(App& app, bool sim) {
    auto s = app.estado.buscar<Sons>();
    if (!s) return;
    s->ligados = sim;
    auto pasta = app.plataforma.pasta_config();
    if (!pasta) return;
    std::error_code ec;
    const auto marcador = *pasta / ARQUIVO_DESLIGADOS;
    if (sim) {
        // Removing a marker that is not there sets no error, so switching on twice is harmless.
        if (std::filesystem::remove(marcador, ec); ec) anotar(app, "sons: " + ec.message());
        return;
    }
    std::filesystem::create_directories(*pasta, ec);
    if (auto feito = criar_com(marcador, "", std::nullopt); !feito) anotar(app, "sons: " + feito.error());
}

void tour(App& app, bool rodando) {
    if (auto s = app.estado.buscar<Sons>()) s->tour = rodando;
}

void ao_pedido(App& app) {
    auto s = app.estado.buscar<Sons>();
    if (s && s->ligados) tocar(app, *s, SOM_DO_PEDIDO);
}

void ao_evento(App& app, const std::string& evento) {
    if (evento != "Stop") return;
    auto s = app.estado.buscar<Sons>();
    if (s && s->ligados && !s->tour) tocar(app, *s, SOM_DO_FIM);
}

}  // namespace nimbra::sons
