/*
 * Turns a call from a page into one handler run and its answer. The call's name is matched against
 * a static table whose rows hold argument names, their JSON types and a handler; the arguments are
 * checked first, so a handler reads them by position without checking again. Handlers pass the
 * work to the subsystems and wrap the outcome as a value, bytes or a failure message. Two of them
 * finish on a detached thread, so an answer can arrive after the dispatch has returned. The
 * start-up facts given to a loading page are gathered here too.
 */
#include "app/comandos.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "app/bandeja.hpp"
#include "app/sons.hpp"
#include "claude/claude.hpp"
#include "janela/janela.hpp"
#include "base/log.hpp"
#include "base/texto.hpp"
#include "midia/midia.hpp"
#include "ponte/ponte.hpp"
#include "webp/webp.hpp"
#include "widget/widget.hpp"

namespace nimbra {

using plataforma::Chamada;
using plataforma::Responder;
using plataforma::Resposta;

namespace {

enum class Tipo { texto, numero, booleano };

// One required argument: its key in the JSON body and the type its value must have. There is no
// optional kind; an optional field is left undeclared and read from `resto`.
struct Argumento {
    const char* chave;
    Tipo tipo;
};

// The decoded arguments, in the order of the command's table row, and every other field of the
// call in `resto` (an object).
struct Args {
    // Index `i` is the position in the command's row. The accessors check neither the index nor
    // the type, and rely on `despachar` having filled one value of the declared type per row
    // entry.
    std::vector<Json> valores;
    Json resto = Json::object();
    std::string texto(size_t i) const { return valores[i].get<std::string>(); }
    double numero(size_t i) const { return valores[i].get<double>(); }
    bool booleano(size_t i) const { return valores[i].get<bool>(); }
};

using Execucao = std::function<void(App&, const Chamada&, const Args&, Responder&)>;

struct Comando {
    const char* nome;
    std::vector<Argumento> argumentos;
    Execucao executar;
    // With this set the body is never parsed, so the handler gets an empty `Args` and must read
    // the body and headers from the call itself.
    bool bruto = false;  // the body is raw bytes, not a JSON object
};

const char* nome_do_tipo(Tipo t) {
    switch (t) {
        case Tipo::texto: return "um texto";
        case Tipo::numero: return "um número";
        case Tipo::booleano: return "um booleano";
    }
    return "";
}

// Types are matched strictly, with no conversion: 3 and 3.5 both count as numbers, but the text
// "3" does not, and null matches none of the three.
bool tem_tipo(const Json& v, Tipo t) {
    switch (t) {
        case Tipo::texto: return v.is_string();
        case Tipo::numero: return v.is_number();
        case Tipo::booleano: return v.is_boolean();
    }
    return false;
}

// Carries a settings result over to the page: the state as JSON on success, the error text as a
// failure otherwise.
Resposta de(const Resultado<claude::EstadoClaude>& r) {
    return r ? Resposta::valor(claude::para_json(*r)) : Resposta::falha(r.error());
}

// The settings operations plus their log lines and the tray mark.
Resultado<claude::EstadoClaude> claude_ligar(App& app) {
    auto estado = claude::instalar_ganchos();
    if (!estado) {
        // On failure the tray keeps the mark it had, since nothing new is known about the hooks.
        anotar(app, "falha ao ligar: " + estado.error());
        return estado;
    }
    anotar(app, "ganchos ligados em " + estado->caminho);
    marcar<ItemClaude>(app, estado->ligada);
    return estado;
}

// A raw-bytes body says so in its content type; JSON arguments sent instead do not count.
bool corpo_bruto(const Chamada& c) {
    auto tipo = c.cabecalhos.find("content-type");
    if (tipo == c.cabecalhos.end()) return false;
    // Parameters after ';' are dropped, then case and trailing spaces: "Application/Octet-Stream ;
    // v=1" becomes "application/octet-stream" and matches. Without a ';', `find` gives npos and
    // `substr` keeps the whole value.
    std::string t = minusculas_ascii(tipo->second.substr(0, tipo->second.find(';')));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t == "application/octet-stream";
}

// Built once, on first use, and not changed afterwards, so a pointer to a row stays valid. A
// handler's indexes follow its own row: in `area`, index 2 is `w`. Reordering a row's arguments
// means renumbering its handler too.
const std::vector<Comando>& tabela() {
    static const std::vector<Comando> comandos = {
        {"pronta", {}, [](App& app, const Chamada& c, const Args&, Responder& r) {
             // The island's page loaded again (its web process died): what it draws comes back
             // from here, and the log says so.
             const auto area = app.estado.buscar<janela::Area>();
             if (c.janela == ROTULO_ILHA && area && area->pronta) anotar(app, "página da ilha carregada de novo");
             janela::posicionar(app);
             sons::tour(app, false);  // a page (re)loaded runs no tour
             r(Resposta::valor(fatos_de_inicio(app)));
             // The resends come after the answer has been handed over, so the start-up facts go
             // out ahead of the replayed conversations, requests and media.
             ponte::reenviar_conversas(app, c.janela);
             ponte::reenviar_pedidos(app);
             midia::reenviar(app, c.janela);
         }},
        {"area", {{"x", Tipo::numero}, {"y", Tipo::numero}, {"w", Tipo::numero}, {"h", Tipo::numero}},
         [](App& app, const Chamada&, const Args& a, Responder& r) {
             janela::area(app, {a.numero(0), a.numero(1), a.numero(2), a.numero(3)});
             r(Resposta::valor(nullptr));
         }},
        {"tour", {{"rodando", Tipo::booleano}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             sons::tour(app, a.booleano(0));
             r(Resposta::valor(nullptr));
         }},
        {"urgente", {{"sim", Tipo::booleano}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             janela::urgente(app, a.booleano(0));
             r(Resposta::valor(nullptr));
         }},
        // Decisions and cards on screen come from the island alone: the widget's go through it,
        // which checks them against the card it relayed.
        {"decidir", {{"id", Tipo::texto}, {"acao", Tipo::texto}},
         [](App& app, const Chamada& c, const Args& a, Responder& r) {
             if (c.janela != ROTULO_ILHA) {
                 anotar(app, "permissão " + a.texto(0) + ": decisão recusada, veio da janela " + c.janela);
                 // A refusal is answered as the value false, not as a failure, so the page sees a
                 // call that worked but decided nothing.
                 r(Resposta::valor(false));
                 return;
             }
             // Fields beyond `id` and `acao` travel in `resto`, so the page can send extra details
             // of a decision without a new declared argument.
             r(Resposta::valor(ponte::decidir(app, a.texto(0), a.texto(1), a.resto)));
         }},
        {"cartao_visto", {{"id", Tipo::texto}}, [](App& app, const Chamada& c, const Args& a, Responder& r) {
             // The window test comes first and short-circuits: a call from another window gets
             // false and the card is not marked as seen.
             r(Resposta::valor(c.janela == ROTULO_ILHA && ponte::marcar_visto(app, a.texto(0))));
         }},
        // A conversation's terminal to the front: tmux and the window's search wait on other
        // programs, so not on the UI thread. The id is only looked up, never used otherwise.
        {"ir_ao_terminal", {{"sessao", Tipo::texto}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             // The session is copied and the responder moved into the thread, because `a` and `r`
             // belong to `despachar` and are gone once it returns. `app` can stay a reference, as
             // it lives for the whole process.
             std::thread([&app, sessao = a.texto(0), r = std::move(r)]() mutable {
                 r(Resposta::valor(ponte::ir_ao_terminal(app, sessao)));
             }).detach();
         }},
        {"claude_ligar", {}, [](App& app, const Chamada&, const Args&, Responder& r) {
             r(de(claude_ligar(app)));
         }},
        {"claude_estado", {}, [](App&, const Chamada&, const Args&, Responder& r) {
             r(Resposta::valor(claude::para_json(claude::claude_estado())));
         }},
        {"midia_controle", {{"acao", Tipo::texto}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             auto feito = midia::midia_controle(app, a.texto(0));
             r(feito ? Resposta::valor(nullptr) : Resposta::falha(feito.error()));
         }},
        {"registrar_tela", {{"texto", Tipo::texto}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             anotar(app, "tela: " + a.texto(0));
             r(Resposta::valor(nullptr));
         }},
        {"ler_imagem", {{"caminho", Tipo::texto}}, [](App&, const Chamada&, const Args& a, Responder& r) {
             auto bytes = webp::ler_imagem(a.texto(0));
             r(bytes ? Resposta::bytes(std::move(*bytes)) : Resposta::falha(bytes.error()));
         }},
        {"salvar_webp", {}, [](App&, const Chamada& c, const Args&, Responder& r) {
             std::optional<std::string> origem;
             // A missing header stays nullopt, which keeps it distinct from a header sent with an
             // empty value.
             if (auto it = c.cabecalhos.find("origem"); it != c.cabecalhos.end()) origem = it->second;
             auto feito = webp::salvar_webp(c.corpo, origem, corpo_bruto(c));
             r(feito ? Resposta::valor(*feito) : Resposta::falha(feito.error()));
         }, true},
        {"abrir_pasta", {{"caminho", Tipo::texto}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             webp::abrir_pasta(app, a.texto(0));
             r(Resposta::valor(nullptr));
         }},
        {"widget_abrir", {}, [](App& app, const Chamada&, const Args&, Responder& r) {
             // Opening a window waits on the UI thread, so it must not run there.
             std::thread([&app, r = std::move(r)]() mutable {
                 auto feito = widget::abrir_widget(app);
                 r(feito ? Resposta::valor(nullptr) : Resposta::falha(feito.error()));
             }).detach();
         }},
        {"widget_fechar", {}, [](App& app, const Chamada&, const Args&, Responder& r) {
             widget::fechar_widget(app);
             r(Resposta::valor(nullptr));
         }},
        {"widget_fixo", {}, [](App& app, const Chamada&, const Args&, Responder& r) {
             r(Resposta::valor(widget::ler_estado_widget(app).fixo));
         }},
        {"widget_fixar", {{"fixo", Tipo::booleano}}, [](App& app, const Chamada&, const Args& a, Responder& r) {
             r(Resposta::valor(widget::fixar(app, a.booleano(0))));
         }},
    };
    return comandos;
}

}  // namespace

Json fatos_de_inicio(App& app) {
    Json j;
    j["versao"] = VERSAO;
    j["claude"] = claude::para_json(claude::ler_estado());
    // If the platform cannot tell, the page is shown "off" rather than an error; the other facts
    // still go out.
    j["iniciar_com_windows"] = app.plataforma.inicio_ligado().value_or(false);
    j["porta"] = porta_da_ponte();
    j["widget"] = app.plataforma.existe_janela(ROTULO_WIDGET);
    return j;
}

void despachar(App& app, const Chamada& chamada, Responder responder) {
    // Stays null when no row has the name, and that is the only sign of an unknown command. The
    // loop does not stop at a match, so names must be unique: with duplicates the last row would
    // win.
    const Comando* comando = nullptr;
    for (const auto& c : tabela())
        if (chamada.nome == c.nome) comando = &c;
    if (!comando) {
        responder(Resposta::falha("comando desconhecido: " + chamada.nome));
        return;
    }

    Args args;
    if (!comando->bruto) {
        // The `false` turns parse exceptions off, so bad text gives a discarded value to test for.
        // An empty body counts as "{}", which lets commands without arguments be called with no
        // body at all.
        const Json corpo = Json::parse(chamada.corpo.empty() ? std::string("{}") : chamada.corpo, nullptr, false);
        if (corpo.is_discarded() || !corpo.is_object()) {
            responder(Resposta::falha("comando " + chamada.nome + ": os argumentos não são um objeto JSON"));
            return;
        }
        // Checked in row order, stopping at the first problem. For `area` with
        // {"x":1,"y":2,"w":"3"}, x and y pass and the answer complains that `w` should be a
        // number; the missing `h` is not reported.
        for (const auto& arg : comando->argumentos) {
            auto it = corpo.find(arg.chave);
            if (it == corpo.end()) {
                responder(Resposta::falha("comando " + chamada.nome + ": falta o argumento " + arg.chave));
                return;
            }
            if (!tem_tipo(*it, arg.tipo)) {
                responder(Resposta::falha("comando " + chamada.nome + ": o argumento " + arg.chave +
                                          " deveria ser " + nome_do_tipo(arg.tipo)));
                return;
            }
            args.valores.push_back(*it);
        }
        // Undeclared fields are kept rather than rejected. For `decidir`,
        // {"id":"a","acao":"b","nota":"c"} gives the values "a" and "b" and leaves {"nota":"c"} in
        // `resto`.
        for (auto it = corpo.begin(); it != corpo.end(); ++it) {
            const bool declarado = std::any_of(comando->argumentos.begin(), comando->argumentos.end(),
                                               [&](const Argumento& arg) { return it.key() == arg.chave; });
            if (!declarado) args.resto[it.key()] = it.value();
        }
    }
    comando->executar(app, chamada, args, responder);
}

Resposta despachar_e_esperar(App& app, const Chamada& chamada) {
    // Shared, so the promise outlives whichever side finishes first, even when a handler takes the
    // callback to another thread.
    auto promessa = std::make_shared<std::promise<Resposta>>();
    auto futuro = promessa->get_future();
    despachar(app, chamada, [promessa](Resposta r) { promessa->set_value(std::move(r)); });
    // Blocks until the handler answers. Do not wait here on the UI thread for `widget_abrir`,
    // whose work itself waits for that thread. A handler must answer exactly once: without an
    // answer this never returns, and a second `set_value` would throw.
    return futuro.get();
}

}  // namespace nimbra
