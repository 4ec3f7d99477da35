// The Claude Code bridge: a loopback HTTP server for the hooks, the `claude` events and the
// permission requests held open until the user decides on the island.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "ponte/agentes.hpp"
#include "ponte/canal.hpp"
#include "ponte/conexao.hpp"
#include "ponte/conversas.hpp"
#include "ponte/leitura.hpp"
#include "ponte/guarda.hpp"

namespace nimbra::ponte {

inline constexpr int FILA = 128;
inline constexpr std::chrono::milliseconds TEMPO_DE_LEITURA{10000};
inline constexpr std::chrono::milliseconds LIMITE_DA_ESPERA{120000};
inline constexpr std::chrono::milliseconds FATIA_DA_ESPERA{400};
// The same limit in whole seconds, as the pages count it down.
inline constexpr int LIMITE_SEG = int(std::chrono::duration_cast<std::chrono::seconds>(LIMITE_DA_ESPERA).count());
// Past this many live connection threads a new connection is closed at once.
inline constexpr size_t MAX_CONEXOES = 256;
// Permission requests that may wait at the same time; one more is left to the terminal at once.
inline constexpr size_t MAX_PENDENTES = 32;
// The longest text, in Unicode scalar values, that the bridge hands to the pages, and the budget
// of one whole tool input. A page lays out what it gets: a multi-megabyte text would hold the
// island's web process for a minute and the next card with it.
inline constexpr size_t LIMITE_DO_TEXTO = 16384;
inline constexpr size_t LIMITE_DA_ENTRADA = 65536;
// The suggestions' own budget: "Sempre" grants them, so they reach the card whole or not at all.
inline constexpr size_t LIMITE_DAS_SUGESTOES = 16384;

// The timings of one server. Production uses the defaults; tests and benchmarks shorten them.
struct Ajustes {
    std::chrono::milliseconds leitura = TEMPO_DE_LEITURA;
    std::chrono::milliseconds limite = LIMITE_DA_ESPERA;
    size_t conexoes = MAX_CONEXOES;
    size_t conexoes_por_par = MAX_CONEXOES_POR_PAR;
};

// What a waiting request's card was sent. The answer is built from this record, never from the
// request's raw body: a click approves what the card showed, and nothing cut or never sent can
// ride along with it.
struct Enviado {
    Agente agente = Agente::claude;  // whose request: what its answer may carry depends on it
    std::string sessao;              // its conversation's id as the page got it
    std::string ferramenta;
    Json entrada;                    // the tool input as the page got it
    bool entrada_cortada = false;    // some part of it was cut on the way
    Json sugestoes = Json::array();  // the suggestions as the page got them (objects only)
    bool sugestoes_cortadas = false;
    // A plan request that came without its plan: the card showed the one found in the
    // conversation instead (cut or not), or said that none was found.
    bool plano_de_fora = false;
    bool plano_de_fora_cortado = false;
};

// Permission requests waiting for the user's decision: id -> the sending end of that request's
// decision channel. The mutex is held for one insert or one removal and nothing else, so whoever
// removes an entry owns its sender, exactly once.
class Pendentes {
public:
    std::atomic<uint64_t> proximo{0};
    // The conversations these requests come from: one owner for everything the pages draw of them.
    Conversas conversas;

