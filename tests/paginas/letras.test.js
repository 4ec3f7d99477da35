// Synced lyrics: LRC reading, word times, synchronisation, the display on a small fake element,
// and the lookup against a local fake lyrics service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';

import * as m from '../../ui/assets/comum/letras.js';
import { nomeDaPasta } from '../../ui/assets/comum/textos.js';

test('lerLrc: line tags, fractions, repeated tags, word tags, gaps and metadata', () => {
  const casos = [
    ['[00:12.5]Hello', [{ ms: 12500, texto: 'Hello' }]],
    ['[01:02]Hi', [{ ms: 62000, texto: 'Hi' }]],
    ['[00:00.05]a\n[00:00:123]b\r\n[00:01.1]c\n[00:02.1234]d', [{ ms: 50, texto: 'a' }, { ms: 123, texto: 'b' }, { ms: 1100, texto: 'c' }]],
    ['[00:01.00][00:30.00]Chorus', [{ ms: 1000, texto: 'Chorus' }, { ms: 30000, texto: 'Chorus' }]],
    ['[00:01.00][00:30.00]<00:01.00>Cho<00:01.50>rus', [{ ms: 1000, texto: 'Chorus' }, { ms: 30000, texto: 'Chorus' }]],
    ['[00:05.00]<00:05.00>Hel<00:05.40>lo', [{ ms: 5000, texto: 'Hello', palavras: [{ ms: 5000, texto: 'Hel' }, { ms: 5400, texto: 'lo' }] }]],
    ['[00:05.00] <00:05.00> Um  <00:06.00>dois <00:07.00>  ', [{ ms: 5000, texto: 'Um dois', palavras: [{ ms: 5000, texto: 'Um ' }, { ms: 6000, texto: 'dois' }] }]],
    ['[00:10.00]', [{ ms: 10000, texto: '' }]],
    ['[ar:Someone]\n[ti:Song]\nplain text\n[00:02.00]  two   spaces ', [{ ms: 2000, texto: 'two spaces' }]],
    // Sorted by time, equal times in their order.
    ['[00:03.00]c\n[00:01.00]a\n[00:01.00]b', [{ ms: 1000, texto: 'a' }, { ms: 1000, texto: 'b' }, { ms: 3000, texto: 'c' }]],
    ['', []],
  ];
  for (const [lrc, esperado] of casos) assert.deepEqual(m.lerLrc(lrc), esperado, JSON.stringify(lrc));
});

test('contarSilabas', () => {
  for (const [palavra, n] of [['make', 1], ['table', 2], ['coração', 3], ['rhythm', 1], ['hello', 2], ['world,', 1], ['123', 1], ["don't", 1], ['ÁGUA', 2]]) {
    assert.equal(m.contarSilabas(palavra), n, palavra);
  }
});

test('palavrasDaLinha: estimate by syllables, tagged words kept, computed once per line', () => {
  const letra = [{ ms: 0, texto: 'hello world' }, { ms: 5000, texto: 'um, dois' }, { ms: 5100, texto: '' }];
  assert.deepEqual(m.palavrasDaLinha(letra, 0), [{ ms: 0, texto: 'hello ' }, { ms: 1040, texto: 'world' }]);
  assert.equal(m.palavrasDaLinha(letra, 0), m.palavrasDaLinha(letra, 0));
  // Short gap: the spoken length is 92% of the 300 ms floor; the comma adds 0.6 to "um,".
  assert.deepEqual(m.palavrasDaLinha(letra, 1), [{ ms: 5000, texto: 'um, ' }, { ms: 5000 + Math.round((276 * 1.6) / 2.6), texto: 'dois' }]);
  assert.deepEqual(m.palavrasDaLinha(letra, 2), []);
  assert.deepEqual(m.palavrasDaLinha(letra, 7), []);
  // The last line gets six seconds; two one-syllable words take 1140 ms.
  assert.deepEqual(m.palavrasDaLinha([{ ms: 1000, texto: 'a b' }], 0), [{ ms: 1000, texto: 'a ' }, { ms: 1570, texto: 'b' }]);
  const tagged = m.lerLrc('[00:05.00]<00:05.00>Hel<00:05.40>lo');
  assert.deepEqual(m.palavrasDaLinha(tagged, 0).map((p) => p.ms), [5000, 5400]);
});

