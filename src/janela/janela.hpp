#pragma once

#include "janela/area.hpp"
#include "lib/app.hpp"

namespace nimbra::janela {

// The window half of `pronta`: place the island at the top centre of the primary monitor, show
// it and mark the page ready. Every failure is ignored.
void posicionar(App& app);

// Body of the "janela" thread: pointer polling, click-through, `cursor`, full-screen hiding.
void seguir_ponteiro(App& app);

void area(App& app, const Retangulo& r);
void urgente(App& app, bool sim);

}  // namespace nimbra::janela
