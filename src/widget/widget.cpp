/*
 * Opens, places, pins and closes the widget window and keeps its state in widget.json. Opening
 * reads the file, creates the window hidden, places it, shows it and only then records it as open.
 * Move and resize events start delayed threads, and the last of a burst saves the geometry;
 * closing saves it at once, while the window can still be measured. The changes made here go
 * through atualizar, which holds one lock from read to write.
 */
#include "widget/widget.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/sistema.hpp"

namespace nimbra::widget {

using plataforma::Posicao;
using plataforma::Tamanho;

namespace {

// Every update of widget.json reads the whole file, changes one part and writes it all back;
// the delayed saver and the commands run on different threads, so one lock covers each update.
std::mutex trava_do_arquivo;

constexpr int32_t LIMITE_DA_SONDA = 160;
constexpr int32_t PROFUNDIDADE_DA_SONDA = 12;

// Accepts only an integer that fits T. The unsigned branch comes first because is_number_integer
// is true for unsigned values too, and a huge one read as int64_t would wrap. For uint32_t, -1 and
// 4294967296 are refused; so is 10.0, which is stored as a float.
template <typename T>
bool inteiro_em(const Json& v, T& saida) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<uint64_t>();
        if (n > uint64_t(std::numeric_limits<T>::max())) return false;
        saida = T(n);
        return true;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<int64_t>();
        if (n < int64_t(std::numeric_limits<T>::min()) || n > int64_t(std::numeric_limits<T>::max())) return false;
        saida = T(n);
        return true;
    }
    return false;
}

// A pair, or null for "none"; false when the value is neither.
template <typename Par, typename T>
bool ler_par(const Json& v, std::optional<Par>& saida) {
    if (v.is_null()) {
        saida.reset();
        return true;
    }
    if (!v.is_array() || v.size() != 2) return false;
    T a{}, b{};
    // Both numbers are read before `saida` is assigned, so a bad second one leaves it untouched.
    if (!inteiro_em<T>(v[0], a) || !inteiro_em<T>(v[1], b)) return false;
    saida = Par{a, b};
    return true;
}

bool ler_campo(size_t i, const Json& v, EstadoWidget& e) {
    switch (i) {
        case 0: return ler_par<Posicao, int32_t>(v, e.posicao);
        case 1: return ler_par<Tamanho, uint32_t>(v, e.tamanho);
        case 2: if (!v.is_boolean()) return false; e.fixo = v.get<bool>(); return true;
        case 3: if (!v.is_boolean()) return false; e.aberto = v.get<bool>(); return true;
    }
    return false;
}

// The order must match the cases of ler_campo, and it is also the order of the elements when the
// file holds an array.
constexpr const char* CAMPOS[] = {"posicao", "tamanho", "fixo", "aberto"};

std::optional<std::filesystem::path> caminho(App& app) {
    auto pasta = app.plataforma.pasta_config();
    if (!pasta) return std::nullopt;
    return *pasta / "widget.json";
}

// `mudar` runs with the lock held and must not call atualizar again: the mutex is not recursive.
template <typename F>
void atualizar(App& app, F&& mudar) {
    std::lock_guard trava(trava_do_arquivo);
    auto e = ler_estado_widget(app);
    mudar(e);
    gravar_estado_widget(app, e);
}

// Cuts toward zero and saturates to 32 bits; not-a-number counts as 0.
int64_t truncar(double v) {
    // Both comparisons below are false for not-a-number, which would then reach a cast that is
    // undefined for it.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int64_t(v);
}

