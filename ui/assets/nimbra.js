// Island page: the entry. The modules beneath it hold the state (ilha/estado.js), the render cycle
// (ilha/render.js) and what each feature does; this file only wires the page's events and
// listeners to them and starts the page.
import { invocar, ouvir } from './comum/transporte.js';
import { embaralhar } from './comum/embaralhar.js';
import { vivo } from './ilha/estado.js';
import { lerLocal } from './ilha/guardado.js';
import { AVISO_BOAS_VINDAS } from './ilha/avisos.js';
import { ilha, registrar } from './ilha/pagina.js';
import { mostrarAviso, renderizar } from './ilha/render.js';
import {
  fimDoPedido,
  receberErroDaPonte,
  receberEstadoClaude,
  receberEventoClaude,
  receberPedido,
} from './ilha/conversas.js';
import { receberMidia } from './ilha/midia.js';
import { aoCursor, aoPainel } from './ilha/cursor.js';
import { aoEntrarArrasto, aoSairArrasto, aoSoltar, definirConversao } from './ilha/arrasto.js';
import { converterArquivos } from './ilha/webp.js';
import { despachar } from './ilha/acoes.js';

// --- clicks and hover on the island ------------------------------------------------------------

ilha.addEventListener('click', (e) => {
  const alvo = e.target instanceof Element ? e.target.closest('[data-acao]') : null;
  if (!alvo || !ilha.contains(alvo)) return;
  despachar(alvo.getAttribute('data-acao'), alvo.getAttribute('data-dado') ?? undefined);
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
ouvir('arrasto:entrou', aoEntrarArrasto);
ouvir('arrasto:saiu', aoSairArrasto);
ouvir('arrasto:soltou', aoSoltar);
ouvir('cursor', aoCursor);
ouvir('painel', aoPainel);
ouvir('midia', receberMidia);
ouvir('claude', receberEventoClaude);
ouvir('permissao', receberPedido);
ouvir('permissao-fim', fimDoPedido);
ouvir('claude-estado', receberEstadoClaude);
ouvir('ponte-erro', receberErroDaPonte);
ouvir('acao', (dado) => {
  if (!dado || typeof dado.acao !== 'string') return;
  despachar(dado.acao, dado.dado ?? undefined, dado.id ?? undefined);
});

// --- start-up --------------------------------------------------------------------------------------

function boasVindas() {
  if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
  setTimeout(() => {
    if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
    mostrarAviso(AVISO_BOAS_VINDAS);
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
  renderizar();
  boasVindas();
}

iniciar().catch((e) => registrar(`início: ${e}`));
