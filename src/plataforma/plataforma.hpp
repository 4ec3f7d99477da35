// The one seam between the program and the desktop it runs on. The core asks the platform for
// actions through `Plataforma` and never reaches past it; each desktop (the real Linux one in
// gtk/, the in-memory one in teste/) is one class implementing it.
//
// `Plataforma` is a few small faces put together: the windows and their pages, the screen and
// the pointer, the tray, the desktop's files and services, and the single-instance lock. A
// module that needs one face can take just that one. Everything that must run on the UI thread
// is a public call here that hops there once and then calls a protected `*_na_ui` that a layer
// implements, so no layer repeats the hop.
//
// Units: positions and sizes named "fisica" are physical pixels; everything else is logical
// (CSS) pixels. Calls that can fail return the platform's Portuguese error text.
#pragma once

#include <functional>
#include <vector>

#include "plataforma/ambiente.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/instancia.hpp"
#include "plataforma/janelas.hpp"
#include "plataforma/sessoes_de_midia.hpp"
#include "plataforma/tela.hpp"

namespace nimbra::plataforma {

// A whole desktop: the faces above and the shell's loop.
class Plataforma : public Janelas, public Tela, public AreaDeNotificacao, public Ambiente, public Instancia,
                   public SessoesDeMidia {
public:
    // Runs `ao_preparar` on the UI thread once the windows of `iniciais` exist, then the loop,
    // until `sair`. Returns the exit code, or the error that kept the shell from starting.
    virtual Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                                    std::function<Resultado<>()> ao_preparar) = 0;
    virtual void sair(int codigo) = 0;
    // The desktop session asks the program to end (SIGTERM at logout, SIGINT): UI thread.
    virtual void ao_encerrar(std::function<void()> tratador) = 0;
};

}  // namespace nimbra::plataforma
