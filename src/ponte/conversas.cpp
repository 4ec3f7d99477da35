/*
 * Turns hook events and the life of permission cards into one record per conversation, holding a
 * state, a short phrase and the tool at work, and emits the record after a change. `evento` and
 * `pedido` go through `tomar`, which creates a missing conversation, while `decidido` and
 * `fim_do_pedido` touch only one already in the list. Position in `lista_` stands for recency, so
 * a change first moves its record to the end. The public methods take the non-recursive `mutex_`
 * themselves; the private helpers rely on it being held and must not lock it.
 */
#include "ponte/conversas.hpp"

#include <algorithm>

#include "base/texto.hpp"

namespace nimbra::ponte {

namespace {

// Applies to each kept value separately, not to the summary as a whole.
constexpr size_t CORTE_DA_ENTRADA = 400;
constexpr const char* CHAVES_DA_ENTRADA[] = {"file_path", "path",  "notebook_path", "command", "description",
                                              "pattern",   "url",   "query",         "subagent_type", "skill", "diff"};

int64_t agora_do_sistema() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A carga that is no object, a missing key and a value that is not a string all read as "", so
// callers need only one test for absence.
std::string texto(const Json& j, const char* chave) {
    if (!j.is_object()) return "";
    auto it = j.find(chave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Exceptions stop here because the callers are in the middle of changing `lista_`: `podar` emits
// from inside the `erase_if` predicate, where a throw would leave the vector half compacted.
void emitir(App& app, const std::string& evento, const Json& dado, const std::string& rotulo = "") {
    try {
        app.plataforma.emitir_para(rotulo, evento, dado);
    } catch (...) {
    }
}

Json saida(const std::string& id) {
    Json j = Json::object();
    j["id"] = id;
    j["fim"] = true;
    return j;
}

// Leaves `ferramenta`, `entrada` and `pedido` as they were; a caller that starts a tool sets the
// first two itself.
void fazer(Conversa& c, const char* estado, const char* acao) {
    c.estado = estado;
    c.acao = acao;
}

}  // namespace

Json entrada_resumida(const Json& entrada) {
    Json r = Json::object();
    if (!entrada.is_object()) return r;
    for (const char* chave : CHAVES_DA_ENTRADA) {
        auto it = entrada.find(chave);
        // Numbers, arrays and nested objects are dropped even under a listed key; only strings
        // pass.
        if (it != entrada.end() && it->is_string()) r[chave] = cortar_utf8(it->get<std::string>(), CORTE_DA_ENTRADA);
    }
    return r;
}

Json para_json(const Conversa& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["pasta"] = c.pasta;
    if (!c.agente.empty()) j["agente"] = c.agente;
    j["estado"] = c.estado;
    j["acao"] = c.acao;
    j["ferramenta"] = c.ferramenta;
    j["entrada"] = c.entrada;
    j["pedido"] = c.pedido;
    j["ts"] = c.ts;
    return j;
}

// The parameter is tested before it is moved from; an empty function falls back to the system
// clock, so `relogio_` can be called unchecked.
Conversas::Conversas(Relogio relogio) : relogio_(relogio ? std::move(relogio) : Relogio(agora_do_sistema)) {}

Conversa* Conversas::mexer(const std::string& id) {
    auto it = std::find_if(lista_.begin(), lista_.end(), [&](const Conversa& c) { return c.id == id; });
    if (it == lista_.end()) return nullptr;
    // Shifts the later records down by one and keeps their order: with A, B, C, touching A gives
    // B, C, A. The pointer returned holds only until the list changes again.
    std::rotate(it, std::next(it), lista_.end());
    return &lista_.back();
}

void Conversas::podar(App& app, int64_t agora) {
    const int64_t vida = std::chrono::duration_cast<std::chrono::milliseconds>(VIDA_DA_CONVERSA).count();
    std::erase_if(lista_, [&](const Conversa& c) {
        // Three hours is 10,800,000 ms, and a record of exactly that age stays. If the clock steps
        // back the difference is negative and the record also stays.
        if (agora - c.ts <= vida) return false;
        emitir(app, "conversa", saida(c.id));
        return true;
    });
}

Conversa* Conversas::tomar(App& app, const std::string& id, int64_t agora) {
    // Pruning comes first so that expired records make room before a live one is pushed out. It
    // can also remove the very conversation asked for, which then starts again below with default
    // fields.
    podar(app, agora);
    if (auto* c = mexer(id)) return c;
    if (lista_.size() >= MAX_CONVERSAS) {
        emitir(app, "conversa", saida(lista_.front().id));
        lista_.erase(lista_.begin());
    }
    Conversa c;
    c.id = id;
    lista_.push_back(std::move(c));
    return &lista_.back();
}

void Conversas::evento(App& app, const Json& carga, bool card_esperando) {
    const std::string id = texto(carga, "sessao");
    if (id.empty()) return;
    const std::string evento = texto(carga, "evento");
    std::lock_guard trava(mutex_);
    const int64_t agora = relogio_();
    if (evento == "SessionEnd") {
        // Handled before `tomar`, so the end of an unknown conversation neither creates a record
        // nor emits anything.
        if (std::erase_if(lista_, [&](const Conversa& c) { return c.id == id; })) emitir(app, "conversa", saida(id));
        return;
    }
    // `tomar` never returns null, and the reference stays good because nothing below adds to or
    // reorders `lista_`.
    Conversa& c = *tomar(app, id, agora);
    // An event without a folder or agent keeps the values learned earlier.
    if (const auto pasta = texto(carga, "pasta"); !pasta.empty()) c.pasta = pasta;
    if (const auto agente = texto(carga, "agente"); !agente.empty()) c.agente = agente;
    c.ts = agora;
    // What the terminal asks about holds only while the conversation waits on it.
    if (evento != "Notification") c.pedido = nullptr;
    const std::string tipo = texto(carga, "tipo");
    if (evento == "UserPromptSubmit" || evento == "PostToolUse") {
        fazer(c, "pensando", "pensando");
    } else if (evento == "PreToolUse") {
        fazer(c, "trabalhando", "");
        c.ferramenta = texto(carga, "ferramenta");
        // `value` needs an object, which `carga` must be here, since a non-empty id was read from
        // it.
        c.entrada = entrada_resumida(carga.value("entrada", Json::object()));
    } else if (evento == "Stop") {
        fazer(c, "pronto", "pronto");
    } else if (evento == "Notification" && tipo == "permission_prompt") {
        // A card of it already asks the same on the island.
        if (!card_esperando) {
            fazer(c, "esperando", "pedindo permissão no terminal");
            c.pedido = Json::object();
            c.pedido["ferramenta"] = texto(carga, "ferramenta");
            c.pedido["entrada"] = entrada_resumida(carga.value("entrada", Json::object()));
        }
    } else if (evento == "Notification" && tipo == "idle_prompt") {
        fazer(c, "parado", "esperando você");
    }
    // Reached by unrecognised events too: they leave the state alone but still renew `ts` and the
    // place in the list.
    emitir(app, "conversa", para_json(c));
}

void Conversas::pedido(App& app, const std::string& sessao, const std::string& pasta, const std::string& agente) {
    if (sessao.empty()) return;
    std::lock_guard trava(mutex_);
    const int64_t agora = relogio_();
    Conversa& c = *tomar(app, sessao, agora);
    if (!pasta.empty()) c.pasta = pasta;
    if (!agente.empty()) c.agente = agente;
    c.ts = agora;
    fazer(c, "esperando", "pedindo permissão");
    emitir(app, "conversa", para_json(c));
}

void Conversas::decidido(App& app, const std::string& sessao, const std::string& acao, const std::string& ferramenta,
                         const Json& entrada) {
    std::lock_guard trava(mutex_);
    Conversa* c = mexer(sessao);
    if (!c) return;
    // These answers let no tool run. Any `acao` not named here or in the next branch counts as an
    // approval, so a new one that does not approve needs its own case.
    if (acao == "negar" || acao == "responder" || acao == "plano-continuar") {
        fazer(*c, "pensando", "pensando");
    } else if (acao == "terminal") {
        fazer(*c, "esperando", "pedindo permissão no terminal");
    } else {
        // Approved: the tool runs now.
        fazer(*c, "trabalhando", "");
        c->ferramenta = ferramenta;
        c->entrada = entrada_resumida(entrada);
    }
    c->ts = relogio_();
    emitir(app, "conversa", para_json(*c));
}

void Conversas::fim_do_pedido(App& app, const std::string& sessao, bool cancelado, bool outro_esperando) {
    std::lock_guard trava(mutex_);
    // Looks without moving: `mexer` would make the conversation the most recent even when the
    // check below returns with nothing changed. That check also keeps a late card end from
    // overwriting a state that has already moved on.
    const auto it = std::find_if(lista_.begin(), lista_.end(), [&](const Conversa& c) { return c.id == sessao; });
    if (it == lista_.end() || it->estado != "esperando" || outro_esperando) return;
    Conversa* c = mexer(sessao);
    // Claude Code closes a request it no longer waits for (Esc in the terminal) and sends no Stop
    // after it: the conversation waits for the user. The time limit instead left the request to
    // the terminal, whose own dialog still waits: the line says where to answer it.
    if (cancelado)
        fazer(*c, "parado", "esperando você");
    else
        c->acao = "pedindo permissão no terminal";
    c->ts = relogio_();
    emitir(app, "conversa", para_json(*c));
}

Json Conversas::ordenada() const {
    Json r = Json::array();
    for (auto it = lista_.rbegin(); it != lista_.rend(); ++it) r.push_back(para_json(*it));
    return r;
}

Json Conversas::lista() {
    std::lock_guard trava(mutex_);
    return ordenada();
}

void Conversas::reenviar(App& app, const std::string& rotulo) {
    // Under the lock: no change made meanwhile can reach the page before the list it changes.
    std::lock_guard trava(mutex_);
    emitir(app, "conversas", ordenada(), rotulo);
}

}  // namespace nimbra::ponte
