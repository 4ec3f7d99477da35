// Claude Code conversations and permission requests as the hook events report them, and the
// decision a click on the card sends back.
import { enviar, invocar } from '../comum/transporte.js';
import { contarSempre, fraseDeAcao, nomeDaPasta, nomeDoAgente, resumoDoPedido } from '../comum/textos.js';
import { efeitoDoClique } from '../comum/escolhas.js';
import { iconeAlerta, iconeFeito, iconeTerminal } from '../comum/icones-svg.js';
import { agora, mostrado, vivo } from './estado.js';
import { gravarLocal } from './guardado.js';
import { OK, avisoEspera, tirarAviso } from './avisos.js';
import { chamar } from './pagina.js';
import { mostrarAviso, renderizar, renderizarEmBreve } from './render.js';

export function sessaoDe(s, dado) {
  const id = String(dado.sessao);
  const pasta = typeof dado.pasta === 'string' ? dado.pasta : '';
  let c = s.sessoes.get(id);
  if (!c) {
    c = { id, pasta, estado: 'parado', acao: '', ts: agora() };
    s.sessoes.set(id, c);
  }
  if (pasta) c.pasta = pasta;
  if (typeof dado.agente === 'string' && dado.agente) c.agente = dado.agente;
  c.ts = agora();
  return c;
}

export function receberEventoClaude(dado) {
  const s = mostrado;
  if (!dado || typeof dado !== 'object' || typeof dado.sessao !== 'string' || !dado.sessao) return;
  if (dado.evento === 'SessionEnd') {
    s.sessoes.delete(dado.sessao);
    renderizarEmBreve();
    return;
  }
  const c = sessaoDe(s, dado);
  // What the terminal asks about holds only while the conversation waits on it.
  if (dado.evento !== 'Notification') c.pedido = '';
  switch (dado.evento) {
    case 'UserPromptSubmit':
      c.estado = 'pensando';
      c.acao = 'pensando';
      tirarAviso(s, `espera:${c.id}`);
      break;
    case 'PreToolUse':
      c.estado = 'trabalhando';
      c.acao = fraseDeAcao(dado.ferramenta, dado.entrada);
      break;
    case 'PostToolUse':
      c.estado = 'pensando';
      c.acao = 'pensando';
      break;
    case 'Stop':
      c.estado = 'pronto';
      c.acao = 'pronto';
      break;
    case 'Notification':
      if (dado.tipo === 'permission_prompt') {
        if (!s.pedidos.some((p) => p.sessao === c.id)) {
          c.estado = 'esperando';
          c.acao = 'pedindo permissão no terminal';
          c.pedido = resumoDoPedido(dado.ferramenta, dado.entrada);
        }
      } else if (dado.tipo === 'idle_prompt') {
        c.estado = 'parado';
        c.acao = 'esperando você';
        mostrarAviso(avisoEspera(c));
      } else if (typeof dado.mensagem === 'string' && dado.mensagem) {
        mostrarAviso({
          id: `nota:${c.id}`,
          icone: iconeTerminal,
          titulo: `${nomeDoAgente(c.agente)} · ${nomeDaPasta(c.pasta)}`,
          nota: dado.mensagem,
          botoes: [OK],
          dura: 15000,
        });
      }
      break;
  }
  renderizarEmBreve();
}

export function receberPedido(dado) {
  if (!dado || typeof dado !== 'object' || typeof dado.id !== 'string') return;
  const s = mostrado;
  // The core sends the waiting requests again when the page loads again; one card per request.
  if (s.pedidos.some((p) => p.id === dado.id)) return;
  const pedido = { ...dado, sessao: String(dado.sessao ?? ''), chegou: agora() };
  s.pedidos.push(pedido);
  const c = sessaoDe(s, pedido);
  c.estado = 'esperando';
  c.acao = 'pedindo permissão';
  renderizar();
  chamar();
}

export function fimDoPedido(dado) {
  const s = mostrado;
  const antes = s.pedidos.length;
  const fim = s.pedidos.find((p) => p.id === dado?.id);
  s.pedidos = s.pedidos.filter((p) => p.id !== dado?.id);
  if (fim && dado?.motivo === 'cancelado') pedidoCancelado(s, fim);
  else if (fim && dado?.motivo === 'terminal' && dado.esgotado === true) pedidoNoTerminal(s, fim);
  if (s.pedidos.length !== antes) renderizar();
}

// Claude Code closes a request it no longer waits for (Esc in the terminal) and sends no Stop
// after it: the conversation stops asking and waits for the user, unless another request of it
// is still queued.
function pedidoCancelado(s, p) {
  const c = s.sessoes.get(p.sessao);
  if (!c || c.estado !== 'esperando' || s.pedidos.some((q) => q.sessao === c.id)) return;
  c.estado = 'parado';
  c.acao = 'esperando você';
  c.ts = agora();
}

// The bridge's time limit handed the request to the terminal, whose own dialog still waits: the
// conversation says where to answer it.
function pedidoNoTerminal(s, p) {
  const c = s.sessoes.get(p.sessao);
  if (!c || c.estado !== 'esperando' || s.pedidos.some((q) => q.sessao === c.id)) return;
  c.acao = 'pedindo permissão no terminal';
  c.ts = agora();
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
  const c = s.sessoes.get(p.sessao);
  if (c) {
    const feito = efeito.decidir.acao;
    if (feito === 'negar' || feito === 'responder' || feito === 'plano-continuar') {
      c.estado = 'pensando';
      c.acao = 'pensando';
    } else if (feito === 'terminal') {
      c.estado = 'esperando';
      c.acao = 'pedindo permissão no terminal';
    } else {
      c.estado = 'trabalhando';
      c.acao = fraseDeAcao(p.ferramenta, p.entrada);
    }
    c.ts = agora();
  }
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
