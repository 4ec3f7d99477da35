// One conversation's line as both pages draw it: its mark, the folder's name, what it is doing
// and how long ago. The state text is the caller's: the widget keeps "pronto" longer. A click on
// the line brings the conversation's terminal to the front (`ir-ao-terminal`, the session's id).
import { escapar, tempoRelativo, textoDeFora } from './formatos.js';
import { iconeFeito } from './icones-svg.js';
import { nomeDaPasta, siglaDoAgente } from './textos.js';

const MARCAS = {
  pensando: '<span class="ponto vivo"></span>',
  trabalhando: '<span class="ponto vivo"></span>',
  esperando: '<span class="ponto espera"></span>',
  parado: '<span class="ponto"></span>',
};

// The conversations' section is Claude Code's until another agent's conversation is in it.
export function tituloDasConversas(lista) {
  return lista.some((c) => c.agente && c.agente !== 'claude') ? 'Conversas' : 'Claude Code';
}

export function htmlDaConversa(c, estado, t) {
  const marca = c.estado === 'pronto' ? iconeFeito('feito') : MARCAS[c.estado] ?? MARCAS.parado;
  return `<div class="sessao" data-acao="ir-ao-terminal" data-dado="${escapar(c.id)}" role="button" aria-description="Ir para o terminal desta conversa">${marca}<span class="agente">${escapar(siglaDoAgente(c.agente))}</span><span class="nome">${textoDeFora(nomeDaPasta(c.pasta))}</span><span class="estado">${textoDeFora(estado)}${c.estado === 'esperando' && c.pedido ? ` <span class="pedido">${textoDeFora(c.pedido)}</span>` : ''}</span><span class="quando">${tempoRelativo(c.ts, t)}</span></div>`;
}
