// The relay to the widget window: the live state (never a demo scene) as three events. The cover
// and the lyrics are large and change rarely, so they cross apart and only when replaced; the
// view crosses only when its text changed.
import { emitirPara } from '../comum/transporte.js';
import { GUARDA_MS } from '../comum/cartao.js';
import { sessoesOrdenadas } from './estado.js';

// `cartao`: the card last sent (its request id, what it shows, when it crossed).
const relay = { aberto: false, vista: null, capa: null, letra: null, cartao: null };

export function widgetAberto() {
  return relay.aberto;
}

// The `widget` event and the `widget` fact of `pronta`: a reopened window must get the view
// again, so the last text is forgotten.
export function definirWidgetAberto(aberto) {
  relay.aberto = !!aberto;
  relay.vista = null;
  relay.cartao = null;
}

export function vistaDe(s) {
  return {
    claude: s.claude ?? null,
    sessoes: sessoesOrdenadas(s),
    pedidos: s.pedidos,
    midia: s.midia ? { ...s.midia, capa: null } : null,
    foco: s.foco ?? null,
    agua: s.agua,
    buscandoLetra: !!s.letraBuscando,
  };
}

export function retransmitir(s, forcar = false) {
  if (!relay.aberto) return;
  const texto = JSON.stringify(vistaDe(s));
  if (forcar || texto !== relay.vista) {
    const novo = forcar || relay.vista === null;
    relay.vista = texto;
    lembrarCartao(s, novo);
    emitirPara('widget', 'vista', JSON.parse(texto));
  }
  const capa = s.midia?.capa ?? null;
  if (forcar || capa !== relay.capa) {
    relay.capa = capa;
    emitirPara('widget', 'vista-capa', capa);
  }
  if (forcar || s.letra !== relay.letra) {
    relay.letra = s.letra;
    emitirPara('widget', 'vista-letra', s.letra ?? null);
  }
}

// The widget page asks for everything once its listeners are in place.
export function aoWidgetPronto(s) {
  relay.aberto = true;
  retransmitir(s, true);
}

// The widget draws the card anew when it (re)opens or when what the card shows changes; that is
// when its guard starts over, so that is what the island remembers.
function lembrarCartao(s, novo) {
  const p = s.pedidos[0];
  if (!p) {
    relay.cartao = null;
    return;
  }
  // The user's own picks on a question card are not a change of what it shows.
  const mostra = JSON.stringify([{ ...p, marcas: undefined }, s.pedidos.length]);
  if (novo || relay.cartao?.mostra !== mostra) relay.cartao = { id: p.id, mostra, desde: Date.now() };
}

// A decision from the widget counts only for the card the island last sent it, and not within
// that card's guard time counted from when it was sent. The widget guards its own buttons; this
// holds even if a widget page did not (its guard starts only once it has painted the card, later
// than this, so an honest click is never refused here).
export function aceitaDecisaoDoWidget(id) {
  const c = relay.cartao;
  return !!c && c.id === id && Date.now() - c.desde >= GUARDA_MS;
}
