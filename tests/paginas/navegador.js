// Chromium harness for the island page: serves ui/ (and the fonts) on 127.0.0.1 and loads the
// page with a fake page interface that records every command and answers from a table.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FONTES = {
  'geist-latin-wght-normal.woff2': 'geist',
  'geist-latin-ext-wght-normal.woff2': 'geist',
  'geist-mono-latin-wght-normal.woff2': 'geist-mono',
  'geist-mono-latin-ext-wght-normal.woff2': 'geist-mono',
};
// How long the island keeps a decided card as it was (ilha/conversas.js).
const SAIDA_APOS_DECISAO_MS = 30;
const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

function arquivoDe(url) {
  const nome = decodeURIComponent(new URL(url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
  if (nome.startsWith('assets/fontes/')) {
    const fonte = path.basename(nome);
    return FONTES[fonte] ? path.join(raiz, 'node_modules/@fontsource-variable', FONTES[fonte], 'files', fonte) : null;
  }
  const caminho = path.resolve(raiz, 'ui', nome);
  return caminho.startsWith(path.join(raiz, 'ui') + path.sep) ? caminho : null;
}

export async function servir() {
  const servidor = http.createServer((req, res) => {
    const arquivo = arquivoDe(req.url);
    if (!arquivo || !fs.existsSync(arquivo)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TIPOS[path.extname(arquivo)] ?? 'application/octet-stream' });
    fs.createReadStream(arquivo).pipe(res);
  });
  await new Promise((ok) => servidor.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${servidor.address().port}/`, fechar: () => new Promise((ok) => servidor.close(ok)) };
}

export const ARGS_CHROMIUM = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

export function abrirNavegador() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS_CHROMIUM });
}

// One page server and one Chromium for a whole test file, started before its first test and
// closed after its last. `abrir` opens a page of ui/ in it (options as in `Ilha.abrir`).
export function prepararNavegador() {
  const ambiente = {
    servidor: null,
    navegador: null,
    abrir(opcoes) {
      return Ilha.abrir(ambiente.navegador, ambiente.servidor.url, opcoes);
    },
  };
  before(async () => {
    ambiente.servidor = await servir();
    ambiente.navegador = await abrirNavegador();
  });
  after(async () => {
    await ambiente.navegador?.close();
    await ambiente.servidor?.fechar();
  });
  return ambiente;
}

export const CLAUDE_LIGADA = { ligada: true, caminho: '/casa/.claude/settings.json', erro: null, ganchos_desligados: false };

// Installed before the page's modules load. `respostas` maps a command to its answer; an entry
// {__erro: text} makes the command reject with that text, {__nunca: true} leaves it unanswered,
// {__bytes: [numbers]} answers raw bytes and {__fila: [answers]} gives one answer per call.
// Unknown commands answer null. The raw bodies sent land in `__brutos`.
function falso(respostas) {
  window.__chamadas = [];
  window.__brutos = [];
  window.__respostas = respostas;
  const responder = (nome) => {
    let r = window.__respostas[nome];
    if (r && typeof r === 'object' && Array.isArray(r.__fila)) r = r.__fila.shift();
    if (r && typeof r === 'object' && '__erro' in r) return Promise.reject(r.__erro);
    if (r && typeof r === 'object' && '__bytes' in r) return Promise.resolve(new Uint8Array(r.__bytes));
    if (r && typeof r === 'object' && '__nunca' in r) return new Promise(() => {});
    return Promise.resolve(r === undefined ? null : JSON.parse(JSON.stringify(r)));
  };
  // Timers armed by the page, by id, so a test can see how many are pending.
  const pendentes = new Map();
  const armar = window.setTimeout;
  const desarmar = window.clearTimeout;
  window.setTimeout = function (fn, ms, ...resto) {
    const id = armar.call(window, (...a) => {
      pendentes.delete(id);
      if (typeof fn === 'function') fn(...a);
    }, ms, ...resto);
    pendentes.set(id, ms ?? 0);
    return id;
  };
  window.clearTimeout = function (id) {
    pendentes.delete(id);
    return desarmar.call(window, id);
  };
  window.__timers = () => [...pendentes.values()];
  globalThis.__nimbraFalso = {
    invocar(nome, args) {
      window.__chamadas.push({ nome, args });
      return responder(nome);
    },
    invocarBruto(nome, bytes, cabecalhos) {
      window.__chamadas.push({ nome, bruto: bytes?.length ?? 0, cabecalhos });
      window.__brutos.push(bytes);
      return responder(nome);
    },
    shell(pedido, corpo) {
      window.__chamadas.push({ shell: pedido, corpo });
      return Promise.resolve(null);
    },
  };
}

export class Ilha {
  constructor(page) {
    this.page = page;
  }

  // Opens the island page. `tempo` installs a fake clock starting at that moment.
  // `pagina` opens another page of ui/ (the widget), ready once it has called `esperar`.
  static async abrir(navegador, url, { respostas = {}, tempo, largura = 460, altura = 400, reduzir = false, local = {}, pagina = '', esperar = 'pronta' } = {}) {
    const contexto = await navegador.newContext({
      viewport: { width: largura, height: altura },
      reducedMotion: reduzir ? 'reduce' : 'no-preference',
    });
    // Nothing leaves the machine: a lookup on an outside service (the lyrics) gets a quick 404
    // instead of waiting on whatever DNS this machine has.
    await contexto.route((u) => /^https?:$/.test(u.protocol) && !u.href.startsWith(url), (r) => r.fulfill({ status: 404, body: '' }));
    const page = await contexto.newPage();
    const erros = [];
    page.on('pageerror', (e) => erros.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') erros.push(m.text());
    });
    if (tempo !== undefined) {
      // Paused: time moves only when a test advances it. The clock runs from install to pause, so
      // it starts a minute early: a loaded machine may take more than a second between the two.
      await page.clock.install({ time: new Date(tempo).getTime() - 60000 });
      await page.clock.pauseAt(tempo);
    }
    const tabela = {
      pronta: { versao: '0.1.0', claude: CLAUDE_LIGADA, iniciar_com_windows: false, porta: 47653, widget: false },
      claude_estado: CLAUDE_LIGADA,
      decidir: true,
      cartao_visto: true,
      ...respostas,
    };
    await page.addInitScript(
      ({ local }) => {
        for (const [k, v] of Object.entries(local)) localStorage.setItem(k, v);
      },
      { local },
    );
    await page.addInitScript(falso, tabela);
    await page.goto(url + pagina);
    const ilha = new Ilha(page);
    ilha.erros = erros;
    ilha.contexto = contexto;
    ilha.relogio = tempo !== undefined;
    await page.waitForFunction((n) => window.__chamadas.some((c) => c.nome === n), esperar);
    await ilha.esperarRender();
    return ilha;
  }

  async fechar() {
    await this.contexto.close();
  }

  // Lets pending promises and the two animation frames of a transition run.
  async esperarRender() {
    if (this.relogio) await this.page.clock.runFor(40);
    else await this.page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));
  }

  // After a click on a card's decision: the card stays as it was for a moment, while the answer
  // goes out, and is then drawn anew.
  async esperarDecisao() {
    if (this.relogio) await this.page.clock.runFor(SAIDA_APOS_DECISAO_MS);
    else await this.page.waitForTimeout(SAIDA_APOS_DECISAO_MS);
    await this.esperarRender();
  }

  async enviar(nome, dado = null) {
    await this.page.evaluate(([n, d]) => window.__nimbra.receber(n, d), [nome, dado]);
    await this.esperarRender();
  }

  // A conversation as the core reports it (`conversa`), heard from now by the page's clock.
  async conversa(id, estado, acao, extra = {}) {
    const ts = await this.page.evaluate(() => Date.now());
    await this.enviar('conversa', { id, pasta: `/home/ana/${id}`, estado, acao, ferramenta: '', entrada: {}, pedido: null, ts, ...extra });
  }

  async avancar(ms) {
    await this.page.clock.runFor(ms);
  }

  chamadas(nome) {
    return this.page.evaluate((n) => window.__chamadas.filter((c) => !n || c.nome === n), nome);
  }

  async limparChamadas() {
    await this.page.evaluate(() => {
      window.__chamadas.length = 0;
    });
  }

  responder(nome, valor) {
    return this.page.evaluate(([n, v]) => {
      window.__respostas[n] = v;
    }, [nome, valor]);
  }

  // The content element currently shown (not the one leaving).
  atual() {
    return this.page.locator('#nimbra > .conteudo:not(.saindo)');
  }

  html() {
    return this.atual().innerHTML();
  }

  texto() {
    return this.atual().innerText();
  }

  clicar(acao, opcoes) {
    return this.atual().locator(`[data-acao="${acao}"]`).first().click(opcoes);
  }

  // A click on a button that Playwright would call disabled (a card in its guard time): first
  // wait until the point under the button's centre really is the button (the island may still
  // be growing around it, clipping it), then press there.
  async clicarNoCentro(acao) {
    const seletor = `#nimbra > .conteudo:not(.saindo) [data-acao="${acao}"]`;
    const ponto = await this.page.waitForFunction((sel) => {
      const b = document.querySelector(sel);
      if (!b) return null;
      const r = b.getBoundingClientRect();
      const x = r.x + r.width / 2;
      const y = r.y + r.height / 2;
      return document.elementFromPoint(x, y)?.closest('[data-acao]') === b ? { x, y } : null;
    }, seletor);
    const { x, y } = await ponto.jsonValue();
    await this.page.mouse.click(x, y);
  }
}

export const agora = (page) => page.evaluate(() => Date.now());