    // The sender leaves the map under the lock and is used (or dropped) after it is released.
    std::optional<Remetente> retirar(const std::string& id) {
        std::lock_guard trava(mutex_);
        auto it = mapa_.find(id);
        if (it == mapa_.end()) return std::nullopt;
        std::optional<Remetente> r(std::move(it->second));
        mapa_.erase(it);
        sessao_de_.erase(id);
        esquecer_cartao(id);
        return r;
    }
    // What the island was sent for a waiting request, kept so that a page loaded again (its web
    // process died) gets its cards back, and so that a decision is checked against what the card
    // showed. An id already taken out is not kept.
    void guardar_cartao(const std::string& id, Json carga, std::shared_ptr<const Enviado> enviado = nullptr) {
        std::lock_guard trava(mutex_);
        if (mapa_.contains(id))
            cartoes_.push_back({id, std::move(carga), std::chrono::steady_clock::now(), std::move(enviado)});
    }
    // The record of what a waiting request's card was sent; null when none waits under that id.
    std::shared_ptr<const Enviado> enviado(const std::string& id) {
        std::lock_guard trava(mutex_);
        for (const auto& c : cartoes_)
            if (c.id == id) return c.enviado;
        return nullptr;
    }
    // The island reports that this request's card is on screen and its guard is over; false
    // when no such request waits.
    bool marcar_visto(const std::string& id) {
        std::lock_guard trava(mutex_);
        for (auto& c : cartoes_)
            if (c.id == id) return c.visto = true;
        return false;
    }
    // Whether a card of that conversation (its id as the page got it) waits.
    bool espera_da_sessao(const std::string& sessao) {
        std::lock_guard trava(mutex_);
        return std::any_of(cartoes_.begin(), cartoes_.end(),
                           [&](const Cartao& c) { return c.enviado && c.enviado->sessao == sessao; });
    }
    bool visto(const std::string& id) {
        std::lock_guard trava(mutex_);
        for (const auto& c : cartoes_)
            if (c.id == id) return c.visto;
        return false;
    }
    // A page loaded again draws every card anew, guard and all: each must be reported again.
    void esquecer_vistos() {
        std::lock_guard trava(mutex_);
        for (auto& c : cartoes_) c.visto = false;
    }
    // The waiting requests' cards in the order they came, each with the seconds it has left.
    std::vector<Json> cartoes(std::chrono::seconds limite) {
        std::lock_guard trava(mutex_);
        std::vector<Json> r;
        const auto agora = std::chrono::steady_clock::now();
        for (const auto& c : cartoes_) {
            const auto passou = std::chrono::duration_cast<std::chrono::seconds>(agora - c.desde);
            Json carga = c.carga;
            carga["limite_seg"] = std::max<int64_t>(1, (limite - passou).count());
            r.push_back(std::move(carga));
        }
        return r;
    }
    // Which conversation a waiting request belongs to, so that the conversation's own end can
    // settle it. An id already taken out is not noted.
    void associar(const std::string& id, const std::string& sessao) {
        if (sessao.empty()) return;
        std::lock_guard trava(mutex_);
        if (mapa_.contains(id)) sessao_de_.emplace(id, sessao);
    }
    // Every waiting request of that conversation leaves the map: (id, sender) each.
    std::vector<std::pair<std::string, Remetente>> retirar_da_sessao(const std::string& sessao) {
        std::vector<std::pair<std::string, Remetente>> r;
        if (sessao.empty()) return r;
        std::lock_guard trava(mutex_);
        for (auto it = sessao_de_.begin(); it != sessao_de_.end();) {
            if (it->second != sessao) {
                ++it;
                continue;
            }
            if (auto m = mapa_.find(it->first); m != mapa_.end()) {
                r.emplace_back(it->first, std::move(m->second));
                mapa_.erase(m);
            }
            esquecer_cartao(it->first);
            it = sessao_de_.erase(it);
        }
        return r;
    }
    // Keeps the sender unless `maximo` requests already wait; false then, and the sender is
    // dropped.
    bool inserir_se_couber(const std::string& id, Remetente remetente, size_t maximo) {
        std::lock_guard trava(mutex_);
        if (mapa_.size() >= maximo) return false;
        mapa_.emplace(id, std::move(remetente));  // ids never repeat: nothing is replaced
        return true;
    }
    size_t quantos() {
        std::lock_guard trava(mutex_);
        return mapa_.size();
    }

private:
    struct Cartao {
        std::string id;
        Json carga;
        std::chrono::steady_clock::time_point desde;
        std::shared_ptr<const Enviado> enviado;
        bool visto = false;  // reported on screen, after its guard; a reloaded page reports again
    };
    void esquecer_cartao(const std::string& id) {  // with the lock held
        std::erase_if(cartoes_, [&](const Cartao& c) { return c.id == id; });
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Remetente> mapa_;
    std::unordered_map<std::string, std::string> sessao_de_;  // id -> session_id, waiting ids only
    std::vector<Cartao> cartoes_;                             // waiting ids only, oldest first
};

// The longest session id whose process is remembered (Claude Code's are UUIDs), and how many
// conversations are remembered at most.
inline constexpr size_t MAX_ID_DA_SESSAO = 128;
inline constexpr size_t MAX_PROCESSOS = 256;
// A conversation heard from within this time is still going on: a newcomer never pushes it out.
inline constexpr std::chrono::minutes CONVERSA_ATIVA{30};

// Which process posted each conversation's hooks (Claude Code itself, or the user's `ssh` for a
// conversation on another machine), so that a click can bring its terminal to the front. Noted
// at its first hook; forgotten with its `SessionEnd`. When the table is full, a newcomer takes
// the place of its own process's oldest conversation (a /clear, or a process making up ids),
// else of one quiet for CONVERSA_ATIVA; if none is, the newcomer is not remembered.
class Processos {
public:
    using Relogio = std::chrono::steady_clock;
    explicit Processos(size_t maximo = MAX_PROCESSOS) : maximo_(maximo) {}

