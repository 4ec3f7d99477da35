// The permission card: what it shows is what a click approves. Every outside text is escaped
// with its hidden characters made visible, the command is shown whole, the card carries the id of
// the request it belongs to, and its buttons wait a moment after it appears. The island and the
// widget window both draw it from here, so a request reads and guards the same on either.
import { escapar, plural, textoDeFora } from './formatos.js';
import { contarSempre, descreverFerramenta, linhasDoSempre, pastaDoCartao } from './textos.js';
import { botao } from './botao.js';
import { mioloProprio } from './escolhas.js';

const agora = () => Date.now();

// After a card appears or changes, its buttons ignore clicks and keys for this long: a click
// aimed at the card that just left must not land on the one that took its place.
export const GUARDA_MS = 700;
// Longest detail laid out whole; the bridge already cuts what it forwards well below this.
const LIMITE_DO_DETALHE = 100000;

// The names the cut note gives the input fields it knows; any other is "entrada".
const NOME_DO_CORTE = {
  command: 'comando cortado',
  description: 'descrição cortada',
  content: 'conteúdo cortado',
  old_string: 'edição cortada',
  new_string: 'edição cortada',
  edits: 'edição cortada',
  new_source: 'edição cortada',
  file_path: 'caminho cortado',
  notebook_path: 'caminho cortado',
  path: 'caminho cortado',
  prompt: 'instrução cortada',
  url: 'endereço cortado',
  query: 'pesquisa cortada',
};

// What of the input the card cannot show, as the note says it ("comando cortado: 2.097.152
// caracteres; descrição cortada"), or null when it has all of it. Any cut in the input counts: the
// card shows every field that a click approves, and the core refuses an approval of a cut input.
// Each field cut is named, with its length before the cut when it was a text.
function corteDo(p, d) {
  const cortes = p.cortes && typeof p.cortes === 'object' ? p.cortes : {};
  const quantos = (n) => `${n.toLocaleString('pt-BR')} caracteres`;
  const partes = new Map();
  for (const k of Object.keys(cortes)) {
    if (k !== '/entrada' && !k.startsWith('/entrada/')) continue;
    const pedacos = k.split('/');
    const campo = (pedacos[2] ?? '').replace(/~1/g, '/').replace(/~0/g, '~');
    const rotulo = NOME_DO_CORTE[campo] ?? 'entrada cortada';
    const texto = pedacos.length === 3 && typeof p.entrada?.[campo] === 'string';
    const n = texto ? Number(cortes[k]) || 0 : 0;
    if (!partes.has(rotulo) || n) partes.set(rotulo, n);
  }
  if (!partes.size && d.detalhe.length > LIMITE_DO_DETALHE) {
    const comando = p.ferramenta === 'Bash' || p.ferramenta === 'PowerShell';
    partes.set(comando ? 'comando cortado' : 'entrada cortada', [...d.detalhe].length);
  }
  if (!partes.size) return null;
  return [...partes].map(([rotulo, n]) => (n ? `${rotulo}: ${quantos(n)}` : rotulo)).join('; ');
}

const CLASSE_DA_LINHA = { '-': 'del', '+': 'add', '@': 'cab', '': 'txt', j: 'json' };
// Indentation this deep is the text's own layout; a longer run is shown as a count, since it
// could push the rest of the line out of sight.
const RECUO_VISIVEL = /^[ \t]{0,32}/;

function linhaHtml(l) {
  const classe = CLASSE_DA_LINHA[l.tipo] ?? 'txt';
  const sinal = l.tipo === '-' || l.tipo === '+' ? `<span class="sinal">${l.tipo}</span>` : '';
  let recuo = '';
  let resto = String(l.texto ?? '');
  if (l.tipo === 'j') recuo = ' '.repeat(Math.min(Number(l.recuo) || 0, 64));
  else if (l.tipo !== '@') {
    recuo = RECUO_VISIVEL.exec(resto)[0];
    resto = resto.slice(recuo.length);
  }
  return `<span class="l ${classe}">${sinal}${recuo}${textoDeFora(resto, { espacos: true })}</span>`;
}

function caixaDoDetalhe(p, d) {
  if (d.linhas) {
    // Past the longest detail laid out, the rest is not drawn and the card says it is cut.
    let total = 0;
    const ate = d.linhas.findIndex((l) => (total += String(l.texto ?? '').length + 1) > LIMITE_DO_DETALHE);
    const dentro = (ate >= 0 ? d.linhas.slice(0, ate) : d.linhas).map(linhaHtml).join('');
    if (!dentro) return '';
    return `<div class="comando"><pre class="term linhas">${dentro}</pre><div class="mais" hidden></div></div>`;
  }
  if (!d.detalhe) return '';
  const cifrao = p.ferramenta === 'Bash' || p.ferramenta === 'PowerShell' ? '<span class="cifrao">$</span>' : '';
  const detalhe = d.detalhe.length > LIMITE_DO_DETALHE ? d.detalhe.slice(0, LIMITE_DO_DETALHE) : d.detalhe;
  return `<div class="comando"><pre class="term">${cifrao}<span class="cmd">${textoDeFora(detalhe, { espacos: true })}</span></pre><div class="mais" hidden></div></div>`;
}

