// Numbers, times and words as the pages show them, and escaping of outside text for markup.

const doisDigitos = (n) => String(n).padStart(2, '0');

export function formatarTempo(ms) {
  const s = Math.max(0, Math.floor(Number(ms) / 1000) || 0);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const seg = doisDigitos(s % 60);
  return h > 0 ? `${h}:${doisDigitos(m)}:${seg}` : `${m}:${seg}`;
}

export function formatarTamanho(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1048576) return `${(b / 1024 / 1024).toFixed(1).replace('.', ',')} MB`;
  return `${Math.max(1, Math.round(b / 1024))} KB`;
}

export function tempoRelativo(quando, agora = Date.now()) {
  const s = Math.round((agora - quando) / 1000);
  if (!(s >= 60)) return 'agora';
  const m = Math.round(s / 60);
  if (m < 60) return `há ${m} min`;
  return `há ${Math.round(m / 60)} h`;
}

export function plural(n, singular, varios) {
  return `${n} ${n === 1 ? singular : varios}`;
}

const ENTIDADES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapar(texto) {
  return String(texto ?? '').replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// Characters that change how the text around them reads without being seen themselves: direction
// controls, zero-width characters, other control characters, the Unicode line and paragraph
// separators. Line feeds and tabs are the text's own layout and stay. A run of them is one match.
const INVISIVEL = '(?:(?![\\n\\t])[\\p{Cc}\\p{Cf}\\u2028\\u2029])+';
const SO_INVISIVEIS = new RegExp(INVISIVEL, 'gu');
// With runs of three or more spaces or tabs, which can push the end of a command out of sight.
const COM_ESPACOS = new RegExp(`${INVISIVEL}|[ \\t]{3,}`, 'gu');

function escapeDe(cp) {
  const hex = cp.toString(16).toUpperCase();
  return cp > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`;
}

// What a run of hidden characters reads as: each repeated character written once with its count.
function textoDaMarca(trecho) {
  if (/^[ \t]/.test(trecho)) {
    // Words, not control pictures: the pages' fonts have no glyph for those.
    return trecho.match(/ +|\t+/g).map((g) => (g[0] === ' ' ? plural(g.length, 'espaço', 'espaços') : plural(g.length, 'tab', 'tabs'))).join(' + ');
  }
  const partes = [];
  let anterior = -1;
  let vezes = 0;
  const fechar = () => {
    if (vezes) partes.push(vezes > 1 ? `${escapeDe(anterior)}×${vezes}` : escapeDe(anterior));
  };
  for (const c of trecho) {
    const cp = c.codePointAt(0);
    if (cp === anterior) vezes++;
    else {
      fechar();
      anterior = cp;
      vezes = 1;
    }
  }
  fechar();
  return partes.join('');
}

// A marker is an element, and a page lays out thousands of small elements far slower than as
// many letters (8,000 took seconds): past this many in one text, the rest of it is one marker,
// its hidden characters written as escapes among its letters.
const MAX_MARCAS = 64;

// Outside text (anything that came in a hook body) as markup: escaped, every invisible or
// direction-changing character shown as a visible escape in a style of its own, and the whole
// isolated so that its direction cannot spill onto the text around it. `espacos`: runs of three
// or more spaces or tabs are shown as counts too ("700 espaços").
export function textoDeFora(texto, { espacos = false } = {}) {
  const s = String(texto ?? '');
  const padrao = espacos ? COM_ESPACOS : SO_INVISIVEIS;
  let html = '';
  let fim = 0;
  let marcas = 0;
  let resto = null;  // the text past the last marker of its own, as one marker
  for (const m of s.matchAll(padrao)) {
    const antes = escapar(s.slice(fim, m.index));
    const marca = escapar(textoDaMarca(m[0]));
    if (marcas++ < MAX_MARCAS) html += `${antes}<span class="esc">${marca}</span>`;
    else if (resto === null) {
      html += antes;
      resto = marca;
    } else resto += antes + marca;
    fim = m.index + m[0].length;
  }
  const depois = escapar(s.slice(fim));
  return resto === null ? `<bdi>${html}${depois}</bdi>` : `<bdi>${html}<span class="esc">${resto}${depois}</span></bdi>`;
}

// The current media position, moved on by the time since the player last reported it.
export function posicaoAtual(midia, agora = Date.now()) {
  if (!midia) return 0;
  const decorrido = midia.tocando ? agora - (Number(midia.atualizado_ms) || 0) : 0;
  let pos = (Number(midia.posicao_ms) || 0) + Math.max(0, decorrido);
  const duracao = Number(midia.duracao_ms) || 0;
  if (duracao > 0) pos = Math.min(pos, duracao);
  return pos;
}
