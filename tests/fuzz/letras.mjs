// Fuzzer for the page helpers that read outside text: the LRC reader, the title cleaner, the
// lyrics-search candidates and the folder name of a hook's path.
//
// Each round builds inputs from pieces that steer those readers (brackets, tags, dashes, runs of
// spaces, the words the title cleaner looks for) and checks two things:
// - on short inputs, the one-pass readers give what the plain patterns below give (they are
//   the readable statement of the rules, and fine on short text);
// - on long runs of one piece, each reader stays within a bound that a reader costing the
//   square of its input would miss by orders of magnitude.
//
// Usage: node tests/fuzz/letras.mjs [seconds, default 5] [seed]
import { candidatosDeBusca, lerLrc, limparTitulo, LIMITE_DA_LINHA } from '../../ui/assets/comum/letras.js';
import { nomeDaPasta } from '../../ui/assets/comum/textos.js';

const segundos = Number(process.argv[2] ?? 5);
let semente = Number(process.argv[3] ?? Date.now() % 2147483647) || 1;

// Park-Miller: a run is repeated from the seed it prints.
function aleatorio(n) {
  semente = (semente * 48271) % 2147483647;
  return semente % n;
}

// --- the rules as plain patterns ---------------------------------------------------------------

const ENFEITE = /\s*[([](?:official|oficial|clipe|video|vídeo|audio|áudio|lyrics|lyric|letra|visualizer|ao vivo|live|hd|4k|remaster)[^)\]]*[)\]]/giu;
const VERSAO = /(?:remaster|live|ao vivo|version|versão|mix|edit|acoustic|acústico)/iu;

function limparTituloRef(titulo) {
  let t = String(titulo ?? '').replace(ENFEITE, '');
  const m = /\s+[-–—]\s+([^-–—]*)$/u.exec(t);
  if (m && VERSAO.test(m[1])) t = t.slice(0, m.index);
  return t.trim();
}

function candidatosRef(titulo, artista) {
  const t = String(titulo ?? '');
  const a = String(artista ?? '')
    .replace(/\s*-\s*topic$/i, '')
    .replace(/\s*vevo$/i, '')
    .trim();
  const lista = [];
  const limpo = limparTituloRef(t);
  if (limpo && a) lista.push([limpo, a]);
  const m = /^(.+?)\s+[-–—]\s+(.+)$/s.exec(t);
  if (m) {
    const par = [limparTituloRef(m[2]), m[1].trim()];
    if (par[0] && !lista.some(([x, y]) => x === par[0] && y === par[1])) {
      const de = a.toLowerCase();
      const parte = m[1].toLowerCase();
      if (de && (de.includes(parte) || parte.includes(de))) lista.unshift(par);
      else lista.push(par);
    }
  }
  return lista;
}

// The reader's text of each line, without word times (checked against the tags on their own).
function textosRef(texto) {
  const linhas = [];
  for (const linha of String(texto).split(/\r?\n/)) {
    const tags = [...linha.matchAll(/\[(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?\]/g)];
    const frase = linha
      .replace(/\[[^\]]*\]/g, '')
      .replace(/<(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?>/g, '')
      .replace(/\s+/g, ' ')
      .trim();
    for (let i = 0; i < tags.length; i++) linhas.push(frase);
  }
  return linhas.sort();
}

function nomeDaPastaRef(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = texto.replace(/[/\\]+$/, '').split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto || 'Claude Code';
}

// --- inputs ------------------------------------------------------------------------------------

const PECAS = [
  '[', ']', '(', ')', '<', '>', ' ', '  ', '\t', '\u00a0', '\u2003', '\n', '\r\n', '-', '–', '—', ' - ',
  ':', '.', '/', '\\', 'a', 'É', 'x', '00:01', '1:2.345', '[00:02.00]', '<00:01.50>', '[ar:x]',
  'official', 'Live', 'AO VIVO', 'remaster', 'Remastered 2011', 'hd', 'version', 'Versão', 'Topic', 'VEVO',
];

function texto(maximo) {
  let t = '';
  for (let n = aleatorio(maximo + 1); n > 0; n--) t += PECAS[aleatorio(PECAS.length)];
  return t;
}

// --- the checks --------------------------------------------------------------------------------

function igual(nome, entrada, obtido, esperado) {
  const a = JSON.stringify(obtido);
  const b = JSON.stringify(esperado);
  if (a !== b) {
    console.error(`${nome} difere para ${JSON.stringify(entrada)}:\n  obtido   ${a}\n  esperado ${b}`);
    process.exit(1);
  }
}

function curto() {
  const t = texto(14);
  const a = texto(6);
  igual('limparTitulo', t, limparTitulo(t), limparTituloRef(t));
  igual('candidatosDeBusca', [t, a], candidatosDeBusca(t, a), candidatosRef(t, a));
  igual('nomeDaPasta', t, nomeDaPasta(t), nomeDaPastaRef(t));
  igual('lerLrc', t, lerLrc(t).map((l) => l.texto).sort(), textosRef(t));
}

// A reader that costs the square of 300 000 characters takes minutes; one pass, milliseconds.
const LONGO = 300000;
const LIMITE_MS = 3000;

function longo() {
  const antes = texto(3);
  const repetida = PECAS[aleatorio(PECAS.length)] + (aleatorio(2) ? PECAS[aleatorio(PECAS.length)] : '');
  const t = antes + repetida.repeat(Math.ceil(LONGO / repetida.length)) + texto(3);
  for (const [nome, f] of [
    ['limparTitulo', () => limparTitulo(t)],
    ['candidatosDeBusca', () => candidatosDeBusca(t, t)],
    ['nomeDaPasta', () => nomeDaPasta(t)],
    ['lerLrc', () => lerLrc(`[00:01.00]${t}`)],
  ]) {
    const inicio = performance.now();
    const r = f();
    const ms = performance.now() - inicio;
    if (ms > LIMITE_MS) {
      console.error(`${nome} levou ${Math.round(ms)} ms com ${JSON.stringify(antes)} + ${JSON.stringify(repetida)} × ${LONGO}`);
      process.exit(1);
    }
    if (nome === 'lerLrc' && r.some((l) => l.texto.length > LIMITE_DA_LINHA)) igual('lerLrc (corte)', repetida, r, 'linhas curtas');
  }
}

console.log(`semente ${semente}, ${segundos} s`);
const fim = Date.now() + segundos * 1000;
let rodadas = 0;
while (Date.now() < fim) {
  for (let i = 0; i < 200; i++) curto();
  longo();
  rodadas++;
}
console.log(`${rodadas * 200} entradas curtas e ${rodadas} longas, sem diferença`);