int32_t saturar(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Tests one point near the window's top left, so a position on a monitor since unplugged is not
// restored. With width 380 the point is 80 to the right and 12 down: saved at x = -100 it falls at
// -20, outside a monitor starting at 0. Right and bottom edges are exclusive, so adjoining
// monitors do not share a point.
bool sonda_em_algum_monitor(Posicao p, Tamanho t, const std::vector<plataforma::Monitor>& monitores) {
    const int64_t px = int64_t(p.x) + std::min<int64_t>(t.w, LIMITE_DA_SONDA) / 2;
    const int64_t py = int64_t(p.y) + PROFUNDIDADE_DA_SONDA;
    for (const auto& m : monitores) {
        const int64_t mx = m.posicao.x, my = m.posicao.y;
        if (mx <= px && px < mx + int64_t(m.tamanho.w) && my <= py && py < my + int64_t(m.tamanho.h)) return true;
    }
    return false;
}

// Restores the saved geometry only when position and size are both known and the probe hits a
// monitor. Otherwise the window keeps its creation size and goes to the primary monitor's top
// right; with no primary it stays put, which counts as success.
Resultado<> posicionar(App& app, const EstadoWidget& e) {
    auto& p = app.plataforma;
    const auto monitores = p.monitores();
    if (e.posicao && e.tamanho && !monitores.empty() && sonda_em_algum_monitor(*e.posicao, *e.tamanho, monitores)) {
        const double s = p.escala(ROTULO_WIDGET).value_or(1.0);
        const double escala = s > 0 ? s : 1.0;
        // The saved size is physical and is divided by the scale: 570 at 1.5 becomes 380.
        if (auto feito = p.definir_tamanho(ROTULO_WIDGET, e.tamanho->w / escala, e.tamanho->h / escala); !feito)
            return feito;
        return p.definir_posicao(ROTULO_WIDGET, *e.posicao);
    }
    const auto primario = p.monitor_primario();
    if (!primario) return {};
    auto externo = p.tamanho_externo(ROTULO_WIDGET);
    if (!externo) return erro(externo.error());
    const double s = primario->escala;
    // Margins are logical, the rest physical. On a 1920-wide primary at 0 with scale 1.5 and an
    // outer width of 570, x is 1920 - 570 - 42 = 1308. The sum is done in 64 bits so unsigned
    // sizes cannot wrap.
    const int64_t x = int64_t(primario->posicao.x) + primario->tamanho.w - externo->w - truncar(MARGEM_DIREITA * s);
    const int64_t y = int64_t(primario->posicao.y) + truncar(MARGEM_TOPO * s);
    return p.definir_posicao(ROTULO_WIDGET, {saturar(x), saturar(y)});
}

}  // namespace

std::string texto_do_estado(const EstadoWidget& e) {
    Json j;
    j["posicao"] = e.posicao ? Json::array({e.posicao->x, e.posicao->y}) : Json(nullptr);
    j["tamanho"] = e.tamanho ? Json::array({e.tamanho->w, e.tamanho->h}) : Json(nullptr);
    j["fixo"] = e.fixo;
    j["aberto"] = e.aberto;
    return j.dump(2);
}

// Reads an object by key, where missing keys keep their defaults and unknown ones are ignored, or
// an array by position, which may be shorter. [null,[380,480],false] gives no position, that size
// and an unpinned widget. One bad value discards the fields already read.
EstadoWidget estado_do_texto(std::string_view texto) {
    // The parser keeps one of two equal keys silently; a file with both counts as broken.
    bool repetida = false;
    // One set for each object still open, so the same key in two different objects is no repeat.
    std::vector<std::set<std::string>> chaves;
    auto vigia = [&](int, Json::parse_event_t ev, Json& valor) {
        if (ev == Json::parse_event_t::object_start) chaves.emplace_back();
        else if (ev == Json::parse_event_t::object_end && !chaves.empty()) chaves.pop_back();
        else if (ev == Json::parse_event_t::key && !chaves.empty() && !chaves.back().insert(valor.get<std::string>()).second)
            repetida = true;
        return true;
    };
    // The final false makes a syntax error return a discarded value instead of throwing.
    const Json j = Json::parse(texto.begin(), texto.end(), vigia, false);
    if (j.is_discarded() || repetida) return {};

    EstadoWidget e;
    if (j.is_object()) {
        for (size_t i = 0; i < std::size(CAMPOS); ++i)
            if (auto it = j.find(CAMPOS[i]); it != j.end() && !ler_campo(i, *it, e)) return {};
        return e;
    }
    if (j.is_array() && j.size() <= std::size(CAMPOS)) {
        for (size_t i = 0; i < j.size(); ++i)
            if (!ler_campo(i, j[i], e)) return {};
        return e;
    }
    return {};
}

// The window starts hidden so that posicionar can size and place it before it is seen.
plataforma::DefinicaoJanela definicao_do_widget(bool fixo) {
    plataforma::DefinicaoJanela d;
    d.rotulo = ROTULO_WIDGET;
    d.pagina = "widget.html";
    d.titulo = NOME;
    d.largura = 380;
    d.altura = 480;
    d.largura_minima = 300;
    d.altura_minima = 240;
    d.sempre_no_topo = fixo;
    d.decorada = false;
    d.redimensionavel = true;
    d.visivel = false;
    d.aceita_foco = false;
    d.na_barra_de_tarefas = false;
    d.transparente = false;
    return d;
}

