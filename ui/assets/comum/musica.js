// The player as both pages draw it: cover, title, artist and app, the three controls, and the
// progress bar when the length is known. The live fields (`pos`, `trilho`) are filled in place.
import { escapar, formatarTempo } from './formatos.js';
import { iconeAnterior, iconePausar, iconeProxima, iconeTocar } from './icones-svg.js';

// A lyric line can be longer than the few rows its box has: the box scrolls by itself to the row
// of the word being sung (back to the top for a new line). Layout is read only when the box
// overflows, at most once per word.
export function acompanharLetra(agora) {
  if (!agora) return;
  if (agora.scrollHeight <= agora.clientHeight) {
    if (agora.scrollTop) agora.scrollTop = 0;
    return;
  }
  const palavra = agora.querySelector('.atual') ?? agora.firstElementChild;
  const topo = palavra ? palavra.offsetTop : 0;
  if (topo < agora.scrollTop || topo + (palavra?.offsetHeight ?? 0) > agora.scrollTop + agora.clientHeight) {
    agora.scrollTop = topo;
  }
}

// `capa` is a cover already checked and escaped for markup, or '' for none.
export function htmlDoTocador(m, capa) {
  let html = '<div class="musica">';
  html += capa ? `<img class="capa" src="${capa}" alt="">` : '<div class="capa"></div>';
  const artista = [m.artista, m.app].filter((x) => x).map(escapar).join(' · ');
  html += `<div class="faixa"><div class="faixa-titulo">${escapar(m.titulo)}</div><div class="faixa-artista">${artista}</div></div>`;
  html += '<div class="controles">';
  html += `<button class="icone" data-acao="midia-anterior" aria-label="Anterior">${iconeAnterior}</button>`;
  html += m.tocando
    ? `<button class="icone" data-acao="midia-tocar" aria-label="Pausar">${iconePausar}</button>`
    : `<button class="icone" data-acao="midia-tocar" aria-label="Tocar">${iconeTocar}</button>`;
  html += `<button class="icone" data-acao="midia-proxima" aria-label="Próxima">${iconeProxima}</button>`;
  html += '</div></div>';
  if (Number(m.duracao_ms) > 0) {
    html += `<div class="progresso"><span class="mono" data-vivo="pos"></span><span class="trilho"><i data-vivo="trilho"></i></span><span class="mono">${formatarTempo(m.duracao_ms)}</span></div>`;
  }
  return html;
}