test('sincronizarLetra: line by binary search, word, next change 150 ms early', () => {
  const letra = [{ ms: 0, texto: 'Um' }, { ms: 3000, texto: 'Dois' }];
  const casos = [
    [letra, 1000, { linha: 0, palavra: 0, proximo: 2850 }],
    [letra, 2850, { linha: 1, palavra: 0, proximo: Infinity }],
    [[{ ms: 1000, texto: 'x' }], 0, { linha: -1, palavra: -1, proximo: 850 }],
    [m.lerLrc('[00:05.00]<00:05.00>Hel<00:05.40>lo\n[00:09.00]fim'), 5000, { linha: 0, palavra: 0, proximo: 5250 }],
    [m.lerLrc('[00:05.00]<00:05.00>Hel<00:05.40>lo\n[00:09.00]fim'), 5300, { linha: 0, palavra: 1, proximo: 8850 }],
    // Word tags that start after the line tag: before the first word, the first word is next.
    [m.lerLrc('[00:05.00]<00:06.00>a<00:07.00>b'), 5000, { linha: 0, palavra: -1, proximo: 5850 }],
    [[], 0, { linha: -1, palavra: -1, proximo: Infinity }],
  ];
  for (const [l, p, esperado] of casos) assert.deepEqual(m.sincronizarLetra(l, p), esperado, `${JSON.stringify(l)} @ ${p}`);
});

// Just enough of an element for the display routine.
function elemento(doc) {
  const atributos = new Map();
  const classes = new Set();
  const el = {
    ownerDocument: doc,
    children: [],
    _texto: '',
    reconstrucoes: 0,
    get className() { return [...classes].join(' '); },
    set className(v) { classes.clear(); for (const c of String(v).split(' ')) if (c) classes.add(c); },
    classList: {
      contains: (c) => classes.has(c),
      toggle: (c, sim) => (sim ? classes.add(c) : classes.delete(c), sim),
    },
    getAttribute: (n) => (atributos.has(n) ? atributos.get(n) : null),
    setAttribute: (n, v) => atributos.set(n, String(v)),
    removeAttribute: (n) => atributos.delete(n),
    get textContent() { return el.children.length ? el.children.map((c) => c.textContent).join('') : el._texto; },
    set textContent(v) { el.children = []; el._texto = String(v); el.escritas = (el.escritas ?? 0) + 1; },
    replaceChildren: (...filhos) => { el.children = filhos; el.reconstrucoes++; },
  };
  return el;
}
const documento = { createElement: () => elemento(documento) };
const vista = (el) => el.children.map((c) => `${c.className}:${c.textContent}`).join('|');

test('mostrarLetra: rebuilds on a new line or list, otherwise only moves the word classes', () => {
  const letra = m.lerLrc('[00:01.00]<00:01.00>Hel<00:01.40>lo <00:01.80>you\n[00:04.00]\n[00:06.00]Two words\n[00:09.00]End');
  const els = { agora: elemento(documento), antes: elemento(documento), depois: elemento(documento), depois2: elemento(documento) };

  assert.equal(m.mostrarLetra(els, letra, 0), 850);
  assert.equal(vista(els.agora), 'pausa:♪');
  assert.deepEqual([els.antes.textContent, els.depois.textContent, els.depois2.textContent], ['', 'Hello you', '']);

  assert.equal(m.mostrarLetra(els, letra, 1300), 1650);
  assert.equal(vista(els.agora), 'w dita:Hel|w atual:lo |w:you');
  assert.equal(els.agora.textContent, 'Hello you');
  assert.deepEqual([els.antes.textContent, els.depois.textContent, els.depois2.textContent], ['', '', 'Two words']);
  const feitas = els.agora.reconstrucoes;
  const escritas = els.depois2.escritas;

  m.mostrarLetra(els, letra, 1700);
  assert.equal(vista(els.agora), 'w dita:Hel|w dita:lo |w atual:you');
  assert.equal(els.agora.reconstrucoes, feitas, 'a word change must not rebuild the line');

  m.mostrarLetra(els, letra, 3900);
  assert.equal(vista(els.agora), 'pausa:♪');
  assert.deepEqual([els.antes.textContent, els.depois.textContent, els.depois2.textContent], ['Hello you', 'Two words', 'End']);
  assert.equal(els.depois2.escritas, escritas + 1);

  // The same line index of another list is another line.
  const outra = m.lerLrc('[00:00.00]x\n[00:03.00]y');
  m.mostrarLetra(els, outra, 3900);
  assert.equal(vista(els.agora), 'w atual:y');
  // Only `agora` is required.
  assert.equal(m.mostrarLetra({ agora: elemento(documento) }, outra, 0), 2850);
});