EstadoWidget ler_estado_widget(App& app) {
    const auto arquivo = caminho(app);
    if (!arquivo) return {};
    const auto bytes = ler_bytes(*arquivo);
    if (!bytes) return {};
    return estado_do_texto(*bytes);
}

// Takes no lock, since atualizar calls it with the mutex held. A failed write is not reported to
// the caller.
void gravar_estado_widget(App& app, const EstadoWidget& e) {
    const auto arquivo = caminho(app);
    if (!arquivo) return;
    std::error_code ec;
    std::filesystem::create_directories(arquivo->parent_path(), ec);
    (void)substituir_com(*arquivo, texto_do_estado(e));
}

void anunciar_widget(App& app, bool aberto) {
    app.plataforma.emitir("widget", aberto);
    if (auto item = app.estado.buscar<ItemWidget>()) (void)item->marcar(aberto);
}

bool aberto(App& app) { return app.plataforma.existe_janela(ROTULO_WIDGET); }

Resultado<> abrir_widget(App& app) {
    auto& p = app.plataforma;
    if (p.existe_janela(ROTULO_WIDGET)) return p.mostrar(ROTULO_WIDGET);

    const auto e = ler_estado_widget(app);
    if (auto feito = p.criar_janela(definicao_do_widget(e.fixo)); !feito) return feito;
    // A failure from here on leaves the window created but hidden: the next open shows it.
    if (auto feito = posicionar(app, e); !feito) return feito;
    if (auto feito = p.mostrar(ROTULO_WIDGET); !feito) return feito;
    // Reads the file again instead of writing `e` back, which may be out of date by now.
    atualizar(app, [](EstadoWidget& atual) { atual.aberto = true; });
    anunciar_widget(app, true);
    return {};
}

void salvar_geometria(App& app) {
    auto& p = app.plataforma;
    const auto pos = p.posicao_externa(ROTULO_WIDGET);
    const auto tam = p.tamanho_interno(ROTULO_WIDGET);
    if (!pos || !tam) return;
    // A minimised window is parked far off screen with no size: that is not where it lives.
    if (pos->x < LIMITE_MINIMIZADA || tam->w == 0) return;
    atualizar(app, [&](EstadoWidget& e) {
        e.posicao = *pos;
        e.tamanho = *tam;
    });
}

void fechar_widget(App& app) {
    auto& p = app.plataforma;
    if (p.existe_janela(ROTULO_WIDGET)) {
        // Must come before destruir, as position and size are asked of the living window.
        salvar_geometria(app);
        (void)p.destruir(ROTULO_WIDGET);
    }
    atualizar(app, [](EstadoWidget& e) { e.aberto = false; });
    anunciar_widget(app, false);
}

// Recorded even with no window, so the next opening creates it with this setting.
bool fixar(App& app, bool fixo) {
    auto& p = app.plataforma;
    if (p.existe_janela(ROTULO_WIDGET)) (void)p.sempre_no_topo(ROTULO_WIDGET, fixo);
    atualizar(app, [&](EstadoWidget& e) { e.fixo = fixo; });
    return fixo;
}

void ao_evento_janela(App& app, const plataforma::EventoJanela& ev) {
    if (ev.rotulo != ROTULO_WIDGET) return;
    using Tipo = plataforma::EventoJanela::Tipo;
    if (ev.tipo == Tipo::fechada) {
        // Closed by the desktop, not by the program: it goes, but stays recorded as open.
        (void)app.plataforma.destruir(ROTULO_WIDGET);
        return;
    }
    auto geracao = app.estado.buscar<Geracao>();
    if (!geracao) return;
    // Each event gets its own number. Three moves in quick succession get 1, 2 and 3; the first
    // two threads wake, find 3 and save nothing.
    const uint64_t g = geracao->valor.fetch_add(1) + 1;
    // Counted before the thread starts, so a save about to begin is already visible; the catch
    // takes it back when no thread could be created.
    geracao->em_voo.fetch_add(1);
    try {
        std::thread([&app, geracao, g] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ESPERA_PARA_SALVAR_MS));
            // Only the last move or resize of a burst saves.
            if (geracao->valor.load() == g) salvar_geometria(app);
            geracao->em_voo.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        geracao->em_voo.fetch_sub(1);
    }
}

}  // namespace nimbra::widget
