// The island page in Chromium with a song playing: lyrics lookups per track while the player sends
// pauses, seeks and resumes (the cache must hold: one per track), and the CPU of all the
// browser's processes for 60 s with the panel open on synced lyrics, beside the same browser
// showing a bare page with a comparable line of text. The lyrics service is answered by a route
// in the browser, so the page's own lookup code runs.
import fs from 'node:fs';
import { servir, abrirNavegador, Ilha, CLAUDE_LIGADA } from '../tests/paginas/navegador.js';

const SEGUNDOS = Number(process.env.NIMBRA_BENCH_SEGUNDOS ?? 60);
const FAIXAS = 5;
const EVENTOS_POR_FAIXA = 20;

function linha(nome, figura, piso, unidade) {
  const razao = piso > 0 ? (figura / piso).toFixed(2) : '—';
  console.log(`${nome.padEnd(44)} ${figura.toFixed(2).padStart(9)} ${unidade.padEnd(8)} piso ${piso.toFixed(2).padStart(9)}   razão ${razao}`);
}

// A synced LRC of `segundos`, one line every 2.5 s with word tags, like the service's richest answers.
function lrc(segundos) {
  const tempo = (ms) => `${String(Math.floor(ms / 60000)).padStart(2, '0')}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}.${String(Math.floor(ms / 10) % 100).padStart(2, '0')}`;
  const linhas = [];
  for (let ms = 0; ms < segundos * 1000; ms += 2500) {
    const palavras = ['uma', 'linha', 'que', 'canta', 'devagar'].map((p, i) => `<${tempo(ms + i * 450)}>${p} `).join('');
    linhas.push(`[${tempo(ms)}]${palavras}`);
  }
  return linhas.join('\n');
}

// utime + stime, in seconds, of all the descendants of this process (the browser's processes).
function cpuDaArvore(raiz = process.pid) {
  const tique = 100;  // USER_HZ on Linux
  const filhos = new Map();
  const cpu = new Map();
  for (const nome of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(nome)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${nome}/stat`, 'utf8');
    } catch {
      continue;
    }
    const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pid = Number(nome);
    const pai = Number(campos[1]);
    cpu.set(pid, (Number(campos[11]) + Number(campos[12])) / tique);
    if (!filhos.has(pai)) filhos.set(pai, []);
    filhos.get(pai).push(pid);
  }
  let total = -(cpu.get(raiz) ?? 0);
  const fila = [raiz];
  while (fila.length) {
    const p = fila.pop();
    total += cpu.get(p) ?? 0;
    fila.push(...(filhos.get(p) ?? []));
  }
  return total;
}

const servidor = await servir();
const navegador = await abrirNavegador();
try {
  // Lookups per track.
  const pedidos = new Map();
  const ilha = await Ilha.abrir(navegador, servidor.url, { largura: 460, altura: 400 });
  await ilha.contexto.route(/lrclib\.net/, (r) => {
    const u = new URL(r.request().url());
    const titulo = u.searchParams.get('track_name');
    pedidos.set(titulo, (pedidos.get(titulo) ?? 0) + 1);
    r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ id: 1, trackName: titulo, syncedLyrics: lrc(200) }) });
  });
  const agora = () => ilha.page.evaluate(() => Date.now());
  for (let f = 0; f < FAIXAS; f++) {
    const base = { app: 'Spotify', titulo: `Faixa ${f}`, artista: 'Banda', album: '', duracao_ms: 200000, capa: null };
    for (let e = 0; e < EVENTOS_POR_FAIXA; e++) {
      await ilha.enviar('midia', { ...base, tocando: e % 2 === 0, posicao_ms: e * 7000, atualizado_ms: await agora() });
    }
  }
  await new Promise((ok) => setTimeout(ok, 500));
  const total = [...pedidos.values()].reduce((a, b) => a + b, 0);
  linha(`consultas de letra por faixa (${EVENTOS_POR_FAIXA} eventos cada)`, total / FAIXAS, 1, 'consultas');
  await ilha.fechar();

  {
    // The panel open on a playing song with synced lyrics, the word highlight moving.
    const tocando = await Ilha.abrir(navegador, servidor.url, { respostas: { claude_estado: CLAUDE_LIGADA } });
    await tocando.contexto.route(/lrclib\.net/, (r) =>
      r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ id: 1, syncedLyrics: lrc(SEGUNDOS + 30) }) }));
    await tocando.enviar('painel');
    await tocando.enviar('cursor', { dentro: true });
    await tocando.enviar('midia', { app: 'Spotify', titulo: 'Faixa', artista: 'Banda', album: '', tocando: true, posicao_ms: 0, duracao_ms: (SEGUNDOS + 30) * 1000, atualizado_ms: await tocando.page.evaluate(() => Date.now()), capa: null });
    await tocando.page.waitForSelector('.letra .agora', { timeout: 10000 });
    await new Promise((ok) => setTimeout(ok, 2000));
    let c0 = cpuDaArvore();
    await new Promise((ok) => setTimeout(ok, SEGUNDOS * 1000));
    const figura = cpuDaArvore() - c0;
    await tocando.fechar();
    // The bare floor: the same browser showing one static line.
    const contexto = await navegador.newContext({ viewport: { width: 460, height: 400 } });
    const crua = await contexto.newPage();
    await crua.setContent('<body style="background:#000;color:#fff;font:14px sans-serif;margin:0"><p style="margin:60px 20px">uma linha que canta devagar</p></body>');
    await new Promise((ok) => setTimeout(ok, 2000));
    c0 = cpuDaArvore();
    await new Promise((ok) => setTimeout(ok, SEGUNDOS * 1000));
    const piso = cpuDaArvore() - c0;
    await contexto.close();

    linha(`CPU em ${SEGUNDOS} s: letra sincronizada no painel`, figura, piso, 's de CPU');
  }
} finally {
  await navegador.close();
  await servidor.fechar();
}
