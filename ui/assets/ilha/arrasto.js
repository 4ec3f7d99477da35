// Image files dragged over the island: the drop target while they hover, and the hand-off of the
// dropped ones to the conversion.
import { mostrado } from './estado.js';
import { renderizar } from './render.js';

// Filled in by the conversion itself.
export let converterArquivos = () => {};
export function definirConversao(fn) {
  converterArquivos = fn;
}

const EXTENSOES = new Set(['png', 'jpg', 'jpeg', 'jfif', 'bmp', 'avif']);

export function convertivel(caminho) {
  const texto = String(caminho ?? '');
  const ponto = texto.lastIndexOf('.');
  return ponto >= 0 && EXTENSOES.has(texto.slice(ponto + 1).toLowerCase());
}

const textos = (lista) => (Array.isArray(lista) ? lista.filter((c) => typeof c === 'string') : []);
const caminhosDe = (dado) => textos(dado?.caminhos);
// Names that are not valid UTF-8, as the core shows them: for a notice, never a path to use.
const ilegiveisDe = (dado) => textos(dado?.ilegiveis);

export function aoEntrarArrasto(dado) {
  mostrado.soltando = [...caminhosDe(dado), ...ilegiveisDe(dado)].filter(convertivel).length;
  renderizar();
}

export function aoSairArrasto() {
  mostrado.soltando = 0;
  renderizar();
}

export function aoSoltar(dado) {
  mostrado.soltando = 0;
  renderizar();
  converterArquivos(caminhosDe(dado), ilegiveisDe(dado));
}
