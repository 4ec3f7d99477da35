#pragma once

#include <functional>
#include <optional>
#include <type_traits>

namespace nimbra::plataforma {

// The UI thread, which every desktop keeps its windows on.
class ThreadDaUi {
public:
    virtual ~ThreadDaUi() = default;

    // Queues `tarefa` on the UI thread and returns at once (runs it now when already there and
    // the layer allows it).
    virtual void no_ui(std::function<void()> tarefa) = 0;

    // The one way onto the UI thread with a result: runs `f` there, waits, and returns what it
    // returned. Runs inline when already on the UI thread.
    template <typename F>
    std::invoke_result_t<F&> na_ui(F&& f) {
        using T = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<T>) {
            esperar_na_ui([&] { f(); });
        } else {
            std::optional<T> r;
            esperar_na_ui([&] { r.emplace(f()); });
            return std::move(*r);
        }
    }

protected:
    // Runs `tarefa` on the UI thread and returns when it is done.
    virtual void esperar_na_ui(std::function<void()> tarefa) = 0;
};

}  // namespace nimbra::plataforma
