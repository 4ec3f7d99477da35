// The island's state record. Native events write the live state (`vivo`); rendering, the timers
// and the actions read and write the shown state (`mostrado`). They are the same record until
// something (a demo run) shows a record of its own: that swap belongs here.
import { carregarAgua } from './guardado.js';

export const agora = () => Date.now();

function novoEstado() {
  const agua = carregarAgua();
  return {
    claude: null,
    sessoes: new Map(),
    pedidos: [],
    midia: null,
    letra: null,
    letraDe: '',
    letraBuscando: false,
    foco: null,
    agua,
    aguaProximo: agora() + agua.intervalo * 60000,
    avisos: [],
    painel: false,
    fixo: false,
    soltando: 0,
  };
}

export const vivo = novoEstado();
export let mostrado = vivo;

// Only the demo run shows a record of its own; giving it back the live one ends that.
export function mostrar(s) {
  mostrado = s;
}

export function sessoesOrdenadas(s) {
  return [...s.sessoes.values()].sort((a, b) => b.ts - a.ts);
}
