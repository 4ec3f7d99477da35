// The application handle: the platform, the shared-state registry and the identity. One App
// lives for the whole process; worker threads keep a reference to it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "plataforma/plataforma.hpp"

namespace nimbra {

// One instance per type, looked up by type. A lookup of something not (yet) registered finds
// nothing, which callers treat as "do nothing".
class Registro {
public:
    template <typename T>
    void registrar(std::shared_ptr<T> valor) {
        std::lock_guard trava(mutex_);
        itens_[std::type_index(typeid(T))] = std::move(valor);
    }

    template <typename T>
    std::shared_ptr<T> buscar() const {
        std::lock_guard trava(mutex_);
        auto it = itens_.find(std::type_index(typeid(T)));
        return it == itens_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> itens_;
};

struct App {
    plataforma::Plataforma& plataforma;
    std::vector<std::string> argumentos;  // this process's own, the program path first
    Registro estado;
};

}  // namespace nimbra
