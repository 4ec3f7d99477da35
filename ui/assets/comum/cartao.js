// The permission card: what it shows is what a click approves. Every outside text is escaped
// with its hidden characters made visible, the command is shown whole, the card carries the id of
// the request it belongs to, and its buttons wait a moment after it appears. The island and the
// widget window both draw it from here, so a request reads and guards the same on either.
import { escapar, plural, textoDeFora } from './formatos.js';
import { camposDoDetalhe, descreverFerramenta, descreverSempre, nomeDaPasta } from './textos.js';
import { botao } from './botao.js';
import { mioloProprio } from './escolhas.js';

const agora = () => Date.now();

// After a card appears or changes, its buttons ignore clicks and keys for this long: a click
// aimed at the card that just left must not land on the one that took its place.
export const GUARDA_MS = 700;
// Longest detail laid out whole; the bridge already cuts what it forwards well below this.
const LIMITE_DO_DETALHE = 100000;

// How much of the detail the card cannot show: null when it has all of it, else
// {rotulo, caracteres} (caracteres null when the count is not known).
function corteDo(p, d) {
  const comando = p.ferramenta === 'Bash' || p.ferramenta === 'PowerShell';
  const rotulo = comando ? 'comando cortado' : 'entrada cortada';
  const cortes = p.cortes && typeof p.cortes === 'object' ? p.cortes : {};
  const campos = camposDoDetalhe(p.ferramenta);
  if (campos) {
    for (const c of campos) {
      const n = cortes[`/entrada/${c.replace(/~/g, '~0').replace(/\//g, '~1')}`];
      if (n !== undefined) return { rotulo, caracteres: Number(n) || null };
    }
  } else if (Object.keys(cortes).some((k) => k === '/entrada' || k.startsWith('/entrada/'))) {
    return { rotulo, caracteres: null };
  }
  if (d.detalhe.length > LIMITE_DO_DETALHE) return { rotulo, caracteres: [...d.detalhe].length };
  return null;
}

export function cartaoDoPedido(s) {
  const p = s.pedidos[0];
  const d = descreverFerramenta(p.ferramenta, p.entrada);
  const corte = corteDo(p, d);
  const outros = s.pedidos.length - 1;
  let html = `<div class="cartao" data-pedido="${escapar(p.id)}">`;
  html += `<div class="topo"><span class="ponto espera"></span><span class="sup">Claude Code · <b>${textoDeFora(nomeDaPasta(p.pasta))}</b></span>`;
  if (outros > 0) html += `<span class="fila">+${outros}</span>`;
  // Questions and plans are answered with what the user picks, on cards of their own.
  const proprio = mioloProprio(p);
  if (proprio !== null) return `${html}</div>${proprio}<div class="prazo"><i></i></div></div>`;
  html += `</div><div class="titulo">${textoDeFora(d.titulo)}</div>`;
  if (d.detalhe) {
    const cifrao = p.ferramenta === 'Bash' || p.ferramenta === 'PowerShell' ? '<span class="cifrao">$</span>' : '';
    const detalhe = d.detalhe.length > LIMITE_DO_DETALHE ? d.detalhe.slice(0, LIMITE_DO_DETALHE) : d.detalhe;
    html += `<div class="comando"><pre class="term">${cifrao}<span class="cmd">${textoDeFora(detalhe, { espacos: true })}</span></pre><div class="mais" hidden></div></div>`;
  }
  if (corte) {
    const quanto = corte.caracteres ? `: ${corte.caracteres.toLocaleString('pt-BR')} caracteres` : '';
    html += `<div class="cortado">${corte.rotulo}${quanto}</div>`;
  }
  if (d.nota) html += `<div class="nota">${textoDeFora(d.nota)}</div>`;
  html += linhaDoSempre(p);
  html += '<div class="botoes">';
  html += botao({ acao: 'terminal', rotulo: 'No terminal' });
  html += '<span class="vao"></span>';
  html += botao({ acao: 'negar', rotulo: 'Negar' });
  if (corte) {
    // What was not shown cannot be approved here.
    html += '<span class="dica">Para permitir, responda no terminal</span>';
  } else {
    if (p.pode_sempre === true) html += botao({ acao: 'sempre', rotulo: 'Sempre' });
    html += botao({ acao: 'permitir', rotulo: 'Permitir', acento: true });
  }
  // The bar's length is written by the animation tick (inline styles are not allowed in markup).
  html += '</div><div class="prazo"><i></i></div></div>';
  return html;
}

// Share of the request's time limit still left, for the bar under the card.
export function fracaoDoPrazo(p, t = agora()) {
  const total = (Number(p.limite_seg) || 0) * 1000;
  if (total <= 0) return 0;
  return Math.max(0, total - (t - p.chegou)) / total;
}

// What "Sempre" will apply, said before the click: it may reach beyond this one command.
function linhaDoSempre(p) {
  if (p.pode_sempre !== true) return '';
  const texto = descreverSempre(p.sugestoes);
  return texto ? `<div class="oque-sempre">${textoDeFora(texto)}</div>` : '';
}

// Called each time a card's markup has been (re)written into `el`: arms the guard and the
// "+N linhas" marker of a command taller than its box.
export function prepararCartao(el) {
  const cartao = el.querySelector('[data-pedido]');
  if (!cartao) {
    guardaCumprida = null;  // a card that comes back after something else is guarded again
    return;
  }
  armarGuarda(cartao);
  const pre = cartao.querySelector('pre.term');
  const mais = cartao.querySelector('.mais');
  if (!pre || !mais) return;
  const atualizar = () => {
    const resto = pre.scrollHeight - pre.clientHeight - pre.scrollTop;
    const linha = parseFloat(getComputedStyle(pre).lineHeight) || 18;
    const n = resto > 1 ? Math.ceil(resto / linha) : 0;
    mais.hidden = n === 0;
    pre.classList.toggle('corre', n > 0);
    if (n > 0) mais.textContent = `+${plural(n, 'linha', 'linhas')}`;
  };
  pre.addEventListener('scroll', atualizar, { passive: true });
  atualizar();
}

// The card whose guard ran out, when only the user's own picks can change it (`data-marcas`):
// drawn again for a pick, it is not guarded again, so "Responder" takes the click after a pick.
let guardaCumprida = null;

function armarGuarda(cartao) {
  const chave = cartao.querySelector('[data-marcas]') ? `${cartao.dataset.pedido}\n${cartao.querySelector('.fila')?.textContent ?? ''}` : null;
  if (chave !== null && chave === guardaCumprida) return;
  guardaCumprida = null;
  // Off at once; the time counts from the frame the card is first painted, not from when its
  // markup was written, so a busy page cannot eat into it.
  const marca = String(Math.random());
  cartao.dataset.guarda = marca;
  cartao.classList.add('guarda');
  for (const b of cartao.querySelectorAll('button')) b.setAttribute('aria-disabled', 'true');
  requestAnimationFrame(() => {
    if (cartao.dataset.guarda !== marca) return;
    cartao.dataset.ate = String(agora() + GUARDA_MS);
    setTimeout(() => {
      if (cartao.dataset.guarda !== marca) return;
      cartao.classList.remove('guarda');
      for (const b of cartao.querySelectorAll('button')) b.removeAttribute('aria-disabled');
      guardaCumprida = chave;
    }, GUARDA_MS);
  });
}

// Whether a click (or key) on this card's buttons counts: not while the card is leaving, nor
// during its guard time.
export function cartaoAceitaClique(cartao) {
  if (cartao.closest('.saindo')) return false;
  return !cartao.classList.contains('guarda') && agora() >= (Number(cartao.dataset.ate) || 0);
}
