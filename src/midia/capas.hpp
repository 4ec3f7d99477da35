// Covers are fetched on threads of their own. The address is the player's to choose, and a server
// behind it may answer a byte now and then: the media thread waits for a cover only a moment,
// goes on without it, and is woken when it arrives. An address that failed is not asked again for
// a while, so a missing cover does not cost a fetch at every change of the position.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/tipos.hpp"

namespace nimbra::midia {

// How long a cycle waits for a cover it has just asked for (a file, or a quick server, comes
// with the record that names it).
inline constexpr std::chrono::milliseconds ESPERA_DA_CAPA{500};
// How long an address that gave no cover is left alone.
inline constexpr std::chrono::milliseconds MEMORIA_DAS_FALHAS{60000};
// Fetches under way at once at most (each holds a thread until its own deadline).
inline constexpr size_t MAX_BUSCAS_DE_CAPA = 4;

class Capas {
public:
    // `ler` gives an address's bytes (it runs on a thread of its own); `acordar` is called when a
    // cover arrives after the cycle that asked for it stopped waiting.
    Capas(std::function<Resultado<std::string>(const std::string&)> ler, std::function<void()> acordar,
          std::chrono::milliseconds memoria = MEMORIA_DAS_FALHAS, std::chrono::milliseconds espera = ESPERA_DA_CAPA);

    // The cover at `endereco` as a data URL, when it is fetched within the wait or was fetched
    // since the last call; none otherwise (a fetch may go on, and `acordar` tells when it ends).
    std::optional<std::string> pedir(const std::string& endereco);

private:
    using Relogio = std::chrono::steady_clock;
    // Shared with the fetching threads, which may outlive a wait.
    struct Estado {
        std::mutex mutex;
        std::condition_variable chegou;
        std::map<std::string, std::optional<std::string>> prontas;  // fetched, not yet taken
        std::set<std::string> em_curso;
        std::set<std::string> esperadas;  // a cycle is waiting for these right now
        std::map<std::string, Relogio::time_point> falhas;
    };
    void buscar(const std::string& endereco);

    std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
    std::function<Resultado<std::string>(const std::string&)> ler_;
    std::function<void()> acordar_;
    std::chrono::milliseconds memoria_;
    std::chrono::milliseconds espera_;
};

}  // namespace nimbra::midia
