// Island page: the entry. The modules beneath it hold the state (ilha/estado.js), the render cycle
// (ilha/render.js) and what each feature does; this file only wires the page's events and
// listeners to them and starts the page.
import { enviar, invocar, ouvir } from './comum/transporte.js';
import { embaralhar } from './comum/embaralhar.js';
import { vivo } from './ilha/estado.js';
import { lerLocal } from './ilha/guardado.js';
import { AVISO_BOAS_VINDAS } from './ilha/avisos.js';
import { ilha, registrar } from './ilha/pagina.js';
import { definirRetransmissao, mostrarAviso, renderizar } from './ilha/render.js';
import { aceitaDecisaoDoWidget, aoWidgetPronto, definirWidgetAberto, retransmitir } from './ilha/relay.js';
import {
  fimDoPedido,
  receberConversa,
  receberConversas,
  receberErroDaPonte,
  receberEstadoAgente,
  receberEstadoClaude,
  receberEventoClaude,
  receberPedido,
} from './ilha/conversas.js';
import { receberMidia } from './ilha/midia.js';
import { aoCursor, aoPainel } from './ilha/cursor.js';
import { aoEntrarArrasto, aoSairArrasto, aoSoltar, definirConversao } from './ilha/arrasto.js';
import { converterArquivos } from './ilha/webp.js';
import { DECISOES, despachar } from './ilha/acoes.js';
import { GUARDA_MS, cartaoAceitaClique } from './comum/cartao.js';
import { cliqueNoTour, iniciarTour, noEstadoVivo, pararTour, tourRodando } from './ilha/tour.js';

// --- clicks and hover on the island ------------------------------------------------------------

ilha.addEventListener('click', (e) => {
  const alvo = e.target instanceof Element ? e.target.closest('[data-acao]') : null;
  if (!alvo || !ilha.contains(alvo)) return;
  if (tourRodando()) {
    cliqueNoTour(alvo.getAttribute('data-acao'));
    return;
  }
  const acao = alvo.getAttribute('data-acao');
  // A decision names the card that was on screen when its button was pressed.
  const cartao = alvo.closest('[data-pedido]');
  if (cartao) {
    const id = cartao.getAttribute('data-pedido');
    if (!cartaoAceitaClique(cartao)) {
      registrar(`clique em ${acao} ignorado: o cartão do pedido ${id} acabou de mudar`);
      return;
    }
    despachar(acao, alvo.getAttribute('data-dado') ?? undefined, id);
    return;
  }
  despachar(acao, alvo.getAttribute('data-dado') ?? undefined);
});

ilha.addEventListener('mouseover', (e) => {
  const bt = e.target instanceof Element ? e.target.closest('button') : null;
  if (!bt || !ilha.contains(bt)) return;
  if (e.relatedTarget instanceof Node && bt.contains(e.relatedTarget)) return;
  const rotulo = bt.querySelector('[data-embaralha]');
  if (rotulo) embaralhar(rotulo);
});

// --- events from the core and from the widget window --------------------------------------------

definirConversao(converterArquivos);
// Handlers that only write the live state: during the demo the island keeps its scene.
const noVivo = (fn) => (dado) => noEstadoVivo(() => fn(dado));

ouvir('arrasto:entrou', (dado) => {
  pararTour('arrastou arquivo');
  aoEntrarArrasto(dado);
});
ouvir('arrasto:saiu', aoSairArrasto);
ouvir('arrasto:soltou', aoSoltar);
ouvir('cursor', aoCursor);
ouvir('painel', () => {
  pararTour('painel pela bandeja');
  aoPainel();
});
ouvir('midia', receberMidia);
ouvir('conversa', noVivo(receberConversa));
ouvir('conversas', noVivo(receberConversas));
ouvir('claude', noVivo(receberEventoClaude));
ouvir('permissao', (dado) => {
  pararTour('pedido de verdade');
  receberPedido(dado);
});
ouvir('permissao-fim', noVivo(fimDoPedido));
ouvir('claude-estado', noVivo(receberEstadoClaude));
ouvir('agente-estado', noVivo(receberEstadoAgente));
ouvir('ponte-erro', noVivo(receberErroDaPonte));
ouvir('demo', () => iniciarTour());
ouvir('widget', (aberto) => definirWidgetAberto(aberto === true));
ouvir('widget-pronto', () => aoWidgetPronto(vivo));
ouvir('acao', (dado) => {
  if (!dado || typeof dado.acao !== 'string') return;
  // The widget's card is on screen past its guard: reported for it only when it is the card the
  // relay last sent and the island's own count of its guard time is over too.
  if (dado.acao === 'visto') {
    if (aceitaDecisaoDoWidget(dado.id)) enviar('cartao_visto', { id: dado.id });
    return;
  }
  pararTour(`widget: ${dado.acao}`);
  if (DECISOES.has(dado.acao) && !aceitaDecisaoDoWidget(dado.id)) {
    registrar(`widget: ${dado.acao} ignorado: o pedido ${dado.id ?? '(sem id)'} não é o cartão que o widget mostra há ${GUARDA_MS} ms`);
    return;
  }
  despachar(dado.acao, dado.dado ?? undefined, dado.id ?? undefined);
});

definirRetransmissao((s) => retransmitir(s));

// --- start-up --------------------------------------------------------------------------------------

function boasVindas() {
  if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
  setTimeout(() => {
    if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
    // Into the live queue: a demo started meanwhile must not swallow it.
    noEstadoVivo(() => mostrarAviso(AVISO_BOAS_VINDAS));
  }, 900);
}

// A fault in the page would otherwise go unseen: send it to the activity log.
window.addEventListener('error', (e) => registrar(`erro: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => registrar(`erro: ${e.reason}`));

async function iniciar() {
  // The ready promise of the font set can resolve before a family is used: load both explicitly.
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]);
  const fatos = await invocar('pronta');
  vivo.claude = fatos?.claude ?? null;
  definirWidgetAberto(fatos?.widget === true);
  renderizar();
  boasVindas();
}

iniciar().catch((e) => registrar(`início: ${e}`));
