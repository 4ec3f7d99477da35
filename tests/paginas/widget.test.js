// The widget in Chromium: the island's relay (what crosses, and when) and the widget page fed
// with what the relay sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { servir, abrirNavegador, Ilha, CLAUDE_LIGADA } from './navegador.js';

let servidor;
let navegador;
before(async () => {
  servidor = await servir();
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador?.close();
  await servidor?.fechar();
});

const INICIO = new Date('2026-12-15T12:00:30');
const PRONTA_COM_WIDGET = { versao: '0.1.0', claude: CLAUDE_LIGADA, iniciar_com_windows: false, porta: 47653, widget: true };
const CAPA = 'data:image/png;base64,AAAA';
const musica = (extra = {}) => ({ titulo: 'Sunday Light', artista: 'Trio Velumbo', app: 'Spotify', tocando: true, posicao_ms: 1000, duracao_ms: 200000, atualizado_ms: INICIO.getTime(), capa: CAPA, ...extra });
const evento = (evento, sessao, extra = {}) => ({ evento, sessao, pasta: `/home/ana/${sessao}`, ferramenta: '', entrada: {}, tipo: '', mensagem: '', ...extra });
const pedido = (id, sessao) => ({ id, sessao, pasta: `/home/ana/${sessao}`, ferramenta: 'Bash', entrada: { command: 'ls -la' }, pode_sempre: true, limite_seg: 120 });

function erros(pagina) {
  return pagina.erros.filter((e) => !e.startsWith('Failed to load resource'));
}

async function comIlha(opcoes, corpo) {
  const ilha = await Ilha.abrir(navegador, servidor.url, { tempo: INICIO, respostas: { pronta: PRONTA_COM_WIDGET }, ...opcoes });
  try {
    await corpo(ilha);
    assert.deepEqual(erros(ilha), [], 'erros na ilha');
  } finally {
    await ilha.fechar();
  }
}

async function comWidget(opcoes, corpo) {
  const w = await Ilha.abrir(navegador, servidor.url, { tempo: INICIO, largura: 380, altura: 480, pagina: 'widget.html', esperar: 'widget_fixo', ...opcoes });
  try {
    await corpo(w);
    assert.deepEqual(erros(w), [], 'erros no widget');
  } finally {
    await w.fechar();
  }
}

// The relay's emits to the widget window, by event name, and then forgotten.
async function enviados(ilha) {
  const todos = await ilha.page.evaluate(() => window.__chamadas.filter((c) => c.shell === 'emitir' && c.corpo.rotulo === 'widget').map((c) => c.corpo));
  await ilha.limparChamadas();
  const por = (nome) => todos.filter((c) => c.evento === nome).map((c) => c.dado);
  return { vista: por('vista'), capa: por('vista-capa'), letra: por('vista-letra') };
}

// The lyrics lookup ends on its own time (a fetch, not a timer): wait until the page says so.
async function fimDaBusca(ilha) {
  const buscando = () => ilha.page.evaluate(async () => (await import('/assets/ilha/estado.js')).vivo.letraBuscando);
  while (await buscando()) await new Promise((ok) => setTimeout(ok, 20));
}

const corpoDoWidget = (w) => w.page.locator('#corpo');

test('o relé manda a vista só quando muda, a capa e a letra só quando trocam', async () => {
  await comIlha({}, async (ilha) => {
    let e = await enviados(ilha);
    assert.equal(e.vista.length, 1, 'primeiro render manda a vista');

    // The lookup runs and ends without lyrics: two views, the cover once, no list to send.
    await ilha.enviar('midia', musica());
    await fimDaBusca(ilha);
    e = await enviados(ilha);
    assert.deepEqual(e.vista.map((v) => v.buscandoLetra), [true, false]);
    assert.equal(e.vista[0].midia.capa, null, 'a capa não vai dentro da vista');
    assert.deepEqual(e.capa, [CAPA]);
    assert.deepEqual(e.letra, []);

    // Renders with nothing new send nothing.
    await ilha.avancar(3000);
    e = await enviados(ilha);
    assert.deepEqual(e, { vista: [], capa: [], letra: [] });

    // A new position changes the view only.
    await ilha.enviar('midia', musica({ posicao_ms: 9000 }));
    e = await enviados(ilha);
    assert.equal(e.vista.length, 1);
    assert.deepEqual([e.capa, e.letra], [[], []]);

    await ilha.enviar('midia', musica({ titulo: 'Outra', capa: null }));
    await fimDaBusca(ilha);
    e = await enviados(ilha);
    assert.deepEqual(e.capa, [null]);

    // The widget asks: everything again, at once.
    await ilha.enviar('widget-pronto', null);
    e = await enviados(ilha);
    assert.deepEqual([e.vista.length, e.capa, e.letra], [1, [null], [null]]);
  });
});

