/*
 * Builds the tray icon's menu and carries out what is chosen in it. The icon's callbacks lead to
 * the two handlers here, which find the icon again through the App's registry. A check item's mark
 * is read as the state the user now wants, so a marked item means connect and an unmarked one
 * disconnect. For the hooks, the mark is then set from the state really reached, which is also
 * emitted as an event for the windows.
 */
#include "app/bandeja.hpp"

#include "agentes/agentes.hpp"
#include "app/sons.hpp"
#include "claude/claude.hpp"
#include "base/log.hpp"
#include "widget/widget.hpp"

namespace nimbra {

using plataforma::ItemMenu;

Resultado<> construir_bandeja(App& app, bool claude, bool iniciar, bool widget, bool sons) {
    plataforma::DefinicaoBandeja def;
    def.id = "bandeja";
    def.dica = NOME;
    const auto item = [](const char* id, const char* texto) { return ItemMenu{ItemMenu::Tipo::item, id, texto, false}; };
    const auto marcavel = [](const char* id, const char* texto, bool m) {
        return ItemMenu{ItemMenu::Tipo::marcavel, id, texto, m};
    };
    const ItemMenu separador{ItemMenu::Tipo::separador, "", "", false};
    def.itens = {
        item("painel", "Abrir o painel"),
        marcavel("widget", "Widget (a nimbra numa janela)", widget),
        item("demo", "Ver os avisos"),
        separador,
        marcavel("claude", "Ligada no Claude Code", claude),
    };
    // The other agents' items only where the agent has been used on this account: a menu with
    // an item for every agent there is would grow with each one supported.
    for (const auto a : agentes::AGENTES) {
        // Reads the agent's file now, so the first mark shows what is on disk. The list is fixed
        // at this point: an agent first used later gets its item when the menu is next built.
        const auto estado = agentes::ler_estado(a);
        if (estado.instalado)
            def.itens.push_back({ItemMenu::Tipo::marcavel, std::string(agentes::nome(a)),
                                 "Ligar no " + std::string(agentes::nome_para_gente(a)), estado.ligada});
    }
    // Added at the end because the number of agent items before them varies.
    def.itens.insert(def.itens.end(), {
        marcavel("iniciar", "Abrir ao entrar na sessão", iniciar),
        marcavel("sons", "Sons", sons),
        separador,
        item("pagina", "Página do projeto"),
        item("sair", "Sair"),
    });
    // The callbacks keep a reference to the App, which must outlive the icon.
    def.ao_clicar = [&app] { ao_clicar_na_bandeja(app); };
    def.ao_escolher = [&app](const std::string& id) { ao_escolher_no_menu(app, id); };
    def.ao_relatar = [&app](const std::string& texto) { anotar(app, "bandeja: " + texto); };

    auto bandeja = app.plataforma.criar_bandeja(def);
    // Nothing is registered when the icon fails, so later lookups find no icon and setting a mark
    // does nothing.
    if (!bandeja) return erro(bandeja.error());
    // The registry holds one object per type, so each check item needs a type of its own. The ids
    // must be those given in the menu above, or the marks would go to no item.
    app.estado.registrar(std::make_shared<ItemClaude>(*bandeja, "claude"));
    app.estado.registrar(std::make_shared<ItemWidget>(*bandeja, "widget"));
    app.estado.registrar(*bandeja);
    return {};
}

void ao_clicar_na_bandeja(App& app) { app.plataforma.emitir("painel", nullptr); }

void sair(App& app) {
    // The geometry is saved first, while the window still exists to be asked for it.
    if (widget::aberto(app)) widget::salvar_geometria(app);
    app.plataforma.sair(0);
}

void ao_escolher_no_menu(App& app, const std::string& id) {
    auto& p = app.plataforma;
    auto bandeja = app.estado.buscar<plataforma::Bandeja>();
    // Without an icon, or when the mark can't be read, the item counts as unmarked.
    const auto marcado = [&](const char* item) { return bandeja && bandeja->marcado(item).value_or(false); };

    if (id == "painel") {
        p.emitir("painel", nullptr);
    } else if (id == "demo") {
        p.emitir_para(ROTULO_ILHA, "demo", nullptr);
    } else if (id == "widget") {
        // Goes by whether the window is open, not by the mark, so a mark out of step can't open a
        // second one. If opening fails, the mark is taken off again.
        if (widget::aberto(app)) {
            widget::fechar_widget(app);
        } else if (auto feito = widget::abrir_widget(app); !feito) {
            anotar(app, "widget: " + feito.error());
            marcar<ItemWidget>(app, false);
        }
    } else if (id == "claude") {
        auto feito = marcado("claude") ? claude::instalar_ganchos() : claude::desinstalar_ganchos();
        // After a failure the file is read again. If the item was marked but installing failed
        // with no hooks there, `ligada` is false and the mark goes off.
        const auto estado = feito ? *feito : claude::ler_estado();
        marcar<ItemClaude>(app, estado.ligada);
        p.emitir("claude-estado", claude::para_json(estado));
    } else if (id == "codex" || id == "gemini") {
        const auto a = id == "codex" ? agentes::Agente::codex : agentes::Agente::gemini;
        auto feito = marcado(id.c_str()) ? agentes::instalar_ganchos(a) : agentes::desinstalar_ganchos(a);
        auto estado = feito ? *feito : agentes::ler_estado(a);
        if (!feito) {
            anotar(app, "ganchos do " + std::string(agentes::nome_para_gente(a)) + ": " + feito.error());
            // The fresh reading may find nothing wrong with the file, so the reason for the
            // failure is put in its place and reaches the event.
            estado.erro = feito.error();
        }
        // These items have no registered type like ItemClaude, so the mark is set on the icon by
        // id. That works because the menu uses `agentes::nome` as the id.
        if (bandeja) (void)bandeja->marcar(id, estado.ligada);
        Json dado = agentes::para_json(estado);
        // Both agents share one event name, so the data must say which of them it is about.
        dado["agente"] = agentes::nome(a);
        dado["nome"] = agentes::nome_para_gente(a);
        p.emitir("agente-estado", dado);
    } else if (id == "iniciar") {
        auto feito = marcado("iniciar") ? p.ligar_inicio() : p.desligar_inicio();
        if (!feito) anotar(app, "abrir ao entrar na sessão: " + feito.error());
    } else if (id == "sons") {
        sons::ligar(app, marcado("sons"));
    } else if (id == "pagina") {
        (void)p.abrir_url(PAGINA_DO_PROJETO);
    } else if (id == "sair") {
        sair(app);
    }
}

}  // namespace nimbra
