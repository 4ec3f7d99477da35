// Cards that answer with what the user picks rather than with a permission: Claude Code's
// questions and its plans. Both pages draw them through the common card, and the island turns a
// click on them into the decision it sends, or into a pick drawn on the card.
import { botao } from './botao.js';
import { lerOpcao, lerPerguntas, marcar, marcasDe, mioloDaPergunta, respostasDe, umClique } from './pergunta.js';
import { acoesDoPlano, mioloDoPlano } from './plano.js';

const TERMINAL = botao({ acao: 'terminal', rotulo: 'No terminal' });
const NEGAR = botao({ acao: 'negar', rotulo: 'Negar' });

function botaoResponder(pronto) {
  // Not disabled: the guard owns the buttons' disabled state. A click before every question has
  // a pick does nothing.
  return botao({ acao: 'responder', rotulo: 'Responder', acento: true }).replace('class="bt acento"', `class="bt acento${pronto ? '' : ' incompleto'}"`);
}

// The card's body below its top line, or null for a tool whose card is the ordinary one.
// Only Claude Code asks questions and shows plans this way: another agent's request under the
// same tool name is a plain permission.
function ferramentaPropria(p) {
  return !p?.agente || p.agente === 'claude' ? p?.ferramenta : '';
}

export function mioloProprio(p) {
  switch (ferramentaPropria(p)) {
    case 'AskUserQuestion':
      return mioloDaPergunta(p, TERMINAL, NEGAR, botaoResponder);
    case 'ExitPlanMode':
      return mioloDoPlano(p, TERMINAL);
  }
  return null;
}

// What a click on a card button does for request `p`:
//   {decidir: {acao, ...fields}}  send the decision (the fields go with it to `decidir`),
//   {marcas}                      a pick that changes only the card,
//   null                          nothing (a button this card does not offer, an answer not whole).
export function efeitoDoClique(p, acao, dado) {
  switch (ferramentaPropria(p)) {
    case 'AskUserQuestion':
      return cliqueNaPergunta(p, acao, dado);
    case 'ExitPlanMode':
      if (acao === 'terminal') return { decidir: { acao } };
      return acoesDoPlano(p).includes(acao) ? { decidir: { acao } } : null;
  }
  return ['permitir', 'sempre', 'negar', 'terminal'].includes(acao) ? { decidir: { acao } } : null;
}

function cliqueNaPergunta(p, acao, dado) {
  if (acao === 'terminal' || acao === 'negar') return { decidir: { acao } };
  const { perguntas, fiel } = lerPerguntas(p);
  if (!fiel) return null;
  const marcas = marcasDe(p, perguntas.length);
  if (acao === 'opcao') {
    const o = lerOpcao(dado, perguntas);
    if (!o) return null;
    const novas = marcar(marcas, perguntas, o.q, o.o);
    if (!umClique(perguntas)) return { marcas: novas };
    return { decidir: { acao: 'responder', respostas: respostasDe(perguntas, novas) } };
  }
  if (acao === 'responder' && !umClique(perguntas)) {
    const respostas = respostasDe(perguntas, marcas);
    return respostas ? { decidir: { acao, respostas } } : null;
  }
  return null;
}
