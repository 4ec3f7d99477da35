#pragma once

#include <atomic>
#include <cstdint>

#include "base/app.hpp"

namespace nimbra::widget {

// Counts the widget window's moves and resizes, so a delayed geometry save can tell that a later
// one superseded it.
struct Geracao {
    std::atomic<uint64_t> valor{0};
};

bool aberto(App& app);          // a window labelled "widget" exists
bool aberto_ao_sair(App& app);  // `aberto` of the remembered widget state
Resultado<> abrir(App& app);    // open, or show when open
void fechar(App& app);
void salvar_geometria(App& app);
bool fixo(App& app);
bool fixar(App& app, bool fixo);

}  // namespace nimbra::widget
