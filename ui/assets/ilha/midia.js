// The media the system reports, and the lookup of its lyrics.
import { vivo } from './estado.js';
import { renderizar } from './render.js';
import { buscarLetra as buscarNoServico } from '../comum/letras.js';

// Tests and the demo may look lyrics up elsewhere.
let buscarLetra = buscarNoServico;
export function definirBuscaDeLetra(fn) {
  buscarLetra = fn ?? buscarNoServico;
}

export function receberMidia(dado) {
  const s = vivo;
  const anterior = s.midia;
  const nova = dado && typeof dado === 'object' && typeof dado.titulo === 'string' && dado.titulo ? { ...dado } : null;
  s.midia = nova;
  const chave = nova ? `${nova.artista ?? ''}\u0001${nova.titulo}` : '';
  if (chave !== s.letraDe) {
    s.letraDe = chave;
    s.letra = null;
    s.letraBuscando = !!nova;
    if (nova) {
      Promise.resolve()
        .then(() => buscarLetra(nova.titulo, nova.artista ?? '', nova.duracao_ms ?? 0))
        .catch(() => null)
        .then((letra) => {
          if (s.letraDe !== chave) return;
          s.letra = letra ?? null;
          s.letraBuscando = false;
          renderizar();
        });
    }
  }
  if (nova && !nova.capa && anterior?.capa && anterior.titulo === nova.titulo) nova.capa = anterior.capa;
  renderizar();
}
