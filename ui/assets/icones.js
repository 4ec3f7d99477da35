// Shared page module, used by both pages: the page side of the contract with the core (commands,
// events, window drags), the texts for Claude Code's tool calls, formats, escaping, the shuffle
// effect and the icons. Tests replace the transport with `definirInterface`.

const ouvintes = new Map();

function receber(nome, dado) {
  for (const fn of [...(ouvintes.get(nome) ?? [])]) {
    try {
      fn(dado);
    } catch (e) {
      console.error(e);
    }
  }
}

async function lerResposta(r) {
  const tipo = r.headers.get('Content-Type') ?? '';
  if (r.ok && tipo.startsWith('application/octet-stream')) return new Uint8Array(await r.arrayBuffer());
  const texto = await r.text();
  let valor = null;
  try {
    valor = texto ? JSON.parse(texto) : null;
  } catch {
    valor = texto;
  }
  if (!r.ok) throw typeof valor === 'string' ? valor : String(valor);
  return valor;
}

const transporteNativo = {
  async invocar(nome, args) {
    const r = await fetch(`/ipc/${encodeURIComponent(nome)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    return lerResposta(r);
  },
  async invocarBruto(nome, bytes, cabecalhos) {
    const r = await fetch(`/ipc/${encodeURIComponent(nome)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream', ...cabecalhos },
      body: bytes,
    });
    return lerResposta(r);
  },
  async shell(pedido, corpo) {
    const r = await fetch(`/shell/${pedido}`, { method: 'POST', body: JSON.stringify(corpo ?? {}) });
    return lerResposta(r);
  },
};

let transporte = globalThis.__nimbraFalso ?? transporteNativo;

// Replaces the way to the core (a fake in tests); events still arrive through `receber`.
export function definirInterface(novo) {
  transporte = novo ?? transporteNativo;
}

export function invocar(nome, args = {}) {
  return transporte.invocar(nome, args);
}

export function invocarBruto(nome, bytes, cabecalhos = {}) {
  return transporte.invocarBruto(nome, bytes, cabecalhos);
}

export function ouvir(evento, fn) {
  if (!ouvintes.has(evento)) ouvintes.set(evento, new Set());
  ouvintes.get(evento).add(fn);
  return () => ouvintes.get(evento)?.delete(fn);
}

export async function emitirPara(rotulo, evento, dado = null) {
  try {
    await transporte.shell('emitir', { rotulo, evento, dado });
  } catch {
    // Event emission failures are ignored by every sender.
  }
}

export function arrastarJanela() {
  return transporte.shell('arrastar', {}).catch(() => {});
}

export function redimensionarJanela(borda) {
  return transporte.shell('redimensionar', { borda }).catch(() => {});
}

// File drags over this page's own window arrive as the shell events "arrasto:entrou"
// {caminhos}, "arrasto:sobre", "arrasto:soltou" {caminhos} and "arrasto:saiu": listen with `ouvir`.

// The core delivers events by calling this.
globalThis.__nimbra = { receber };
export { receber };

// --- texts for Claude Code's tool calls ------------------------------------------------------

// Tool inputs come from outside: anything that is not a text field reads as empty.
export function lerCampo(entrada, campo) {
  if (entrada === null || typeof entrada !== 'object' || Array.isArray(entrada)) return '';
  const v = entrada[campo];
  return typeof v === 'string' ? v : '';
}

export function lerMcp(nome) {
  const m = /^mcp__([\s\S]+?)__([\s\S]+)$/.exec(String(nome ?? ''));
  return m ? { servidor: m[1], ferramenta: m[2] } : null;
}

// Lengths are UTF-16 code units, like the page's own string lengths.
export function resumir(valor, maximo = 600) {
  let texto;
  if (typeof valor === 'string') texto = valor;
  else {
    try {
      texto = JSON.stringify(valor, null, 1) ?? '';
    } catch {
      texto = '';
    }
  }
  if (texto.length > maximo) return texto.slice(0, Math.max(0, maximo - 1)) + '…';
  return texto;
}

export function nomeDoArquivo(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = texto.split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto;
}

