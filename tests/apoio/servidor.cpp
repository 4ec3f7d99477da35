/*
 * Runs a stoppable bridge: one thread accepts connections and hands them to atender_com_vaga,
 * while the shared Vigia counts those still live. Destruction raises the stop flag, ends the
 * accepting thread, closes the listener and waits for the count to reach zero.
 */
#include "apoio/servidor.hpp"

namespace nimbra::ponte {

namespace {

void entregar(App& app, Conexao conexao, const Ajustes& ajustes, const std::shared_ptr<Vigia>& vigia) {
    if (vigia->parar) return;  // stopping: the connection closes unanswered
    {
        std::lock_guard trava(vigia->mutex);
        ++vigia->vivas;
    }
    // Holds its own share of Vigia: once the count is zero a waiting destructor may finish before
    // notify_all runs.
    const auto terminou = [vigia] {
        {
            std::lock_guard trava(vigia->mutex);
            --vigia->vivas;
        }
        vigia->sinal.notify_all();
    };
    // The program's own cap on live connections, with this server's size.
    if (!atender_com_vaga(app, std::move(conexao), ajustes, vigia->vagas, terminou)) terminou();
}

}  // namespace

Resultado<std::unique_ptr<Servidor>> Servidor::abrir(App& app, uint16_t porta, Ajustes ajustes) {
    auto escuta = abrir_escuta(porta, FILA);
    if (!escuta) return erro(escuta.error());
    std::unique_ptr<Servidor> s(new Servidor());
    s->escuta_ = *escuta;
    s->porta_ = porta_local(*escuta);
    s->vigia_ = std::make_shared<Vigia>();
    s->vigia_->vagas = std::make_shared<Vagas>(ajustes.conexoes, ajustes.conexoes_por_par);
    s->thread_ = std::thread([&app, fd = *escuta, ajustes, vigia = s->vigia_] {
        aceitar(fd, [&](Conexao conexao) { entregar(app, std::move(conexao), ajustes, vigia); });
    });
    return s;
}

void Servidor::esperar_ociosa() {
    std::unique_lock trava(vigia_->mutex);
    vigia_->sinal.wait(trava, [&] { return vigia_->vivas == 0; });
}

Servidor::~Servidor() {
    vigia_->parar = true;
    parar_escuta(escuta_);
    // Joined before the listener is closed, because the thread still uses it; afterwards no new
    // connection can raise the count.
    thread_.join();
    fechar_escuta(escuta_);
    std::unique_lock trava(vigia_->mutex);
    vigia_->sinal.wait(trava, [&] { return vigia_->vivas == 0; });
}

}  // namespace nimbra::ponte