    // A hook of `sessao` arrived from `processo` (none: not found): true when the conversation is
    // new and now remembered with it.
    bool ouvir(const std::string& sessao, std::optional<plataforma::Processo> processo,
               Relogio::time_point agora = Relogio::now()) {
        if (sessao.empty() || sessao.size() > MAX_ID_DA_SESSAO) return false;
        std::lock_guard trava(mutex_);
        if (auto it = indice_.find(sessao); it != indice_.end()) {
            it->second->ouvida = agora;
            ordem_.splice(ordem_.begin(), ordem_, it->second);
            return false;
        }
        if (ordem_.size() >= maximo_) {
            auto sai = ordem_.end();
            if (processo)
                for (auto it = ordem_.rbegin(); it != ordem_.rend(); ++it)
                    if (it->processo && it->processo->pid == processo->pid) {
                        sai = std::prev(it.base());
                        break;
                    }
            if (sai == ordem_.end() && agora - ordem_.back().ouvida >= CONVERSA_ATIVA) sai = std::prev(ordem_.end());
            if (sai == ordem_.end()) return false;
            indice_.erase(sai->sessao);
            ordem_.erase(sai);
        }
        ordem_.push_front({sessao, processo, agora});
        indice_[sessao] = ordem_.begin();
        return true;
    }
    // none: the conversation is unknown; an empty inner value: its process was not found.
    std::optional<std::optional<plataforma::Processo>> de(const std::string& sessao) {
        std::lock_guard trava(mutex_);
        auto it = indice_.find(sessao);
        if (it == indice_.end()) return std::nullopt;
        return it->second->processo;
    }
    void esquecer(const std::string& sessao) {
        std::lock_guard trava(mutex_);
        if (auto it = indice_.find(sessao); it != indice_.end()) {
            ordem_.erase(it->second);
            indice_.erase(it);
        }
    }

private:
    struct Entrada {
        std::string sessao;
        std::optional<plataforma::Processo> processo;
        Relogio::time_point ouvida;
    };
    std::mutex mutex_;
    const size_t maximo_;
    std::list<Entrada> ordem_;  // most recently heard from first
    std::unordered_map<std::string, std::list<Entrada>::iterator> indice_;
};

// A plan found outside its request, and where: "conversa" or "arquivo".
struct PlanoDeFora {
    std::string texto;
    std::string fonte;
};

// What the bridge needs from the rest of the program, wired by the app at start-up (unset: it
// does without).
struct Ligacoes {
    // The plan a conversation is acting on, looked up in its transcript (the hook's
    // `transcript_path`); may take a moment, and runs on the request's own thread.
    std::function<std::optional<PlanoDeFora>(const std::string&)> plano_da_conversa;
    std::function<void()> ao_pedir_permissao;  // a card is about to show: the island must stay up
    std::function<bool()> pagina_pronta;       // the island page has called `pronta`
    std::function<void(const std::string&)> ao_evento;  // an ordinary hook's event name, before its `claude` event
};

// Emits once the island page has called `pronta` (or after `paciencia`): for what happens
// before any page listens.
void emitir_quando_pronta(App& app, const std::string& evento, const Json& dado, std::chrono::milliseconds paciencia);

// Body of the "ponte" thread: binds 127.0.0.1:porta_da_ponte() and serves for ever; on a bind failure it
// logs, tells the pages and returns, and the rest of the program runs on without the bridge.
void servir(App& app);

// `atender` on a detached thread of its own; `ao_terminar` runs on it at the end. false: no thread
// could start, and the connection is closed.
bool atender_em_thread(App& app, Conexao conexao, const Ajustes& ajustes, std::function<void()> ao_terminar = {});

// `atender_em_thread` for a connection of this user's while `vagas` has a free place for it and
// its process (given back when the thread ends, before `ao_terminar`); otherwise the connection is
// closed at once and the result is false.
bool atender_com_vaga(App& app, Conexao conexao, const Ajustes& ajustes, const std::shared_ptr<Vagas>& vagas,
                      std::function<void()> ao_terminar = {});

// Handles one accepted connection and closes it (the permission route hands
// it to `tratar_permissao`).
void atender(App& app, Conexao conexao, const Ajustes& ajustes = {});

// Writes one answer in the bridge's only shape.
void responder(Conexao& conexao, std::string_view status, std::string_view corpo);

// The `claude` event for an ordinary hook, emitted after the hook was answered.
// `cortados`: the texts the body was read with cut (ler_corpo_json); `agente`: whose hook it is.
void tratar_evento(App& app, const Json& corpo, const Cortados& cortados = {}, Agente agente = Agente::claude);

// Holds a permission request until a decision, the limit or the client leaving; answers it,
// logs it, announces its end and closes the connection.
void tratar_permissao(App& app, Conexao conexao, Json corpo, const Ajustes& ajustes = {}, const Cortados& cortados = {},
                      Agente agente = Agente::claude);

// A conversation's `Stop`, `UserPromptSubmit` or `SessionEnd` (in `corpo`, a hook body) while
// requests of it still wait: they were settled in the terminal, and each ends as "terminal" with
// an empty answer. Returns how many. Any other event, or a body without a session, settles none.
size_t encerrar_pedidos_da_sessao(App& app, const Json& corpo);

// The user's decision for a waiting request, with the extra fields the page sent (`dados`: an
// object, or null). false when no request with that id waits, or when the decision is refused
// (logged): its card was not reported on screen, or it would approve what the card did not show.
bool decidir(App& app, const std::string& id, const std::string& acao, const Json& dados = nullptr);

// The island reports a card on screen after its guard (its own, or the widget's relayed); only
// then does `decidir` take an approval or a denial for it. false when no request with that id waits.
bool marcar_visto(App& app, const std::string& id);

// Why an `escolha` cannot be answered from what the card was sent (`enviado`); nothing when it can.
std::optional<std::string> recusa(const Escolha& escolha, const Enviado& enviado);

// Claude Code's answer to a permission request: `behavior` alone, the shape every answer starts from.
Json resposta_de_decisao(std::string_view comportamento);
// An allow, carrying the input to run with when there is one (null: the bare form).
Json resposta_de_permitir(const Json& entrada_atualizada);

// The answer body and the outcome label for a decision, built only from what the card was sent.
std::pair<std::string, std::string> desfecho(const Escolha& escolha, const Enviado& enviado);

// Notes the process that posted this hook body (from `conexao`'s peer) the first time its
// conversation is heard from, and forgets it at the conversation's `SessionEnd`. Without a
// registered `Processos` nothing is kept.
void acompanhar_processo(App& app, Conexao& conexao, const Json& corpo);

// Brings the terminal of conversation `sessao` to the front. false (and a log line saying why)
// when the conversation is unknown, its process was not found, or no terminal could be shown.
bool ir_ao_terminal(App& app, const std::string& sessao);

// The island page has (again) called `pronta`: every request still waiting is sent to it anew,
// with the time it has left.
void reenviar_pedidos(App& app);

// The conversations, whole, to the page of window `rotulo` that (re)loaded.
void reenviar_conversas(App& app, const std::string& rotulo);

}  // namespace nimbra::ponte
