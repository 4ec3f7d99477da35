// The page commands: names, argument decoding and the answer of each.
#pragma once

#include <string>
#include <vector>

#include "app/app.hpp"

namespace nimbra {

struct Pronta;

// Selects the command by name, decodes its arguments and runs it; `responder` gets the answer
// (now, or later from another thread for the asynchronous `widget_abrir`). An unknown name, a
// missing key or a value of the wrong JSON type is rejected before anything runs.
void despachar(App& app, const plataforma::Chamada& chamada, plataforma::Responder responder);

// Synchronous convenience for tests and in-process callers: waits for the answer.
plataforma::Resposta despachar_e_esperar(App& app, const plataforma::Chamada& chamada);

// The start-up facts answered by `pronta`.
Json fatos_de_inicio(App& app);

}  // namespace nimbra
