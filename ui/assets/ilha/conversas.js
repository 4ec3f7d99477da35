// The agents' conversations as the core reports them, the permission requests' cards, the notices
// a hook raises, and the decision a click on a card sends back.
import { enviar, invocar } from '../comum/transporte.js';
import { contarSempre, fraseDeAcao, nomeDaPasta, nomeDoAgente, resumoDoPedido } from '../comum/textos.js';
import { efeitoDoClique } from '../comum/escolhas.js';
import { iconeAlerta, iconeFeito, iconeTerminal } from '../comum/icones-svg.js';
import { agora, mostrado, vivo } from './estado.js';
import { gravarLocal } from './guardado.js';
import { OK, avisoEspera, tirarAviso } from './avisos.js';
import { chamar } from './pagina.js';
import { mostrarAviso, renderizar, renderizarEmBreve } from './render.js';

// A conversation as the core keeps it, in the words the page draws: the action of a running tool
// and what the terminal asks about are worded here.
export function conversaDoNucleo(c) {
  return {
    id: String(c.id),
    pasta: typeof c.pasta === 'string' ? c.pasta : '',
    ...(typeof c.agente === 'string' && c.agente ? { agente: c.agente } : {}),
    estado: typeof c.estado === 'string' ? c.estado : 'parado',
    acao: typeof c.acao === 'string' && c.acao ? c.acao : fraseDeAcao(c.ferramenta, c.entrada),
    pedido: c.pedido && typeof c.pedido === 'object' ? resumoDoPedido(c.pedido.ferramenta, c.pedido.entrada) : '',
    ts: Number(c.ts) || 0,
  };
}

// One conversation changed (`conversa`), or went ({id, fim}).
export function receberConversa(dado) {
  if (!dado || typeof dado !== 'object' || typeof dado.id !== 'string') return;
  const s = mostrado;
  if (dado.fim === true) s.sessoes.delete(dado.id);
  else s.sessoes.set(dado.id, conversaDoNucleo(dado));
  renderizarEmBreve();
}

// Every conversation, when the page (re)loads (`conversas`).
export function receberConversas(lista) {
  if (!Array.isArray(lista)) return;
  const s = mostrado;
  s.sessoes = new Map();
  for (const c of lista) if (c && typeof c === 'object' && typeof c.id === 'string') s.sessoes.set(c.id, conversaDoNucleo(c));
  renderizarEmBreve();
}

// What a hook event raises on the island of its own; the conversation's state comes from the core.
export function receberEventoClaude(dado) {
  const s = mostrado;
  if (!dado || typeof dado !== 'object' || typeof dado.sessao !== 'string' || !dado.sessao) return;
  // The core's record of it came first, and remembers a folder the event may not name.
  const c = { pasta: '', ...s.sessoes.get(dado.sessao), id: dado.sessao };
  if (typeof dado.pasta === 'string' && dado.pasta) c.pasta = dado.pasta;
  if (typeof dado.agente === 'string' && dado.agente) c.agente = dado.agente;
  if (dado.evento === 'UserPromptSubmit') {
    tirarAviso(s, `espera:${c.id}`);
  } else if (dado.evento === 'Notification' && dado.tipo === 'idle_prompt') {
    mostrarAviso(avisoEspera(c));
    return;
  } else if (dado.evento === 'Notification' && dado.tipo !== 'permission_prompt' && typeof dado.mensagem === 'string' && dado.mensagem) {
    mostrarAviso({
      id: `nota:${c.id}`,
      icone: iconeTerminal,
      titulo: `${nomeDoAgente(c.agente)} · ${nomeDaPasta(c.pasta)}`,
      nota: dado.mensagem,
      botoes: [OK],
      dura: 15000,
    });
    return;
  }
  renderizarEmBreve();
}

export function receberPedido(dado) {
  if (!dado || typeof dado !== 'object' || typeof dado.id !== 'string') return;
  const s = mostrado;
  // The core sends the waiting requests again when the page loads again; one card per request.
  if (s.pedidos.some((p) => p.id === dado.id)) return;
  s.pedidos.push({ ...dado, sessao: String(dado.sessao ?? ''), chegou: agora() });
  renderizar();
  chamar();
}

export function fimDoPedido(dado) {
  const s = mostrado;
  const antes = s.pedidos.length;
  s.pedidos = s.pedidos.filter((p) => p.id !== dado?.id);
  if (s.pedidos.length !== antes) renderizar();
}

