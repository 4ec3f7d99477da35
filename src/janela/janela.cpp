#include "janela/janela.hpp"

namespace nimbra::janela {

void posicionar(App& app) {
    auto& p = app.plataforma;
    if (p.existe_janela(ROTULO_ILHA)) (void)p.mostrar(ROTULO_ILHA);
    if (auto a = app.estado.buscar<Area>()) a->pronta = true;
}

void seguir_ponteiro(App&) {}

void area(App& app, const Retangulo& r) {
    if (auto a = app.estado.buscar<Area>()) a->definir(r);
}

void urgente(App& app, bool sim) {
    if (auto a = app.estado.buscar<Area>()) a->urgente = sim;
}

}  // namespace nimbra::janela
