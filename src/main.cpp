#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/inicio.hpp"
#include "app/opcoes.hpp"
#include "app/recursos.hpp"
#include "plataforma/gtk/plataforma_gtk.hpp"

int main(int argc, char** argv) {
    // A peer that hangs up (a hook client, a closed stderr) must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argumentos(argv, argv + argc);
    // Answered before the desktop layer exists: works without a display and leaves a running
    // instance alone.
    if (auto codigo = nimbra::responder_opcoes(argumentos, std::cout, std::cerr)) return *codigo;
    nimbra::plataforma::PlataformaGtk plataforma(argc, argv, nimbra::achar_recurso);
    int codigo = nimbra::executar_nimbra(plataforma, std::move(argumentos));
    std::fflush(nullptr);
    // Worker threads are detached and may still be inside a call: leave without running
    // static destructors under them.
    _exit(codigo);
}
