// A bridge that can be stopped, for tests and benchmarks. The program's own bridge (`servir`)
// never stops; these need one on a free port that ends with them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ponte/ponte.hpp"

namespace nimbra::ponte {

// Counts the connection threads of a stoppable server, so that stopping can wait for them.
struct Vigia {
    std::atomic<bool> parar{false};
    std::mutex mutex;
    std::condition_variable sinal;
    size_t vivas = 0;
    std::shared_ptr<Vagas> vagas;
};

class Servidor {
public:
    // 127.0.0.1:`porta`, 0 for any free port.
    static Resultado<std::unique_ptr<Servidor>> abrir(App& app, uint16_t porta = 0, Ajustes ajustes = {});
    // Stops accepting and waits until every connection it started has ended.
    ~Servidor();
    uint16_t porta() const { return porta_; }
    // Until no connection thread runs: whatever a request causes has happened by then.
    void esperar_ociosa();

private:
    Servidor() = default;
    Soquete escuta_ = SOQUETE_INVALIDO;
    uint16_t porta_ = 0;
    std::shared_ptr<Vigia> vigia_;
    std::thread thread_;
};

}  // namespace nimbra::ponte
