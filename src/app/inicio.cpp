/*
 * Takes the program from its arguments to a running shell. The single-instance check comes first;
 * then the shared state is registered and verified, the platform callbacks are installed, and the
 * platform runs with the set-up step as its callback. That step starts the workers, builds the
 * tray, handles the first run and may open the widget. The order matters: callbacks and workers
 * look state up by type, and tray marks need a tray to exist. A second start ends early, and its
 * arguments become an event or a widget in the running instance.
 */
#include "app/inicio.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "claude/claude.hpp"
#include "claude/plano.hpp"
#include "janela/janela.hpp"
#include "midia/midia.hpp"
#include "app/bandeja.hpp"
#include "app/comandos.hpp"
#include "app/sons.hpp"
#include "base/log.hpp"
#include "base/sistema.hpp"
#include "ponte/ponte.hpp"
#include "widget/widget.hpp"

namespace nimbra {

namespace {

// Compares whole arguments, so "--widget=1" does not count as "--widget".
bool tem(const std::vector<std::string>& argumentos, const char* literal) {
    return std::find(argumentos.begin(), argumentos.end(), literal) != argumentos.end();
}

// A worker that cannot start leaves the program without one of its halves: stop at once.
void iniciar_thread(const char* nome, const char* mensagem, App& app, void (*corpo)(App&)) {
    // A null body means this worker was left out on purpose, and is not an error.
    if (!corpo) return;
    try {
        // The thread is detached and keeps `nome` as a bare pointer, so callers must pass a string
        // that outlives it, such as a literal.
        std::thread([&app, corpo, nome] {
            nomear_thread(nome);
            corpo(app);
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "%s: %s\n", mensagem, e.what());
        // Ends the process without running destructors or exit handlers, which could otherwise
        // tear down state that workers already started are still using.
        std::_Exit(1);
    }
}

void abrir_widget_ou_anotar(App& app) {
    if (auto feito = widget::abrir_widget(app); !feito) anotar(app, "widget: " + feito.error());
}

}  // namespace

plataforma::DefinicaoJanela definicao_da_ilha() {
    plataforma::DefinicaoJanela d;
    // The command table compares a call's window with this same label, so decisions on cards are
    // accepted from this window.
    d.rotulo = ROTULO_ILHA;
    d.pagina = "index.html";
    d.titulo = NOME;
    d.largura = 460;
    d.altura = 400;
    d.visivel = false;
    d.decorada = false;
    d.transparente = true;
    d.sempre_no_topo = true;
    d.na_barra_de_tarefas = false;
    d.redimensionavel = false;
    d.aceita_foco = false;
    d.ilha = true;
    return d;
}

void ligar_subsistemas(App& app) {
    // Looked up at each call: whatever Area is registered then is the one that counts.
    auto ligacoes = std::make_shared<ponte::Ligacoes>();
    ligacoes->ao_pedir_permissao = [&app] {
        sons::ao_pedido(app);
        janela::urgente(app, true);
    };
    ligacoes->ao_evento = [&app](const std::string& evento) { sons::ao_evento(app, evento); };
    // Copies the plan from the Claude side's type into the bridge's own, so neither needs to know
    // the other. No Claude folder and no plan both come out as nullopt.
    ligacoes->plano_da_conversa = [](const std::string& transcricao) -> std::optional<ponte::PlanoDeFora> {
        const auto pasta = claude::pasta_do_claude();
        if (!pasta) return std::nullopt;
        auto plano = claude::plano_da_conversa(transcricao, *pasta);
        if (!plano) return std::nullopt;
        return ponte::PlanoDeFora{std::move(plano->texto), std::move(plano->fonte)};
    };
    ligacoes->pagina_pronta = [&app] {
        auto area = app.estado.buscar<janela::Area>();
        // With no `Area` registered the page counts as ready, so its absence holds nothing back.
        return !area || area->pronta;
    };
    app.estado.registrar(ligacoes);
}

void registrar_estado_inicial(App& app) {
    app.estado.registrar(std::make_shared<ponte::Pendentes>());
    app.estado.registrar(std::make_shared<ponte::Processos>());
    app.estado.registrar(std::make_shared<janela::Area>());
    app.estado.registrar(std::make_shared<widget::Geracao>());
    midia::registrar(app);
    sons::registrar(app);
    ligar_subsistemas(app);
}

Resultado<> conferir_estado(const App& app) {
    // Keep this in step with `registrar_estado_inicial`: a type registered there but not listed
    // here could go missing without stopping the start.
    const std::pair<bool, const char*> itens[] = {
        {app.estado.tem<ponte::Pendentes>(), "os pedidos pendentes"},
        {app.estado.tem<ponte::Processos>(), "os processos das conversas"},
        {app.estado.tem<ponte::Ligacoes>(), "as ligações da ponte"},
        {app.estado.tem<janela::Area>(), "a área da ilha"},
        {app.estado.tem<widget::Geracao>(), "a geração do widget"},
        {app.estado.tem<midia::ControleMidia>(), "o controle de mídia"},
        {app.estado.tem<sons::Sons>(), "os sons"},
    };
    // Here `tem` is the pair's flag and hides the function of the same name. Only the first
    // missing item, in list order, is named.
    for (const auto& [tem, nome] : itens)
        if (!tem) return erro(std::string("estado ausente na partida: ") + nome);
    return {};
}

void primeira_abertura(App& app) {
    auto& p = app.plataforma;
    auto pasta = p.pasta_config();
    if (!pasta) return;
    std::error_code ec;
    const auto marcador = *pasta / "primeira-abertura";
    // Only the marker's existence counts, not its content. If the check itself fails, `exists`
    // returns false and this is treated as a first run.
    if (std::filesystem::exists(marcador, ec)) return;

    std::filesystem::create_directories(*pasta, ec);
    if (auto feito = p.ligar_inicio()) {
        anotar(app, "primeira abertura: passa a abrir ao entrar na sessão");
        // The tray was built from the answer before this registration: keep its mark true to it.
        if (auto bandeja = app.estado.buscar<plataforma::Bandeja>()) (void)bandeja->marcar("iniciar", true);
    } else
        anotar(app, "primeira abertura: não deu para abrir ao entrar na sessão (" + feito.error() + ")");
    // Written whether or not the registration worked, so it is tried once and a user who later
    // turns it off is not overruled. If the marker cannot be written, the next start tries again.
    std::ofstream(marcador, std::ios::binary) << "ok";
}

void marcar_claude_no_inicio(App& app) {
    const auto estado = claude::ler_estado();
    if (estado.erro) anotar(app, "claude: " + *estado.erro);
    // `ligada` is copied into the closure because the UI thread may run it after this function,
    // and `estado` with it, is gone.
    app.plataforma.no_ui([&app, ligada = estado.ligada] { marcar<ItemClaude>(app, ligada); });
}

Trabalhadores trabalhadores_reais() {
    // The order must follow the fields of `Trabalhadores`. All four have the same type, so a swap
    // would compile and run bodies under the wrong thread names.
    return {ponte::servir, janela::seguir_ponteiro, midia::seguir, marcar_claude_no_inicio};
}

Resultado<> preparar(App& app, const Trabalhadores& trabalhadores) {
    iniciar_thread("ponte", "thread da ponte", app, trabalhadores.ponte);
    iniciar_thread("janela", "thread da janela", app, trabalhadores.janela);
    iniciar_thread("midia", "thread da mídia", app, trabalhadores.midia);

    // Read before `primeira_abertura` can change it, so on a first run the tray is built with the
    // old answer and corrected there.
    const bool iniciar = app.plataforma.inicio_ligado().value_or(false);
    const bool widget_aberto = widget::ler_estado_widget(app).aberto;
    // "Ligada no Claude Code" starts unmarked; its thread marks it once the settings are read.
    if (auto feito = construir_bandeja(app, false, iniciar, widget_aberto, sons::ligados(app)); !feito) return feito;
    // Started only after the tray exists, since its single job ends in marking a tray item.
    iniciar_thread("claude", "thread do claude", app, trabalhadores.claude);

    primeira_abertura(app);

    // Opens it if it was open last time or is asked for now. A failure is only logged, and the
    // start goes on.
    if (widget_aberto || tem(app.argumentos, "--widget")) abrir_widget_ou_anotar(app);

    anotar(app, std::string("aberta, versão ") + VERSAO);
    return {};
}

void outra_instancia(App& app, const std::vector<std::string>& argumentos, const std::string&) {
    // When both options are given, "--avisos" wins and the widget is not opened.
    if (tem(argumentos, "--avisos")) {
        app.plataforma.emitir_para(ROTULO_ILHA, "demo", nullptr);
    } else if (tem(argumentos, "--widget")) {
        abrir_widget_ou_anotar(app);
    } else {
        app.plataforma.emitir("painel", nullptr);
    }
}

int executar_nimbra(plataforma::Plataforma& plataforma, std::vector<std::string> argumentos,
                    const Trabalhadores& trabalhadores) {
    // Lives until the process ends: worker threads keep a reference to it.
    auto* app = new App{plataforma, std::move(argumentos)};

    auto unica = plataforma.instancia_unica(
        app->argumentos, [app](std::vector<std::string> args, std::string pasta) { outra_instancia(*app, args, pasta); });
    // Three outcomes: an error ends with code 1, false means another instance is already running
    // and this one ends with 0, and true lets the start go on.
    if (!unica) {
        std::fprintf(stderr, "erro ao abrir a Nimbra ZORVANE: %s\n", unica.error().c_str());
        return 1;
    }
    if (!*unica) return 0;

    // Must come before the callbacks below, whose handlers look this state up and would find
    // nothing.
    registrar_estado_inicial(*app);
    if (auto estado = conferir_estado(*app); !estado) {
        std::fprintf(stderr, "erro ao abrir a Nimbra ZORVANE: %s\n", estado.error().c_str());
        return 1;
    }
    plataforma.ao_comando([app](const plataforma::Chamada& c, plataforma::Responder r) { despachar(*app, c, std::move(r)); });
    plataforma.ao_encerrar([app] { sair(*app); });
    plataforma.ao_evento_janela([app](const plataforma::EventoJanela& ev) { widget::ao_evento_janela(*app, ev); });

    // `trabalhadores` is captured by reference, which holds because this function does not return
    // before `executar` does.
    auto codigo = plataforma.executar({definicao_da_ilha()}, [app, &trabalhadores] { return preparar(*app, trabalhadores); });
    if (!codigo) {
        std::fprintf(stderr, "erro ao abrir a Nimbra ZORVANE: %s\n", codigo.error().c_str());
        return 1;
    }
    return *codigo;
}

}  // namespace nimbra
