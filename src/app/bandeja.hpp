// The tray icon's menu: its items, their first marks and what each click does.
#pragma once

#include <string>

#include "app/app.hpp"
#include "widget/widget.hpp"

namespace nimbra {

// The check items that code outside the menu handler sets.
struct ItemClaude : plataforma::ItemMarcavel {
    using ItemMarcavel::ItemMarcavel;
};
using ItemWidget = widget::ItemWidget;

// Builds the menu and the icon and registers ItemClaude and ItemWidget.
Resultado<> construir_bandeja(App& app, bool claude, bool iniciar, bool widget, bool sons = true);

void ao_clicar_na_bandeja(App& app);
void ao_escolher_no_menu(App& app, const std::string& id);

// The program's own way to end: keep the widget's geometry, then exit 0.
void sair(App& app);

// Sets a registered check item's mark; nothing when it is not registered (yet).
template <typename Item>
void marcar(App& app, bool marcado) {
    if (auto item = app.estado.buscar<Item>()) (void)item->marcar(marcado);
}

}  // namespace nimbra
