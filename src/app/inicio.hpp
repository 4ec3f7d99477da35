// Start-up and assembly: the island window's definition, the shared state, the set-up step, the
// first run, and a second start handed to the running instance.
#pragma once

#include <string>
#include <vector>

#include "app/app.hpp"

namespace nimbra {

plataforma::DefinicaoJanela definicao_da_ilha();

// Hands each subsystem what it needs of another (the bridge: raise the island's urgency, ask
// whether the page is ready), so that no subsystem reaches into another.
void ligar_subsistemas(App& app);

// Registers the state that must exist before the shell starts, and the links between subsystems.
void registrar_estado_inicial(App& app);

// Each subsystem looks its state up at each call and does nothing without it (a bridge with no
// pending requests would send every one to the terminal): an error naming what is missing, which
// stops the start.
Resultado<> conferir_estado(const App& app);

// The bodies of the long-lived worker threads that `preparar` starts; tests leave them out.
struct Trabalhadores {
    void (*ponte)(App&) = nullptr;
    void (*janela)(App&) = nullptr;
    void (*midia)(App&) = nullptr;
    void (*claude)(App&) = nullptr;  // reads Claude Code's settings once, for the tray's first mark
};
Trabalhadores trabalhadores_reais();

// Reads the state of the hooks in Claude Code's settings, logs why it could not ("claude: ..."),
// and sets the tray's mark from the UI thread. Start-up runs it on a thread of its own: the file
// is outside input, and the tray and the island must not wait for it.
void marcar_claude_no_inicio(App& app);

Resultado<> preparar(App& app, const Trabalhadores& trabalhadores = trabalhadores_reais());
void primeira_abertura(App& app);

// Runs the program on the given platform with this process's arguments; returns the exit code.
int executar_nimbra(plataforma::Plataforma& plataforma, std::vector<std::string> argumentos,
                    const Trabalhadores& trabalhadores = trabalhadores_reais());
void outra_instancia(App& app, const std::vector<std::string>& argumentos, const std::string& pasta);

}  // namespace nimbra
