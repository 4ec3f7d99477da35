// The widget: the island's content in a second, movable and resizable window, and what is
// remembered of it in widget.json (where it was, its size, pinned or not, open at the last exit).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"

namespace nimbra::widget {

// Counts the widget window's moves and resizes, so a delayed geometry save can tell that a later
// one superseded it. `em_voo` counts the delayed saves still waiting or running.
struct Geracao {
    std::atomic<uint64_t> valor{0};
    std::atomic<int> em_voo{0};
};

// The tray's check item for the widget, marked while the widget is open.
struct ItemWidget : plataforma::ItemMarcavel {
    using ItemMarcavel::ItemMarcavel;
};

struct EstadoWidget {
    std::optional<plataforma::Posicao> posicao;  // outer, physical
    std::optional<plataforma::Tamanho> tamanho;  // inner, physical
    bool fixo = true;
    bool aberto = false;
    bool operator==(const EstadoWidget&) const = default;
};

inline constexpr int MARGEM_DIREITA = 28;  // logical
inline constexpr int MARGEM_TOPO = 84;     // logical
inline constexpr int32_t LIMITE_MINIMIZADA = -29999;
inline constexpr int ESPERA_PARA_SALVAR_MS = 600;

// The text of widget.json, and its strict reading (anything off gives the defaults).
std::string texto_do_estado(const EstadoWidget& e);
EstadoWidget estado_do_texto(std::string_view texto);

plataforma::DefinicaoJanela definicao_do_widget(bool fixo);

EstadoWidget ler_estado_widget(App& app);
void gravar_estado_widget(App& app, const EstadoWidget& e);
void anunciar_widget(App& app, bool aberto);
Resultado<> abrir_widget(App& app);  // open, or show when open
void fechar_widget(App& app);
void salvar_geometria(App& app);
bool fixar(App& app, bool fixo);  // the widget_fixar command; answers `fixo`

bool aberto(App& app);  // a window labelled "widget" exists

// Events of the program's windows; only the widget's count here.
void ao_evento_janela(App& app, const plataforma::EventoJanela& ev);

}  // namespace nimbra::widget
