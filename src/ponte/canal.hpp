// A single-use channel carrying one decision from `decidir` to the thread that holds the request.
// The waiting thread blocks on it in slices and never looks at the shared map.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nimbra::ponte {

enum class Decisao { Permitir = 0, Sempre = 1, Negar = 2, Terminal = 3 };

namespace detalhe {
struct EstadoCanal {
    std::mutex mutex;
    std::condition_variable sinal;
    std::optional<Decisao> valor;
    bool remetente_vivo = true;
    bool receptor_vivo = true;
};
}  // namespace detalhe

class Remetente {
public:
    explicit Remetente(std::shared_ptr<detalhe::EstadoCanal> e) : estado_(std::move(e)) {}
    Remetente(Remetente&&) noexcept = default;
    Remetente& operator=(Remetente&& outro) noexcept {
        fechar();
        estado_ = std::move(outro.estado_);
        return *this;
    }
    ~Remetente() { fechar(); }

    // false when the receiving side is already gone. Either way the channel is spent.
    bool enviar(Decisao d) {
        if (!estado_) return false;
        bool entregue = false;
        {
            std::lock_guard trava(estado_->mutex);
            if (estado_->receptor_vivo) {
                estado_->valor = d;
                entregue = true;
            }
            estado_->remetente_vivo = false;
        }
        estado_->sinal.notify_all();
        estado_.reset();
        return entregue;
    }

private:
    // Dropping the sender unused tells the receiver that no decision can come any more.
    void fechar() {
        if (!estado_) return;
        {
            std::lock_guard trava(estado_->mutex);
            estado_->remetente_vivo = false;
        }
        estado_->sinal.notify_all();
        estado_.reset();
    }

    std::shared_ptr<detalhe::EstadoCanal> estado_;
};

class Receptor {
public:
    enum class Recebido { decisao, fechado, tempo };

    explicit Receptor(std::shared_ptr<detalhe::EstadoCanal> e) : estado_(std::move(e)) {}
    Receptor(Receptor&&) noexcept = default;
    Receptor& operator=(Receptor&&) = delete;
    ~Receptor() {
        if (!estado_) return;
        std::lock_guard trava(estado_->mutex);
        estado_->receptor_vivo = false;
    }

    // Waits at most `ate`; a decision already sent is taken at once.
    std::pair<Recebido, Decisao> receber_por(std::chrono::milliseconds ate) {
        std::unique_lock trava(estado_->mutex);
        estado_->sinal.wait_for(trava, ate, [&] { return estado_->valor || !estado_->remetente_vivo; });
        if (estado_->valor) {
            const Decisao d = *estado_->valor;
            estado_->valor.reset();
            return {Recebido::decisao, d};
        }
        if (!estado_->remetente_vivo) return {Recebido::fechado, Decisao::Terminal};
        return {Recebido::tempo, Decisao::Terminal};
    }

private:
    std::shared_ptr<detalhe::EstadoCanal> estado_;
};

inline std::pair<Remetente, Receptor> canal() {
    auto e = std::make_shared<detalhe::EstadoCanal>();
    return {Remetente(e), Receptor(e)};
}

}  // namespace nimbra::ponte