test('escolherLetra, candidatosDeBusca and limparTitulo', () => {
  const sem = { syncedLyrics: '[00:01.00]linha' };
  const com = { syncedLyrics: '[00:01.00]<00:01.00>linha' };
  for (const [resposta, esperado] of [
    [sem, sem.syncedLyrics],
    [[{ syncedLyrics: '' }, { syncedLyrics: null }, sem, com], com.syncedLyrics],
    [[sem, { plainLyrics: 'x' }], sem.syncedLyrics],
    [[], null],
    [null, null],
    [{ syncedLyrics: 42 }, null],
  ]) {
    assert.equal(m.escolherLetra(resposta), esperado, JSON.stringify(resposta));
  }

  const casos = [
    [['Song (Official Video)', 'Band'], [['Song', 'Band']]],
    [['Song [Lyrics]', 'Band - Topic'], [['Song', 'Band']]],
    // The dashed form is also tried as "artist - song", last when the artist does not match.
    [['Song - Remastered 2011', 'Band'], [['Song', 'Band'], ['Remastered 2011', 'Song']]],
    [['Song (feat. Someone)', 'Band'], [['Song (feat. Someone)', 'Band']]],
    [['Artist - Song (Official Video)', 'ArtistVEVO'], [['Song', 'Artist'], ['Artist - Song', 'Artist']]],
    [['Artist - Song', 'Canal qualquer'], [['Artist - Song', 'Canal qualquer'], ['Song', 'Artist']]],
    [['Someone – Song (Ao Vivo)', ''], [['Song', 'Someone']]],
    [['Song', ''], []],
    [['', 'Band'], []],
  ];
  for (const [[t, a], esperado] of casos) assert.deepEqual(m.candidatosDeBusca(t, a), esperado, `${t} / ${a}`);

  for (const [titulo, esperado] of [
    ['Song (Official Video)', 'Song'],
    ['Song [Lyrics]', 'Song'],
    ['Song (AO VIVO) [HD]', 'Song'],
    ['Song - Remastered 2011', 'Song'],
    ['Song – Live at the Park', 'Song'],
    ['Song — Versão Acústica', 'Song'],
    ['Song (feat. Someone)', 'Song (feat. Someone)'],
    ['Song - Part 2', 'Song - Part 2'],
    ['Up - Down - Live', 'Up - Down'],
    ['Song (Official', 'Song (Official'],
  ]) {
    assert.equal(m.limparTitulo(titulo), esperado, titulo);
  }
});

// Anyone can publish lyrics and any player a title: each reader makes one pass. A reader costing
// the square of these inputs takes minutes on them; the bound only has to tell that apart.
test('hostile lyrics and titles are read in one pass, lines cut to their limit', () => {
  const casos = [
    ['lerLrc, 300 000 "[" after a timestamp', () => m.lerLrc(`[00:01.00]${'['.repeat(300000)}`)],
    ['lerLrc, 300 000 "<0:" after a timestamp', () => m.lerLrc(`[00:01.00]${'<0:'.repeat(100000)}`)],
    ['limparTitulo, a megabyte of spaces', () => m.limparTitulo(`a${' '.repeat(1 << 20)}b`)],
    ['limparTitulo, "(official" without a close', () => m.limparTitulo('(official '.repeat(100000))],
    ['limparTitulo, spaced dashes', () => m.limparTitulo('a - '.repeat(100000))],
    ['candidatosDeBusca, spaces in title and artist', () => m.candidatosDeBusca(`a${' '.repeat(1 << 20)}`, `${' '.repeat(1 << 20)}topic`)],
    ['nomeDaPasta, a run of slashes', () => nomeDaPasta(`${'/'.repeat(300000)}x`)],
  ];
  for (const [nome, f] of casos) {
    const inicio = performance.now();
    f();
    assert.ok(performance.now() - inicio < 3000, nome);
  }
  const [linha] = m.lerLrc(`[00:01.00]<00:01.00>${'palavra '.repeat(1000)}`);
  assert.equal(linha.texto.length, m.LIMITE_DA_LINHA);
  assert.ok(linha.texto.endsWith('…'));
  assert.equal(linha.palavras, undefined);
  assert.deepEqual(m.lerLrc(`[00:01.00]${'['.repeat(10)}x`), [{ ms: 1000, texto: '[[[[[[[[[[x' }]);
});

