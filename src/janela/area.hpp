#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace nimbra::janela {

// The island's interactive rectangle in logical pixels, relative to the island window's client
// area, as last reported by the page.
struct Retangulo {
    double x = 0, y = 0, w = 0, h = 0;
};

class Area {
public:
    void definir(const Retangulo& r) {
        std::lock_guard trava(mutex_);
        retangulo_ = r;
    }
    std::optional<Retangulo> copiar() const {
        std::lock_guard trava(mutex_);
        return retangulo_;
    }

    std::atomic<bool> urgente{false};  // a permission request is shown: never hide for full screen
    std::atomic<bool> pronta{false};   // the island page has called pronta

private:
    mutable std::mutex mutex_;
    std::optional<Retangulo> retangulo_;
};

}  // namespace nimbra::janela
