// The application handle: the platform, the shared-state registry, the activity log and the
// identity. One App lives for the whole process; worker threads keep a reference to it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/log.hpp"
#include "plataforma/plataforma.hpp"

namespace nimbra {

// One instance per type, looked up by type. A lookup of something not registered finds nothing,
// and the subsystems then do nothing: what the program cannot run without is checked once, at
// start-up (`conferir_estado`), rather than found missing one request at a time.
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

    template <typename T>
    bool tem() const {
        return buscar<T>() != nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> itens_;
};

struct App {
    App(plataforma::Plataforma& p, std::vector<std::string> args = {})
        : plataforma(p), argumentos(std::move(args)), log(pasta_do_log(p)) {}

    plataforma::Plataforma& plataforma;
    std::vector<std::string> argumentos;  // this process's own, the program path first
    Registro estado;
    Diario log;

private:
    static std::optional<std::filesystem::path> pasta_do_log(plataforma::Plataforma& p) {
        try {
            if (auto pasta = p.pasta_log()) return *pasta;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// One line to this run's activity log (see `Diario`).
inline void anotar(App& app, std::string_view texto) { app.log.anotar(texto); }

}  // namespace nimbra
