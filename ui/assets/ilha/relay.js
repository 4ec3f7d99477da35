// The relay to the widget window: the live state (never a demo scene) as three events. The cover
// and the lyrics are large and change rarely, so they cross apart and only when replaced; the
// view crosses only when its text changed.
import { emitirPara } from '../comum/transporte.js';
import { sessoesOrdenadas } from './estado.js';

const relay = { aberto: false, vista: null, capa: null, letra: null };

export function widgetAberto() {
  return relay.aberto;
}

// The `widget` event and the `widget` fact of `pronta`: a reopened window must get the view
// again, so the last text is forgotten.
export function definirWidgetAberto(aberto) {
  relay.aberto = !!aberto;
  relay.vista = null;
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
    relay.vista = texto;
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