export function nomeDaPasta(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = texto.replace(/[/\\]+$/, '').split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto || 'Claude Code';
}

function primeiroCampo(entrada, campos) {
  for (const c of campos) {
    const v = lerCampo(entrada, c);
    if (v) return v;
  }
  return '';
}

export function descreverFerramenta(nome, entrada) {
  nome = String(nome ?? '');
  const d = lerCampo(entrada, 'description');
  const p = primeiroCampo(entrada, ['file_path', 'notebook_path', 'path']);
  const r = (titulo, detalhe, nota) => ({ titulo, detalhe, nota });
  switch (nome) {
    case 'Bash':
    case 'PowerShell':
      return r('Rodar um comando', resumir(lerCampo(entrada, 'command'), 600), d);
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
      return r(`Editar ${nomeDoArquivo(p)}`, p, d);
    case 'Write':
      return r(`Criar ${nomeDoArquivo(p)}`, p, d);
    case 'Read':
      return r(`Ler ${nomeDoArquivo(p)}`, p, d);
    case 'WebFetch':
      return r('Abrir uma página', lerCampo(entrada, 'url'), lerCampo(entrada, 'prompt') ? '' : d);
    case 'WebSearch':
      return r('Pesquisar na web', lerCampo(entrada, 'query'), d);
    case 'Glob':
    case 'Grep':
      return r('Procurar nos arquivos', lerCampo(entrada, 'pattern'), p);
    case 'Task':
    case 'Agent':
      return r('Chamar um agente', d || lerCampo(entrada, 'subagent_type'), '');
  }
  const mcp = lerMcp(nome);
  if (mcp) return r(`Usar o ${mcp.servidor}`, `${mcp.ferramenta} ${resumir(entrada, 300)}`, '');
  return r(nome ? `Usar ${nome}` : 'Usar uma ferramenta', resumir(entrada, 400), d);
}

export function fraseDeAcao(nome, entrada) {
  nome = String(nome ?? '');
  const b = nomeDoArquivo(primeiroCampo(entrada, ['file_path', 'notebook_path']));
  const com = (verbo) => (b ? `${verbo} ${b}` : verbo);
  switch (nome) {
    case 'Bash':
    case 'PowerShell':
      return 'rodando um comando';
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
      return com('editando');
    case 'Write':
      return com('escrevendo');
    case 'Read':
      return com('lendo');
    case 'Grep':
    case 'Glob':
      return 'procurando';
    case 'WebFetch':
    case 'WebSearch':
      return 'na web';
    case 'Task':
    case 'Agent':
      return 'com um agente';
    case 'TodoWrite':
      return 'organizando a lista';
    case 'Skill': {
      const skill = lerCampo(entrada, 'skill');
      return skill ? `skill ${skill}` : 'usando uma skill';
    }
    case '':
      return 'trabalhando';
  }
  const mcp = lerMcp(nome);
  return mcp ? `no ${mcp.servidor}` : `usando ${nome}`;
}

// --- numbers, times and words -------------------------------------------------------------------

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

// The current media position, moved on by the time since the player last reported it.
export function posicaoAtual(midia, agora = Date.now()) {
  if (!midia) return 0;
  const decorrido = midia.tocando ? agora - (Number(midia.atualizado_ms) || 0) : 0;
  let pos = (Number(midia.posicao_ms) || 0) + Math.max(0, decorrido);
  const duracao = Number(midia.duracao_ms) || 0;
  if (duracao > 0) pos = Math.min(pos, duracao);
  return pos;
}

// --- shuffle effect of button labels ------------------------------------------------------------

const menosMovimento =
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
const GLIFOS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ[]()</>{}#$%&/()=?@*!-_01';
const textosOriginais = new WeakMap();
const efeitos = new WeakMap();