test('com o widget fechado nada atravessa; reaberto, recebe tudo', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.enviar('widget', false);
    await enviados(ilha);
    await ilha.enviar('midia', musica());
    await fimDaBusca(ilha);
    await ilha.enviar('claude', evento('UserPromptSubmit', 'loja'));
    assert.deepEqual(await enviados(ilha), { vista: [], capa: [], letra: [] });

    // The event alone sends nothing; the next render does.
    await ilha.enviar('widget', true);
    let e = await enviados(ilha);
    await ilha.enviar('claude', evento('PreToolUse', 'loja', { ferramenta: 'Read', entrada: { file_path: '/a/b.c' } }));
    e = await enviados(ilha);
    assert.equal(e.vista.length, 1);
    assert.equal(e.vista[0].sessoes[0].id, 'loja');

    await ilha.enviar('widget-pronto', null);
    e = await enviados(ilha);
    assert.deepEqual([e.vista.length, e.capa, e.letra.length], [1, [CAPA], 1]);
  });
});

test('durante o tour o widget recebe o estado vivo', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.enviar('demo');
    await ilha.avancar(4000);
    await ilha.enviar('claude', evento('UserPromptSubmit', 'api'));
    await ilha.avancar(8000);
    const e = await enviados(ilha);
    assert.ok(e.vista.length >= 1);
    for (const v of e.vista) {
      assert.ok(v.sessoes.every((c) => c.id === 'api'), 'nenhuma conversa da demonstração');
      assert.deepEqual(v.pedidos, []);
    }
    assert.deepEqual(e.vista.at(-1).sessoes.map((c) => c.id), ['api']);
    assert.ok(!(await ilha.texto()).includes('api'), 'a ilha segue na demonstração');
  });
});

test('o widget antes da primeira vista, e com pedidos, música e conversas', async () => {
  await comWidget({}, async (w) => {
    assert.equal(await corpoDoWidget(w).innerText(), 'Conectando na nimbra…');
    const pronto = await w.page.evaluate(() => window.__chamadas.filter((c) => c.shell === 'emitir').map((c) => c.corpo));
    assert.deepEqual(pronto, [{ rotulo: 'nimbra', evento: 'widget-pronto', dado: null }]);

    const sessoes = Array.from({ length: 6 }, (_, i) => ({ id: `s${i}`, pasta: `/p/s${i}`, estado: 'trabalhando', acao: `lendo ${i}.c`, ts: INICIO.getTime() - i * 120000 }));
    const vista = {
      claude: CLAUDE_LIGADA,
      sessoes,
      pedidos: [{ ...pedido('p1', 's0'), chegou: INICIO.getTime() }, { ...pedido('p2', 's1'), chegou: INICIO.getTime() }],
      midia: { ...musica(), capa: null },
      foco: null,
      agua: { intervalo: 0, copos: 0 },
      buscandoLetra: true,
    };
    await w.enviar('vista', vista);
    const corpo = corpoDoWidget(w);
    assert.equal(await corpo.locator('.sessao').count(), 5);
    assert.equal(await corpo.locator('.pedido .fila').innerText(), '+1');
    assert.equal(await corpo.locator('.pedido pre.term').innerText(), '$ls -la');
    assert.equal(await corpo.locator('.karaoke-vazio').innerText(), 'Procurando a letra…');
    assert.equal(await corpo.locator('img.capa').count(), 0);

    await w.enviar('vista-capa', CAPA);
    assert.equal(await corpo.locator('img.capa').getAttribute('src'), CAPA);
    await w.enviar('vista-letra', [{ ms: 0, texto: 'primeira' }, { ms: 3000, texto: 'segunda' }, { ms: 6000, texto: 'terceira' }]);
    assert.equal(await corpo.locator('[data-vivo=agora]').innerText(), 'primeira');
    assert.equal(await corpo.locator('[data-vivo=depois]').innerText(), 'segunda');
    await w.avancar(2500);
    assert.equal(await corpo.locator('[data-vivo=agora]').innerText(), 'segunda');
    assert.equal(await corpo.locator('[data-vivo=antes]').innerText(), 'primeira');

    await w.enviar('vista-letra', null);
    await w.enviar('vista', { ...vista, buscandoLetra: false });
    assert.equal(await corpo.locator('.karaoke-vazio').innerText(), 'Essa música não tem letra sincronizada no lrclib.net.');

    // A request button goes back to the island with the request's id.
    await w.limparChamadas();
    await corpo.locator('[data-acao=permitir]').click();
    const acoes = await w.page.evaluate(() => window.__chamadas.filter((c) => c.shell === 'emitir').map((c) => c.corpo));
    assert.deepEqual(acoes, [{ rotulo: 'nimbra', evento: 'acao', dado: { acao: 'permitir', id: 'p1' } }]);
  });
});