// How long the card stays as it was after a decision. The card's exit (a blur fading out) is
// drawn in software on a desktop without a GPU driver and would take the processor from the
// decision's own way out; a card that leaves 30 ms later looks no different.
const SAIDA_APOS_DECISAO_MS = 30;

// `dado`: what the clicked button names (an option of a question card).
export function decidirPedido(acao, dado) {
  const s = mostrado;
  const p = s.pedidos[0];
  if (!p) return;
  // Only what the card offers; a pick on a question card may change just the card.
  const efeito = efeitoDoClique(p, acao, dado);
  if (!efeito) return;
  if (efeito.marcas) {
    p.marcas = efeito.marcas;
    renderizar();
    return;
  }
  s.pedidos.shift();
  const extra = { ...efeito.decidir };
  // "Sempre" names how many suggestions its line described: the core grants them only if that
  // is the whole list it sent for this card.
  if (extra.acao === 'sempre') extra.sugestoes = contarSempre(p.sugestoes);
  // The answer first: Claude Code waits on it, the picture follows once it is on its way. A
  // second click on this card meanwhile names a request that is no longer first, and is dropped.
  enviar('decidir', { ...extra, id: p.id });
  // The terminal asks now: it comes to the front to be answered there.
  if (extra.acao === 'terminal') irAoTerminal(p.sessao);
  setTimeout(renderizar, SAIDA_APOS_DECISAO_MS);
}

// Brings the conversation's terminal to the front; the core takes only an id it heard from, and
// logs why when nothing could be shown.
export function irAoTerminal(sessao) {
  if (typeof sessao !== 'string' || !sessao) return;
  enviar('ir_ao_terminal', { sessao });
}

export function receberEstadoClaude(dado) {
  guardarEstadoClaude(mostrado, dado);
  renderizar();
}

// Hooks switched on elsewhere (the tray) answer the welcome's question: it goes, for good.
export function guardarEstadoClaude(s, estado) {
  s.claude = estado;
  if (estado?.ligada !== true) return;
  gravarLocal('nimbra.boasvindas', '1');
  tirarAviso(s, 'boas-vindas');
}

export function receberErroDaPonte(dado) {
  mostrarAviso({
    id: 'ponte',
    icone: iconeAlerta,
    titulo: 'A nimbra não conseguiu escutar o Claude Code',
    nota: `${String(dado ?? '')} Feche o outro programa e abra a nimbra de novo.`,
    botoes: [OK],
  });
}

// The tray switched another agent's hooks on or off (`agente-estado`).
const AO_LIGAR = {
  codex: 'Os pedidos de permissão do Codex agora aparecem aqui em cima. Na próxima vez que abrir, o Codex pede que você confie nos ganchos novos: aceite na tela de revisão dele.',
  gemini: 'As conversas do Gemini CLI agora aparecem aqui em cima. As permissões dele continuam no terminal, que é o único lugar onde ele aceita a resposta.',
};

export function receberEstadoAgente(dado) {
  if (!dado || typeof dado !== 'object' || !(dado.agente in AO_LIGAR)) return;
  const nome = nomeDoAgente(dado.agente);
  if (typeof dado.erro === 'string' && dado.erro) {
    mostrarAviso({ id: `agente:${dado.agente}`, icone: iconeAlerta, titulo: `Não deu para mudar os ganchos do ${nome}`, nota: dado.erro, botoes: [OK] });
  } else if (dado.ligada === true) {
    mostrarAviso({ id: `agente:${dado.agente}`, icone: iconeFeito(), viva: true, titulo: `Ligada no ${nome}`, nota: AO_LIGAR[dado.agente], botoes: [OK], dura: 12000 });
  }
}

export function ligarNoClaude() {
  invocar('claude_ligar')
    .then((estado) => {
      vivo.claude = estado;
      gravarLocal('nimbra.boasvindas', '1');
      tirarAviso(vivo, 'boas-vindas');
      mostrarAviso({
        id: 'ligada',
        icone: iconeFeito(),
        viva: true,
        titulo: 'Ligada no Claude Code',
        nota: 'Os pedidos de permissão do Claude Code agora aparecem aqui em cima. Para desligar, é só usar o ícone da nimbra na área de notificação.',
        botoes: [OK],
        dura: 12000,
      });
    })
    .catch((e) => {
      mostrarAviso({ id: 'erro-ligar', icone: iconeAlerta, titulo: 'Não deu para ligar', nota: String(e), botoes: [OK] });
    });
}