// A local stand-in for the lyrics service: answers from a table keyed by path and query.
let servico;
const pedidos = [];
const respostas = new Map();
before(async () => {
  servico = http.createServer((req, res) => {
    pedidos.push(req.url);
    const r = respostas.get(req.url);
    if (!r) return res.writeHead(404).end('{"code":404}');
    res.writeHead(r.status ?? 200, { 'Content-Type': 'application/json' }).end(typeof r.corpo === 'string' ? r.corpo : JSON.stringify(r.corpo));
  });
  await new Promise((ok) => servico.listen(0, '127.0.0.1', ok));
  m.definirEnderecoDasLetras(`http://127.0.0.1:${servico.address().port}`);
});
after(async () => {
  m.definirEnderecoDasLetras(null);
  await new Promise((ok) => servico?.close(ok));
});

test('buscarLetra: get, then search, then the next candidate; every result cached', async () => {
  pedidos.length = 0;
  respostas.clear();
  // Found by get, duration rounded to whole seconds, spaces as "+".
  respostas.set('/api/get?artist_name=A+Banda&track_name=Uma+Faixa&duration=184', { corpo: { syncedLyrics: '[00:01.00]oi' } });
  assert.deepEqual(await m.buscarLetra('Uma Faixa', 'A Banda', 183600), [{ ms: 1000, texto: 'oi' }]);
  assert.deepEqual(await m.buscarLetra('Uma Faixa', 'A Banda', 183600), [{ ms: 1000, texto: 'oi' }]);
  assert.deepEqual(pedidos, ['/api/get?artist_name=A+Banda&track_name=Uma+Faixa&duration=184']);

  // get fails (404, then not JSON), search gives a list where the word-tagged record wins.
  pedidos.length = 0;
  respostas.set('/api/search?track_name=Outra&artist_name=B', { corpo: [{ syncedLyrics: '[00:02.00]linha' }, { syncedLyrics: '[00:03.00]<00:03.00>pa<00:03.50>lavra' }] });
  const achada = await m.buscarLetra('Outra', 'B', 0);
  assert.deepEqual(achada.map((l) => [l.ms, l.texto, l.palavras?.length]), [[3000, 'palavra', 2]]);
  assert.deepEqual(pedidos, ['/api/get?artist_name=B&track_name=Outra', '/api/search?track_name=Outra&artist_name=B']);

  // get answers lyrics without a timed line: no search for that candidate, the next one is asked.
  pedidos.length = 0;
  respostas.set('/api/get?artist_name=Canal&track_name=Artist+-+Song', { corpo: { syncedLyrics: 'sem tempo' } });
  respostas.set('/api/get?artist_name=Artist&track_name=Song', { corpo: 'isto não é json', status: 200 });
  respostas.set('/api/search?track_name=Song&artist_name=Artist', { status: 500, corpo: [] });
  assert.equal(await m.buscarLetra('Artist - Song', 'Canal', 0), null);
  assert.deepEqual(pedidos, [
    '/api/get?artist_name=Canal&track_name=Artist+-+Song',
    '/api/get?artist_name=Artist&track_name=Song',
    '/api/search?track_name=Song&artist_name=Artist',
  ]);
  // Not found is cached too; no candidate means no request at all.
  pedidos.length = 0;
  assert.equal(await m.buscarLetra('Artist - Song', 'Canal', 0), null);
  assert.equal(await m.buscarLetra('Só título', '', 0), null);
  assert.deepEqual(pedidos, []);
});

test('buscarLetra: an answer longer than its limit is not read past it', async () => {
  respostas.clear();
  const enorme = { syncedLyrics: `[00:01.00]${'x'.repeat(m.LIMITE_DA_RESPOSTA)}` };
  respostas.set('/api/get?artist_name=Grande&track_name=Demais', { corpo: enorme });
  respostas.set('/api/search?track_name=Demais&artist_name=Grande', { corpo: [enorme] });
  assert.equal(await m.buscarLetra('Demais', 'Grande', 0), null);
  // Just under it is read as usual.
  const cabe = { syncedLyrics: `[00:01.00]${'y'.repeat(m.LIMITE_DA_RESPOSTA - 100)}` };
  respostas.set('/api/get?artist_name=Grande&track_name=Cabe', { corpo: cabe });
  const [linha] = await m.buscarLetra('Cabe', 'Grande', 0);
  assert.equal(linha.texto.length, m.LIMITE_DA_LINHA);
});

test('buscarLetra never fails when the service is down', async () => {
  m.definirEnderecoDasLetras('http://127.0.0.1:1');
  try {
    assert.equal(await m.buscarLetra('Fora', 'Do Ar', 1000), null);
  } finally {
    m.definirEnderecoDasLetras(`http://127.0.0.1:${servico.address().port}`);
  }
});