export function embaralhar(el, passo = 40) {
  if (menosMovimento || !el) return;
  if (!textosOriginais.has(el)) textosOriginais.set(el, el.textContent);
  const original = textosOriginais.get(el);
  const letras = Array.from(original);
  const posicoes = [];
  letras.forEach((c, i) => {
    if (!/\s/.test(c)) posicoes.push(i);
  });
  const n = posicoes.length;
  if (n === 0) return;

  const anterior = efeitos.get(el);
  if (anterior) cancelAnimationFrame(anterior.quadro);
  // Keep the button's width while its label changes glyphs.
  el.style.display = 'inline-block';
  el.style.width = `${el.getBoundingClientRect().width}px`;

  const total = (n + 3) * passo;
  const sorteados = new Array(n).fill('');
  let inicio = null;
  let ultimoSorteio = -Infinity;
  const efeito = { quadro: 0 };
  efeitos.set(el, efeito);

  const quadro = (t) => {
    if (inicio === null) inicio = t;
    const d = t - inicio;
    if (d >= total) {
      el.textContent = original;
      el.style.width = '';
      efeitos.delete(el);
      return;
    }
    if (t - ultimoSorteio >= 250) {
      for (let i = 0; i < n; i++) sorteados[i] = GLIFOS[Math.floor(Math.random() * GLIFOS.length)];
      ultimoSorteio = t;
    }
    const f = Math.ceil(d / passo);
    const mostrar = letras.slice();
    for (let k = Math.max(0, f - 3); k < Math.min(f, n); k++) mostrar[posicoes[k]] = sorteados[k];
    el.textContent = mostrar.join('');
    efeito.quadro = requestAnimationFrame(quadro);
  };
  efeito.quadro = requestAnimationFrame(quadro);
}

// --- icons ----------------------------------------------------------------------------------------

const svg = (miolo, classe = '') =>
  `<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="${classe}">${miolo}</svg>`;
const cheio = 'fill="currentColor" stroke="none"';

export const iconeFeito = (classe = '') => svg('<path d="M5 12.5l4.5 4.5L19 7.5"/>', classe);
export const iconeSeta = svg('<path d="M7 17L17 7"/><path d="M8 7h9v9"/>', 'seta');
export const iconeTocar = svg(`<path ${cheio} d="M7 4.8v14.4a1 1 0 0 0 1.5.86l11.5-7.2a1 1 0 0 0 0-1.72L8.5 3.94A1 1 0 0 0 7 4.8z"/>`);
export const iconePausar = svg(`<rect ${cheio} x="6" y="4" width="4" height="16" rx="1.6"/><rect ${cheio} x="14" y="4" width="4" height="16" rx="1.6"/>`);
export const iconeProxima = svg(`<path ${cheio} d="M5 5.5v13a1 1 0 0 0 1.55.83l9.2-6.5a1 1 0 0 0 0-1.66l-9.2-6.5A1 1 0 0 0 5 5.5z"/><path d="M19 5v14"/>`);
export const iconeAnterior = svg(`<path d="M5 5v14"/><path ${cheio} d="M19 5.5v13a1 1 0 0 1-1.55.83l-9.2-6.5a1 1 0 0 1 0-1.66l9.2-6.5A1 1 0 0 1 19 5.5z"/>`);
export const iconeAgua = svg('<path d="M12 2.7c3.6 4 6 7.3 6 10.5a6 6 0 0 1-12 0c0-3.2 2.4-6.5 6-10.5z"/>');
export const iconeFoco = svg('<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4"/>');
export const iconeImagem = svg('<rect x="3" y="4" width="18" height="16" rx="2.5"/><circle cx="9" cy="9.5" r="1.6"/><path d="M21 16l-5.5-5.5L5 20"/>');
export const iconeTerminal = svg('<path d="M5 7l5 5-5 5"/><path d="M12 18h7"/>');
export const iconeAlerta = svg('<path d="M10.3 3.9L2.4 17.6A2 2 0 0 0 4.1 20.6h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4"/><path d="M12 17h.01"/>');
export const iconeWidget = svg('<path d="M14 4h6v6"/><path d="M20 4l-7 7"/><path d="M10 20H4v-6"/><path d="M4 20l7-7"/>');
export const iconeFixar = svg('<path d="M9 4h6"/><path d="M10 4v5.5L7 13h10l-3-3.5V4"/><path d="M12 13v7"/>');
export const iconeFechar = svg('<path d="M6 6l12 12"/><path d="M18 6L6 18"/>');