test('uma conversa que terminou segue "pronto" no widget depois de parar; a ilha mostra três, o widget cinco', async () => {
  let vista;
  await comIlha({}, async (ilha) => {
    for (const nome of ['a', 'b', 'c', 'd', 'e']) await ilha.enviar('claude', evento('UserPromptSubmit', nome));
    await ilha.enviar('claude', evento('Stop', 'e'));
    await ilha.avancar(9000);
    await ilha.enviar('painel');
    const linhas = await ilha.atual().locator('.sessao .estado').allInnerTexts();
    assert.equal(linhas.length, 3);
    assert.equal(linhas[0], 'parado');
    const e = await enviados(ilha);
    vista = e.vista.at(-1);
  });
  await comWidget({}, async (w) => {
    await w.enviar('vista', vista);
    const estados = await corpoDoWidget(w).locator('.sessao .estado').allInnerTexts();
    assert.equal(estados.length, 5);
    assert.equal(estados[0], 'pronto');
  });
});

test('botões da cabeça: fixar, fechar e a alça', async () => {
  await comWidget({ respostas: { widget_fixo: false, widget_fixar: true } }, async (w) => {
    const fixar = w.page.locator('[data-janela=fixar]');
    assert.equal(await fixar.getAttribute('class'), 'icone');
    assert.equal(await fixar.getAttribute('title'), 'Fixar por cima das janelas');
    await fixar.click();
    await w.esperarRender();
    assert.deepEqual((await w.chamadas('widget_fixar')).map((c) => c.args), [{ fixo: true }]);
    assert.equal(await fixar.getAttribute('class'), 'icone ligado');
    assert.equal(await fixar.getAttribute('title'), 'Por cima das janelas (clique para soltar)');

    // A failing pin leaves the button as it was.
    await w.responder('widget_fixar', { __erro: 'não deu' });
    await fixar.click();
    await w.esperarRender();
    assert.equal(await fixar.getAttribute('class'), 'icone ligado');

    await w.page.locator('[data-janela=fechar]').click();
    await w.esperarRender();
    assert.equal((await w.chamadas('widget_fechar')).length, 1);

    const alca = w.page.locator('[data-alca]');
    await w.limparChamadas();
    await alca.click({ button: 'right' });
    await alca.hover();
    await w.page.mouse.down();
    await w.page.mouse.up();
    const shell = await w.page.evaluate(() => window.__chamadas.filter((c) => c.shell));
    assert.deepEqual(shell, [{ shell: 'redimensionar', corpo: { borda: 'SouthEast' } }]);
  });
});
