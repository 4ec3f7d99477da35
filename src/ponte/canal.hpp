// A single-use channel carrying one decision from `decidir` to the thread that holds the request.
// The waiting thread never looks at the shared map. Besides the condition variable the channel
// has an `Aviso` that becomes readable once the sender has spoken or gone, so the holder can wait
// on it and its client's socket together in one poll.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/tipos.hpp"
#include "ponte/aviso.hpp"

namespace nimbra::ponte {

enum class Decisao {
    Permitir = 0,
    Sempre = 1,
    Negar = 2,
    Terminal = 3,
    // Answers of the cards that are not a permission: a question's picked options (in `dados`)
    // and the three answers to a plan.
    Responder = 4,
    PlanoEditar = 5,
    PlanoAprovar = 6,
    PlanoContinuar = 7,
};

// A decision and the extra fields the page sent with it (a JSON object, or null).
struct Escolha {
    Decisao decisao = Decisao::Terminal;
    Json dados = nullptr;
};

namespace detalhe {
struct EstadoCanal {
    std::mutex mutex;
    std::condition_variable sinal;
    std::optional<Escolha> valor;
    bool remetente_vivo = true;
    bool receptor_vivo = true;
    Aviso aviso;

    // Called once, after the sender's last change under the mutex.
    void avisar() {
        sinal.notify_all();
        aviso.disparar();
    }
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
    bool enviar(Escolha d) {
        if (!estado_) return false;
        bool entregue = false;
        {
            std::lock_guard trava(estado_->mutex);
            if (estado_->receptor_vivo) {
                estado_->valor = std::move(d);
                entregue = true;
            }
            estado_->remetente_vivo = false;
        }
        estado_->avisar();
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
        estado_->avisar();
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
    std::pair<Recebido, Escolha> receber_por(std::chrono::milliseconds ate) {
        std::unique_lock trava(estado_->mutex);
        estado_->sinal.wait_for(trava, ate, [&] { return estado_->valor || !estado_->remetente_vivo; });
        if (estado_->valor) {
            Escolha d = std::move(*estado_->valor);
            estado_->valor.reset();
            return {Recebido::decisao, std::move(d)};
        }
        if (!estado_->remetente_vivo) return {Recebido::fechado, Escolha{}};
        return {Recebido::tempo, Escolha{}};
    }

    // Readable once `receber_por` would return at once; SOQUETE_INVALIDO when there is none.
    Soquete descritor() const { return estado_->aviso.descritor(); }

private:
    std::shared_ptr<detalhe::EstadoCanal> estado_;
};

inline std::pair<Remetente, Receptor> canal() {
    auto e = std::make_shared<detalhe::EstadoCanal>();
    return {Remetente(e), Receptor(e)};
}

}  // namespace nimbra::ponte
