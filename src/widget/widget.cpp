#include "widget/widget.hpp"

namespace nimbra::widget {

bool aberto(App& app) { return app.plataforma.existe_janela(ROTULO_WIDGET); }
bool aberto_ao_sair(App&) { return false; }
Resultado<> abrir(App&) { return erro("a janela do widget ainda não está disponível nesta versão"); }
void fechar(App&) {}
void salvar_geometria(App&) {}
bool fixo(App&) { return false; }
bool fixar(App&, bool f) { return f; }

}  // namespace nimbra::widget
