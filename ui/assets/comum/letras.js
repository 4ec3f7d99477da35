// Time-synced lyrics: the lookup on the lyrics service (with its cache), the LRC reader, the
// estimate of word times for lines that carry none, and the display of the current line.

// The lyrics service. Tests point it at a local server with `definirEnderecoDasLetras`.
const ENDERECO_DAS_LETRAS = 'https://lrclib.net';
let endereco = ENDERECO_DAS_LETRAS;
export function definirEnderecoDasLetras(base) {
  endereco = base ?? ENDERECO_DAS_LETRAS;
}

// The sound reaches the ear a little after the position the player reports; the text leads it.
const ADIANTADO_MS = 150;

const TAG_LINHA = /\[(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?\]/g;
const TAG_PALAVRA = /<(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?>/g;
const TEM_TAG_DE_PALAVRA = /<\d{1,3}:\d{1,2}/;

function tempoDaTag(m) {
  const fracao = (m[3] ?? '').padEnd(3, '0').slice(0, 3);
  return Number(m[1]) * 60000 + Number(m[2]) * 1000 + Number(fracao);
}

// Found and not found alike, for the life of the page: a song is asked for once.
const cache = new Map();

export async function buscarLetra(titulo, artista, duracaoMs) {
  const chave = `${artista ?? ''}\u0001${titulo ?? ''}`;
  if (cache.has(chave)) return cache.get(chave);
  let achada = null;
  try {
    const duracao = Number(duracaoMs) || 0;
    for (const [t, a] of candidatosDeBusca(titulo, artista)) {
      const get = new URLSearchParams({ artist_name: a, track_name: t });
      if (duracao > 0) get.set('duration', String(Math.round(duracao / 1000)));
      let r = await consultarLetra(`${endereco}/api/get?${get}`);
      if (r === null) r = await consultarLetra(`${endereco}/api/search?${new URLSearchParams({ track_name: t, artist_name: a })}`);
      if (r && r.length) {
        achada = r;
        break;
      }
    }
  } catch {
    achada = null;
  }
  cache.set(chave, achada);
  return achada;
}

// Anyone can publish lyrics to the service: a song's whole answer is held only up to this, and
// a line is shown only up to LIMITE_DA_LINHA characters.
export const LIMITE_DA_RESPOSTA = 2 * 1024 * 1024;
export const LIMITE_DA_LINHA = 300;

// The body as text, or null when it is longer than `limite` bytes (read no further than that).
async function lerAte(resposta, limite) {
  if (Number(resposta.headers.get('content-length')) > limite) {
    await resposta.body?.cancel();
    return null;
  }
  if (!resposta.body) return await resposta.text();
  const leitor = resposta.body.getReader();
  const pedacos = [];
  let total = 0;
  for (;;) {
    const { done, value } = await leitor.read();
    if (done) break;
    total += value.length;
    if (total > limite) {
      await leitor.cancel();
      return null;
    }
    pedacos.push(value);
  }
  const bytes = new Uint8Array(total);
  let em = 0;
  for (const p of pedacos) {
    bytes.set(p, em);
    em += p.length;
  }
  return new TextDecoder().decode(bytes);
}

// null when the service had nothing usable; an empty list when it had lyrics without a timed line.
export async function consultarLetra(url) {
  try {
    const resposta = await fetch(url);
    if (!resposta.ok) return null;
    const corpo = await lerAte(resposta, LIMITE_DA_RESPOSTA);
    if (corpo === null) return null;
    const texto = escolherLetra(JSON.parse(corpo));
    return texto === null ? null : lerLrc(texto);
  } catch {
    return null;
  }
}

// Word-tagged lyrics light the words as they are sung, so they win over line-only ones.
export function escolherLetra(resposta) {
  const lista = Array.isArray(resposta) ? resposta : [resposta];
  const com = lista.filter((r) => r && typeof r.syncedLyrics === 'string' && r.syncedLyrics !== '');
  const escolhida = com.find((r) => TEM_TAG_DE_PALAVRA.test(r.syncedLyrics)) ?? com[0];
  return escolhida ? escolhida.syncedLyrics : null;
}

// Titles and lyrics come from outside, so everything below that reads them runs in one pass:
// a backtracking pattern over a run of spaces or brackets costs the square of its length.

// What /\s/ matches, one UTF-16 unit at a time.
const ESPACO = /\s/;
const eEspaco = (c) => c !== undefined && ESPACO.test(c);
const eTraco = (c) => c === '-' || c === '–' || c === '—';

// The index just past the last character of `t` before `fim` that is not a space.
function semEspacosAntes(t, fim) {
  while (fim > 0 && eEspaco(t[fim - 1])) fim--;
  return fim;
}

// The index of the first character of `t` from `i` on that is not a space.
function semEspacosDepois(t, i) {
  while (i < t.length && eEspaco(t[i])) i++;
  return i;
}

// `t` without a final `palavra` (any case) and the spaces before it, when `traco` also a dash
// before those spaces and the spaces before that dash: "Band - Topic", "BandVEVO".
function semSufixo(t, palavra, traco) {
  if (t.length < palavra.length || t.slice(t.length - palavra.length).toLowerCase() !== palavra) return t;
  let fim = semEspacosAntes(t, t.length - palavra.length);
  if (traco) {
    if (t[fim - 1] !== '-') return t;
    fim = semEspacosAntes(t, fim - 1);
  }
  return t.slice(0, fim);
}

// "Artist - Song" split at its first spaced dash: [artist, song], or null. The artist keeps what
// comes before the spaces, and at least one character; the song at least one.
export function separarArtista(t) {
  for (let i = 1; i < t.length; i++) {
    if (!eEspaco(t[i])) continue;
    const d = semEspacosDepois(t, i);
    if (eTraco(t[d]) && eEspaco(t[d + 1]) && d + 2 < t.length) {
      return [t.slice(0, i), t.slice(Math.min(semEspacosDepois(t, d + 1), t.length - 1))];
    }
    i = d - 1;
  }
  return null;
}

// Video sites name the channel "Artist - Topic" or "ArtistVEVO" and put "Artist - Song" in the
// title; the service knows the song by the plain names.
export function candidatosDeBusca(titulo, artista) {
  const t = String(titulo ?? '');
  const a = semSufixo(semSufixo(String(artista ?? ''), 'topic', true), 'vevo', false).trim();
  const lista = [];
  const limpo = limparTitulo(t);
  if (limpo && a) lista.push([limpo, a]);
  const m = separarArtista(t);
  if (m) {
    const par = [limparTitulo(m[1]), m[0].trim()];
    if (par[0] && !lista.some(([x, y]) => x === par[0] && y === par[1])) {
      const de = a.toLowerCase();
      const parte = m[0].toLowerCase();
      if (de && (de.includes(parte) || parte.includes(de))) lista.unshift(par);
      else lista.push(par);
    }
  }
  return lista;
}

// "(Official Video)", "[Lyrics]", "(Ao Vivo)"…: a bracket opening on one of these words, up to
// the first closing bracket of either kind.
const ENFEITES = ['official', 'oficial', 'clipe', 'video', 'vídeo', 'audio', 'áudio', 'lyric', 'letra', 'visualizer', 'ao vivo', 'live', 'hd', '4k', 'remaster'];
const VERSAO = /(?:remaster|live|ao vivo|version|versão|mix|edit|acoustic|acústico)/iu;

function abreEnfeite(t, i) {
  return ENFEITES.some((p) => t.slice(i, i + p.length).toLowerCase() === p);
}

function semEnfeites(t) {
  // Where the first closing bracket at or after each index is, from the right, in one pass.
  const fecha = new Int32Array(t.length + 1).fill(-1);
  for (let i = t.length - 1; i >= 0; i--) fecha[i] = t[i] === ')' || t[i] === ']' ? i : fecha[i + 1];
  let r = '';
  let copiado = 0;
  for (let i = 0; i < t.length; i++) {
    if ((t[i] !== '(' && t[i] !== '[') || fecha[i + 1] < 0 || !abreEnfeite(t, i + 1)) continue;
    // The spaces before it go too, but none that an earlier cut already passed.
    r += t.slice(copiado, Math.max(copiado, semEspacosAntes(t, i)));
    copiado = fecha[i + 1] + 1;
    i = copiado - 1;
  }
  return r + t.slice(copiado);
}

export function limparTitulo(titulo) {
  let t = semEnfeites(String(titulo ?? ''));
  // A last spaced dash followed by a version ("Song - Remastered 2011"), with no dash after it.
  let d = t.length - 1;
  while (d >= 0 && !eTraco(t[d])) d--;
  if (d > 0 && eEspaco(t[d - 1]) && eEspaco(t[d + 1]) && VERSAO.test(t.slice(d + 1))) {
    t = t.slice(0, semEspacosAntes(t, d));
  }
  return t.trim();
}

// The line without its "[...]" groups: each "[" up to the first "]" after it. A "[" with no "]"
// anywhere after it stays, as does everything after it.
function semColchetes(linha) {
  const ultimo = linha.lastIndexOf(']');
  let r = '';
  let i = 0;
  for (;;) {
    const abre = linha.indexOf('[', i);
    if (abre < 0 || abre > ultimo) return r + linha.slice(i);
    r += linha.slice(i, abre);
    i = linha.indexOf(']', abre + 1) + 1;
  }
}

function cortarLinha(texto) {
  return texto.length > LIMITE_DA_LINHA ? `${texto.slice(0, LIMITE_DA_LINHA - 1)}…` : texto;
}

export function lerLrc(texto) {
  const linhas = [];
  for (const linha of String(texto ?? '').split(/\r?\n/)) {
    const tags = [...linha.matchAll(TAG_LINHA)];
    if (!tags.length) continue;
    const r = semColchetes(linha);
    const inteira = r.replace(TAG_PALAVRA, '').replace(/\s+/g, ' ').trim();
    const frase = cortarLinha(inteira);
    // A cut line is timed by estimate: its tagged words would run past its text.
    const palavras = frase === inteira ? lerPalavras(r) : null;
    for (const tag of tags) {
      const item = { ms: tempoDaTag(tag), texto: frase };
      if (palavras && tags.length === 1) item.palavras = palavras;
      linhas.push(item);
    }
  }
  return linhas.sort((x, y) => x.ms - y.ms);
}

export function lerPalavras(r) {
  const tags = [...String(r).matchAll(TAG_PALAVRA)];
  if (!tags.length) return null;
  const palavras = [];
  tags.forEach((tag, i) => {
    const fim = i + 1 < tags.length ? tags[i + 1].index : r.length;
    const trecho = r.slice(tag.index + tag[0].length, fim).replace(/\s+/g, ' ');
    if (trecho.trim()) palavras.push({ ms: tempoDaTag(tag), texto: trecho });
  });
  if (!palavras.length) return null;
  palavras[0].texto = palavras[0].texto.trimStart();
  palavras[palavras.length - 1].texto = palavras[palavras.length - 1].texto.trimEnd();
  return palavras;
}

const palavrasPorLinha = new WeakMap();

export function palavrasDaLinha(letra, i) {
  const linha = letra?.[i];
  if (!linha || !linha.texto) return [];
  let palavras = palavrasPorLinha.get(linha);
  if (palavras) return palavras;
  if (linha.palavras?.length) {
    palavras = linha.palavras;
  } else {
    // A line without word tags: spread the words over a speaking pace by their syllables, a
    // comma or full stop counting as a short breath.
    const partes = linha.texto.split(' ').filter((p) => p);
    const pesos = partes.map((p) => contarSilabas(p) + (/[,.;:!?]$/.test(p) ? 0.6 : 0));
    const total = pesos.reduce((x, y) => x + y, 0);
    const seguinte = letra[i + 1] ? letra[i + 1].ms : linha.ms + 6000;
    const intervalo = Math.max(300, seguinte - linha.ms);
    const falado = Math.min(intervalo * 0.92, total * 420 + 300);
    let antes = 0;
    palavras = partes.map((p, k) => {
      const ms = Math.round(linha.ms + (falado * antes) / total);
      antes += pesos[k];
      return { ms, texto: k < partes.length - 1 ? `${p} ` : p };
    });
  }
  palavrasPorLinha.set(linha, palavras);
  return palavras;
}

export function contarSilabas(palavra) {
  const s = String(palavra).toLowerCase().replace(/[^a-zà-ÿ']/g, '');
  if (!s) return 1;
  let n = (s.match(/[aeiouyáàâãäéèêëíìîïóòôõöúùûü]+/g) ?? []).length;
  if (n > 1 && /[^aeiouy']e$/.test(s) && !s.endsWith('le')) n -= 1;
  return Math.max(1, n);
}

export function sincronizarLetra(letra, posicao) {
  const t = Number(posicao) + ADIANTADO_MS;
  const lista = Array.isArray(letra) ? letra : [];
  let baixo = 0;
  let alto = lista.length - 1;
  let linha = -1;
  while (baixo <= alto) {
    const meio = (baixo + alto) >> 1;
    if (lista[meio].ms <= t) {
      linha = meio;
      baixo = meio + 1;
    } else {
      alto = meio - 1;
    }
  }
  const palavras = linha >= 0 ? palavrasDaLinha(lista, linha) : [];
  let palavra = -1;
  for (let k = 0; k < palavras.length && palavras[k].ms <= t; k++) palavra = k;
  let proximo = linha + 1 < lista.length ? lista[linha + 1].ms : Infinity;
  if (palavra + 1 < palavras.length) proximo = Math.min(proximo, palavras[palavra + 1].ms);
  return { linha, palavra, proximo: proximo - ADIANTADO_MS };
}

// Which lyrics list each `agora` element shows, so a new list for the same line rebuilds it.
const listaMostrada = new WeakMap();

// Rebuilds the current line only when the line changes; between lines only the word classes
// move, so the highlight stays a class switch for the compositor.
export function mostrarLetra(els, letra, posicao) {
  const r = sincronizarLetra(letra, posicao);
  const agora = els?.agora;
  if (!agora) return r.proximo;
  const lista = Array.isArray(letra) ? letra : [];
  if (listaMostrada.get(agora) !== letra || agora.getAttribute('data-linha') !== String(r.linha)) {
    listaMostrada.set(agora, letra);
    agora.setAttribute('data-linha', String(r.linha));
    agora.removeAttribute('data-palavra');
    const doc = agora.ownerDocument;
    const palavras = r.linha >= 0 ? palavrasDaLinha(lista, r.linha) : [];
    const filhos = palavras.map((p) => {
      const span = doc.createElement('span');
      span.className = 'w';
      span.textContent = p.texto;
      return span;
    });
    if (!filhos.length) {
      const pausa = doc.createElement('span');
      pausa.className = 'pausa';
      pausa.textContent = '♪';
      filhos.push(pausa);
    }
    agora.replaceChildren(...filhos);
    const textoDe = (i) => (i >= 0 && i < lista.length ? lista[i].texto : '');
    const pares = [
      [els.antes, r.linha <= 0 ? '' : textoDe(r.linha - 1)],
      [els.depois, textoDe(r.linha + 1)],
      [els.depois2, textoDe(r.linha + 2)],
    ];
    for (const [el, texto] of pares) if (el && el.textContent !== texto) el.textContent = texto;
  }
  if (agora.getAttribute('data-palavra') !== String(r.palavra)) {
    agora.setAttribute('data-palavra', String(r.palavra));
    let k = 0;
    for (const span of agora.children) {
      if (!span.classList.contains('w')) continue;
      span.classList.toggle('dita', k < r.palavra);
      span.classList.toggle('atual', k === r.palavra);
      k++;
    }
  }
  return r.proximo;
}
