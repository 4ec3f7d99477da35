// Markup pieces shared by the island's display modes.
import { escapar, textoDeFora } from '../comum/formatos.js';
import { nomeDaPasta } from '../comum/textos.js';

export { botao } from '../comum/botao.js';

// Covers come from the core as data: URLs; anything else is not shown.
export function capaSegura(capa) {
  return typeof capa === 'string' && /^data:image\/[a-z0-9.+-]+[;,]/i.test(capa) ? escapar(capa) : '';
}

export const tocandoComTitulo = (s) => !!(s.midia && s.midia.tocando && s.midia.titulo);
export const barras = '<span class="barras tocando"><i></i><i></i><i></i></span>';

export function rotuloDe(sessao, acao) {
  return `<span class="rotulo">${textoDeFora(nomeDaPasta(sessao.pasta))} <em>· ${textoDeFora(acao)}</em></span>`;
}
