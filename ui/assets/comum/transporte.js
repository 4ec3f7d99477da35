// The page side of the contract with the core: commands, events and window drags. Tests replace
// the way to the core with `definirInterface` (or by setting `__nimbraFalso` before loading).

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
  async codificarWebp(rgba, largura, altura, qualidade) {
    const r = await fetch('/shell/webp', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/octet-stream',
        'X-Largura': String(largura),
        'X-Altura': String(altura),
        'X-Qualidade': String(qualidade),
      },
      body: rgba,
    });
    return lerResposta(r);
  },
  async codificarImagemWebp(imagem, ladoMaximo, qualidade) {
    const r = await fetch('/shell/webp-de-imagem', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/octet-stream',
        'X-Lado-Maximo': String(ladoMaximo),
        'X-Qualidade': String(qualidade),
      },
      body: imagem,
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

// A command whose answer nobody waits for, sent the shortest way the desktop layer has (a script
// message, straight to the core); a failure is the core's to log.
export function enviar(nome, args = {}) {
  const canal = transporte === transporteNativo ? globalThis.webkit?.messageHandlers?.nimbra : null;
  if (!canal) {
    invocar(nome, args).catch((e) => registrar(`${nome}: ${e}`));
    return;
  }
  canal.postMessage(JSON.stringify({ nome, args }));
}

// The text ends up in the activity log.
export function registrar(texto) {
  invocar('registrar_tela', { texto: String(texto) }).catch(() => {});
}

export function invocarBruto(nome, bytes, cabecalhos = {}) {
  return transporte.invocarBruto(nome, bytes, cabecalhos);
}

// RGBA pixels encoded as WebP by the desktop layer (quality 0 to 1); null when there is no
// encoder on this side.
export function codificarWebpNativo(rgba, largura, altura, qualidade) {
  return transporte.codificarWebp ? transporte.codificarWebp(rgba, largura, altura, qualidade) : Promise.resolve(null);
}

// An image file's bytes decoded, scaled to at most `ladoMaximo` on its longest side and encoded
// as WebP by the desktop layer; null when there is no such step on this side.
export function codificarImagemWebpNativo(imagem, ladoMaximo, qualidade) {
  return transporte.codificarImagemWebp
    ? transporte.codificarImagemWebp(imagem, ladoMaximo, qualidade)
    : Promise.resolve(null);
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