export function cartaoDoPedido(s) {
  const p = s.pedidos[0];
  const d = descreverFerramenta(p.ferramenta, p.entrada, { existe: typeof p.existe === 'boolean' ? p.existe : null });
  const corte = corteDo(p, d);
  // What the card cannot show as it would be approved, it cannot approve.
  const impede = corte ? null : d.bloqueio;
  const outros = s.pedidos.length - 1;
  let html = `<div class="cartao" data-pedido="${escapar(p.id)}">`;
  html += `<div class="topo"><span class="ponto espera"></span><span class="sup">Claude Code · <b>${textoDeFora(pastaDoCartao(p.pasta, p.casa))}</b></span>`;
  if (outros > 0) html += `<span class="fila">+${outros}</span>`;
  // Questions and plans are answered with what the user picks, on cards of their own.
  const proprio = mioloProprio(p);
  if (proprio !== null) return `${html}</div>${proprio}<div class="prazo"><i></i></div></div>`;
  html += `</div><div class="titulo">${textoDeFora(d.titulo)}</div>`;
  if (d.caminho) html += `<div class="caminho">${textoDeFora(d.caminho, { espacos: true })}</div>`;
  if (d.aviso) html += `<div class="perigo">${textoDeFora(d.aviso)}</div>`;
  html += caixaDoDetalhe(p, d);
  if (d.bandeiras?.length) html += `<div class="bandeiras">${d.bandeiras.map((b) => `<span>${textoDeFora(b)}</span>`).join('')}</div>`;
  if (corte) {
    html += `<div class="cortado">${escapar(corte)}</div>`;
  } else if (impede) {
    html += `<div class="cortado">${textoDeFora(`Não dá para mostrar: ${impede}`)}</div>`;
  }
  if (d.nota) html += `<div class="nota">${textoDeFora(d.nota)}</div>`;
  const aprova = !corte && !impede;
  if (aprova) html += linhaDoSempre(p);
  html += '<div class="botoes">';
  html += botao({ acao: 'terminal', rotulo: 'No terminal' });
  html += '<span class="vao"></span>';
  html += botao({ acao: 'negar', rotulo: 'Negar' });
  if (!aprova) {
    // What was not shown cannot be approved here.
    html += '<span class="dica">Para permitir, responda no terminal</span>';
  } else {
    if (podeSempre(p)) html += botao({ acao: 'sempre', rotulo: 'Sempre' });
    html += botao({ acao: 'permitir', rotulo: 'Permitir', acento: true });
  }
  // The bar's length is written by the animation tick (inline styles are not allowed in markup).
  html += '</div><div class="prazo"><i></i></div></div>';
  return html;
}

// "Sempre" only with suggestions the card can name, sent whole.
function podeSempre(p) {
  return p.pode_sempre === true && contarSempre(p.sugestoes) > 0;
}

// Share of the request's time limit still left, for the bar under the card.
export function fracaoDoPrazo(p, t = agora()) {
  const total = (Number(p.limite_seg) || 0) * 1000;
  if (total <= 0) return 0;
  return Math.max(0, total - (t - p.chegou)) / total;
}

// What "Sempre" will apply, said whole before the click, one grant a line: it may reach beyond
// this one request. Nothing of it scrolls or is clamped; a card that cannot show it all offers no
// "Sempre" (`prepararCartao`).
function linhaDoSempre(p) {
  if (!podeSempre(p)) return '';
  const linhas = linhasDoSempre(p.sugestoes);
  if (!linhas.length) return '';
  return `<div class="sempre"><div class="oque-sempre"><div class="quem">Sempre:</div>${linhas.map((l) => `<div class="concede">${textoDeFora(l)}</div>`).join('')}</div></div>`;
}

// Called each time a card's markup has been (re)written into `el`: fits "Sempre" in `altura`
// (the room the card has; none where the page scrolls), arms the guard and the "+N linhas" marker
// of a command taller than its box. `aoVer(id)` runs when the guard is over: the core takes a
// decision only for a card reported on screen that way.
export function prepararCartao(el, aoVer, altura = Infinity) {
  const cartao = el.querySelector('[data-pedido]');
  if (!cartao) {
    guardaCumprida = null;  // a card that comes back after something else is guarded again
    return;
  }
  caberOSempre(cartao, altura);
  armarGuarda(cartao, aoVer);
  for (const caixa of cartao.querySelectorAll('pre.term')) {
    const mais = caixa.nextElementSibling;
    if (mais?.classList.contains('mais')) marcarResto(caixa, mais);
  }
}

// The shortest the command box gets to make room for the grants of "Sempre".
const CAIXA_MINIMA = 64;

// Every grant of "Sempre" is on screen with its button, or neither is: the command box (which
// scrolls) gives up room first; when the grants still do not fit, the card offers no "Sempre".
function caberOSempre(cartao, altura) {
  const sempre = cartao.querySelector('.sempre');
  if (!sempre || !Number.isFinite(altura)) return;
  const excesso = () => cartao.getBoundingClientRect().height - altura;
  const caixa = cartao.querySelector('pre.term');
  if (excesso() > 0 && caixa) caixa.style.maxHeight = `${Math.max(CAIXA_MINIMA, caixa.getBoundingClientRect().height - excesso())}px`;
  if (excesso() <= 0) return;
  sempre.remove();
  cartao.querySelector('[data-acao=sempre]')?.remove();
  const nota = document.createElement('div');
  nota.className = 'cortado';
  nota.textContent = 'O que “Sempre” concede não cabe no cartão: para conceder, responda no terminal.';
  cartao.querySelector('.botoes')?.before(nota);
}

// The "+N linhas" marker under a box taller than it shows.
function marcarResto(pre, mais) {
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

// The card whose guard ran out (and which was reported on screen), when only the user's own
// picks can change it (`data-marcas`): drawn again for a pick, it is not guarded again, so
// "Responder" takes the click after a pick.
let guardaCumprida = null;

function armarGuarda(cartao, aoVer) {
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
      if (aoVer && !cartao.closest('.saindo')) aoVer(cartao.getAttribute('data-pedido'));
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
