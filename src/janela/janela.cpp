#include "janela/janela.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace nimbra::janela {

using namespace std::chrono_literals;
using plataforma::Posicao;

namespace {
constexpr auto ESPERA_ANTES_DE_PRONTA = 200ms;
constexpr auto ESPERA_SEM_GEOMETRIA = 200ms;
constexpr auto ESPERA_PERTO = 40ms;
constexpr auto ESPERA_LONGE = 150ms;
constexpr auto INTERVALO_GEOMETRIA = 3000ms;
constexpr auto INTERVALO_TELA_CHEIA = 1500ms;

int32_t saturar(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
}  // namespace

int32_t para_fisico(double escala, double logica) {
    const double v = std::round(escala * logica);  // half away from zero
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

Posicao posicao_da_ilha(const plataforma::Monitor& m) {
    const int32_t largura = para_fisico(m.escala, LARGURA_ILHA);
    // Integer division truncates toward zero: an odd leftover of 575 px puts x at 395, not 396.
    const int32_t folga = saturar(int64_t(saturar(m.tamanho.w)) - largura) / 2;
    return {saturar(int64_t(m.posicao.x) + folga), m.posicao.y};
}

PontoLocal para_local(Posicao ponteiro, Posicao janela, double escala) {
    return {(double(ponteiro.x) - janela.x) / escala, (double(ponteiro.y) - janela.y) / escala};
}

bool perto(PontoLocal p) { return p.dx > -160 && p.dx < LARGURA_ILHA + 160 && p.dy < ALTURA_ILHA + 160; }

bool dentro(PontoLocal p, const Retangulo& r) {
    return r.x - TOLERANCIA <= p.dx && p.dx <= r.x + r.w + TOLERANCIA && r.y - TOLERANCIA <= p.dy &&
           p.dy <= r.y + r.h + TOLERANCIA;
}

std::optional<Passagem> mudanca_de_passagem(Passagem atual, bool dentro_agora) {
    const auto querida = dentro_agora ? Passagem::aceitando : Passagem::ignorando;
    if (querida == atual) return std::nullopt;
    return querida;
}

AcaoTela decidir_tela_cheia(bool tela_cheia, bool urgente, bool& escondida) {
    if (!tela_cheia) {
        const bool estava = escondida;
        escondida = false;
        return estava ? AcaoTela::mostrar : AcaoTela::nada;
    }
    if (!urgente && !escondida) {
        escondida = true;
        return AcaoTela::esconder;
    }
    if (urgente && escondida) {
        escondida = false;
        return AcaoTela::mostrar;
    }
    return AcaoTela::nada;
}

Rastreador::Rastreador(App& app, std::shared_ptr<Area> area) : app_(app), area_(std::move(area)) {}

void Rastreador::ler_geometria(Relogio::time_point agora, bool ja) {
    // The geometry is a round trip to the UI thread: seldom, but every cycle until it works.
    if (!ja && origem_ && ultima_geometria_ && agora - *ultima_geometria_ <= INTERVALO_GEOMETRIA) return;
    auto& p = app_.plataforma;
    auto pos = p.posicao_externa(ROTULO_ILHA);
    auto esc = p.escala(ROTULO_ILHA);
    if (pos && esc) {
        origem_ = *pos;
        escala_ = *esc;
    }
    ultima_geometria_ = agora;
}

bool Rastreador::seguir() {
    auto& p = app_.plataforma;
    std::optional<PontoLocal> local;
    if (auto sobre = p.ponteiro_na_janela(ROTULO_ILHA)) {
        // The desktop says where the pointer is over the window itself: nothing to convert.
        if (*sobre) local = PontoLocal{(*sobre)->x, (*sobre)->y};
    } else if (const auto ponteiro = p.ponteiro(); ponteiro && origem_) {
        local = para_local(*ponteiro, *origem_, escala_);
    }
    const auto retangulo = area_->copiar();
    bool esta_perto = false, esta_dentro = false;
    if (local && retangulo) {
        esta_perto = perto(*local);
        esta_dentro = dentro(*local, *retangulo);
    }

    if (auto nova = mudanca_de_passagem(passagem_, esta_dentro)) {
        (void)p.ignorar_cursor(ROTULO_ILHA, !esta_dentro);
        p.emitir("cursor", Json{{"dentro", esta_dentro}});
        passagem_ = *nova;
    }
    return esta_perto;
}

void Rastreador::conferir_tela_cheia() {
    auto& p = app_.plataforma;
    const bool cheia = p.tela_cheia().value_or(false);
    switch (decidir_tela_cheia(cheia, area_->urgente, escondida_)) {
        case AcaoTela::esconder: (void)p.esconder(ROTULO_ILHA); break;
        case AcaoTela::mostrar: (void)p.mostrar(ROTULO_ILHA); break;
        case AcaoTela::nada: break;
    }
}

std::chrono::milliseconds Rastreador::ciclo(Relogio::time_point agora) {
    if (!area_ || !area_->pronta) return ESPERA_ANTES_DE_PRONTA;
    ler_geometria(agora, false);
    const bool esta_perto = seguir();
    if (!ultima_tela_cheia_ || agora - *ultima_tela_cheia_ > INTERVALO_TELA_CHEIA) {
        ultima_tela_cheia_ = agora;
        conferir_tela_cheia();
    }
    return esta_perto ? ESPERA_PERTO : ESPERA_LONGE;
}

Espera Rastreador::ciclo(Relogio::time_point agora, const plataforma::Sinais& sinais) {
    // `pronta` wakes the thread; until then there is nothing to do.
    if (!area_ || !area_->pronta) return {0ms, SEM_LIMITE};
    ler_geometria(agora, sinais.janela);
    // Every wake reads the pointer: the core wakes the thread for a new rectangle, and one read
    // is all a wake costs.
    const bool esta_perto = seguir();
    // `urgente` changes only through the core, which wakes the thread.
    if (!ultima_tela_cheia_ || sinais.tela_cheia || sinais.acordado) {
        ultima_tela_cheia_ = agora;
        conferir_tela_cheia();
    }
    Espera e;
    if (sinais.ponteiro) e.pausa = esta_perto ? ESPERA_PERTO : ESPERA_LONGE;
    // A window that could not be found yet is looked for again as often as polling did.
    e.limite = origem_ ? SEM_LIMITE : ESPERA_SEM_GEOMETRIA;
    return e;
}

void posicionar(App& app) {
    auto& p = app.plataforma;
    if (p.existe_janela(ROTULO_ILHA)) {
        auto monitor = p.monitor_primario();
        if (!monitor) monitor = p.monitor_atual(ROTULO_ILHA);
        if (monitor) {
            (void)p.definir_tamanho(ROTULO_ILHA, LARGURA_ILHA, ALTURA_ILHA);
            (void)p.definir_posicao(ROTULO_ILHA, posicao_da_ilha(*monitor));
        }
        (void)p.mostrar(ROTULO_ILHA);
    }
    if (auto a = app.estado.buscar<Area>()) a->pronta = true;
    app.plataforma.acordar_vigia();
}

void seguir_ponteiro(App& app) {
    auto& p = app.plataforma;
    if (!p.existe_janela(ROTULO_ILHA)) return;
    Rastreador rastreador(app, app.estado.buscar<Area>());
    // Waiting for the desktop costs nothing while the pointer rests and no window changes, where
    // polling woke the thread (and the X server) many times a second.
    std::chrono::milliseconds limite{0};
    for (;;) {
        auto sinais = p.vigiar(ROTULO_ILHA, limite);
        if (!sinais) break;
        const auto e = rastreador.ciclo(Rastreador::Relogio::now(), *sinais);
        if (e.pausa.count() > 0) std::this_thread::sleep_for(e.pausa);
        limite = e.limite;
    }
    for (;;) std::this_thread::sleep_for(rastreador.ciclo(Rastreador::Relogio::now()));
}

void area(App& app, const Retangulo& r) {
    if (auto a = app.estado.buscar<Area>()) a->definir(r);
    // Without a compositor the window's transparent parts paint black: show only the island.
    (void)app.plataforma.recortar(ROTULO_ILHA, r.x, r.y, r.w, r.h);
    // The island may have grown under a pointer that rests: the pointer thread looks again.
    app.plataforma.acordar_vigia();
}

void urgente(App& app, bool sim) {
    auto a = app.estado.buscar<Area>();
    if (!a) return;
    // Only a change can change what full screen asks of the window.
    if (a->urgente.exchange(sim) == sim) return;
    // A desktop that stacks the island in layers lifts it above full screen itself.
    (void)app.plataforma.destacar(ROTULO_ILHA, sim);
    app.plataforma.acordar_vigia();
}

}  // namespace nimbra::janela
