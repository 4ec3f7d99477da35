// The answers of the cards that are not a permission: Claude Code's questions (the options the
// user picked) and its plans (the terminal's three answers). Each is checked against what the
// card was sent and built from that record alone.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ponte/canal.hpp"
#include "ponte/ponte.hpp"

namespace nimbra::ponte {

// Tools whose card has answers of its own: a bare allow would answer them wrongly (a question
// stays unanswered) or approve what the card did not show.
bool tem_escolhas_proprias(const std::string& ferramenta);

// Why this decision cannot answer this request; nothing when it can. Only for the decisions of
// such tools and for `Permitir`/`Sempre` on them.
std::optional<std::string> recusa_da_escolha(const Escolha& escolha, const Enviado& enviado);

// The body and outcome label for `Responder` and the plan answers (checked by `recusa_da_escolha`).
std::pair<std::string, std::string> desfecho_da_escolha(const Escolha& escolha, const Enviado& enviado);

// What the activity log adds after the label: the options sent for each question, by their
// place among the question's options and their whole label, quoted and escaped. Empty for every
// other decision.
std::string detalhe_do_log(const Escolha& escolha, const Enviado& enviado);

}  // namespace nimbra::ponte
