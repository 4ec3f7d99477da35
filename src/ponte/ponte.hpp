#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "lib/app.hpp"

namespace nimbra::ponte {

inline constexpr uint16_t PORTA = 47653;

// Permission requests waiting for the user's decision.
class Pendentes {
public:
    std::mutex mutex;
};

// Body of the "ponte" thread: the loopback HTTP bridge.
void servir(App& app);

// The user's decision for a waiting request; false when no request with that id waits.
bool decidir(App& app, const std::string& id, const std::string& acao);

}  // namespace nimbra::ponte
