// The conversations the agents' hooks report, as the pages draw them. The bridge is their only
// source (hook events, the cards it announces, the decisions it takes), so they live beside the
// queue of cards; the pages keep no state of their own for them and a page loaded again gets them
// whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace nimbra::ponte {

// How many conversations are kept at most (the one changed longest ago leaves for a newcomer),
// and how long one is kept without a word from it.
inline constexpr size_t MAX_CONVERSAS = 256;
inline constexpr std::chrono::hours VIDA_DA_CONVERSA{3};

struct Conversa {
    std::string id;
    std::string pasta;
    std::string agente;             // empty: Claude Code
    std::string estado = "parado";  // parado, pensando, trabalhando, esperando, pronto
    // What it is doing in words; empty while a tool runs, which the page words from `ferramenta`
    // and `entrada` (the texts of a tool's action are the page's).
    std::string acao;
    std::string ferramenta;
    Json entrada = Json::object();
    // What its terminal asks permission for ({ferramenta, entrada}), while it waits on it; null.
    Json pedido = nullptr;
    int64_t ts = 0;  // last heard from, in ms since the epoch: the page counts "há 2 min" with its own clock
};

Json para_json(const Conversa& c);

// Every change is emitted to the pages as `conversa` (the record, or {id, fim: true} when it
// goes) while the lock is held: `emitir` only posts to the UI thread and never waits, so the pages
// see the changes in the order they were made. `reenviar` sends the whole list as `conversas`.
class Conversas {
public:
    using Relogio = std::function<int64_t()>;  // ms since the epoch
    explicit Conversas(Relogio relogio = {});

    // A hook's `claude` payload (already cut for the pages). `card_esperando`: a card of that
    // conversation waits on the island, so the terminal's own prompt for it changes nothing.
    void evento(App& app, const Json& carga, bool card_esperando);
    // A card of this conversation is announced.
    void pedido(App& app, const std::string& sessao, const std::string& pasta, const std::string& agente);
    // The user answered a card of it with `acao` (its request's tool and input, as the card had them).
    void decidido(App& app, const std::string& sessao, const std::string& acao, const std::string& ferramenta,
                  const Json& entrada);
    // A card of it ended without the user: the agent gave up on it (`cancelado`) or the time
    // limit handed it to the terminal. `outro_esperando`: another card of it still waits.
    void fim_do_pedido(App& app, const std::string& sessao, bool cancelado, bool outro_esperando);

    // Newest first.
    Json lista();
    void reenviar(App& app, const std::string& rotulo);

private:
    Conversa* tomar(App& app, const std::string& id, int64_t agora);  // with the lock held
    void podar(App& app, int64_t agora);                                // with the lock held
    // The conversation with that id, moved to the end (the list runs from the least recently
    // changed); null when there is none. With the lock held.
    Conversa* mexer(const std::string& id);
    Json ordenada() const;  // newest first, with the lock held

    Relogio relogio_;
    std::mutex mutex_;
    // At most MAX_CONVERSAS, the least recently changed first (the one that leaves when it is
    // full): a scan of them costs less than a map's upkeep.
    std::vector<Conversa> lista_;
};

// The few keys of a tool's input that its action is worded from, each cut short: what a
// conversation's line needs, never a whole file's content.
Json entrada_resumida(const Json& entrada);

}  // namespace nimbra::ponte
