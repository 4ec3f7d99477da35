// The demo of the notices in Chromium with a fake page interface and a paused clock: its twelve
// scenes and their timing, clicks, the reasons that stop it, and the live state that goes on
// underneath it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { prepararNavegador } from './navegador.js';

const paginas = prepararNavegador();

const INICIO = new Date('2026-12-15T12:00:30');
const HOJE = '2026-12-15';

async function comIlha(opcoes, corpo) {
  const ilha = await paginas.abrir({ tempo: INICIO, ...opcoes });
  try {
    await corpo(ilha);
    assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), [], 'erros na página');
  } finally {
    await ilha.fechar();
  }
}

const evento = (evento, sessao, extra = {}) => ({ evento, sessao, pasta: `/home/ana/${sessao}`, ferramenta: '', entrada: {}, tipo: '', mensagem: '', ...extra });
const pedido = (id, sessao) => ({ id, sessao, pasta: `/home/ana/${sessao}`, ferramenta: 'Edit', entrada: { file_path: '/home/ana/x.c', old_string: 'int a;', new_string: 'long a;' }, pode_sempre: false, limite_seg: 120 });
const registros = async (ilha) => (await ilha.chamadas('registrar_tela')).map((c) => c.args.texto);

// What the island shows, in a few words: enough to tell the scenes apart.
function cena(ilha) {
  return ilha.atual().evaluate((el) => {
    const t = (sel) => el.querySelector(sel)?.textContent ?? '';
    if (el.querySelector('[data-pedido]')) return `pedido ${el.querySelector('[data-pedido]').dataset.pedido}: ${t('.titulo')} | ${t('pre.term')} | ${t('.nota')}`;
    if (el.querySelector('.aviso')) return `aviso: ${t('.aviso .titulo')} | ${t('.aviso .nota')} | ${[...el.querySelectorAll('button')].map((b) => b.textContent).join(', ')}`;
    if (el.querySelector('.secao')) {
      const sessoes = [...el.querySelectorAll('.sessao')].map((s) => `${s.querySelector('.nome').textContent} ${s.querySelector('.estado').textContent} ${s.querySelector('.quando').textContent}`);
      return `painel: ${t('.faixa-titulo')} · ${t('.faixa-artista')} · letra ${!!el.querySelector('.letra')} · ${sessoes.join(', ')}`;
    }
    const marca = el.querySelector('.ponto.vivo') ? 'vivo' : el.querySelector('.ponto.espera') ? 'espera' : el.querySelector('svg.feito') ? 'feito' : el.querySelector('.barras') ? 'barras' : 'ponto';
    return `linha ${marca}: ${t('.rotulo')}${t('.extra')}`;
  });
}

const CENAS = [
  [3500, 'linha vivo: loja · editando index.astro'],
  [7000, 'pedido demo: Rodar um comando | $npm run deploy -- --prod | Publica o site na Vercel'],
  [3500, 'linha espera: loja · pedindo permissão no terminal'],
  [3500, 'linha vivo: loja · rodando um comando+1'],
  [3500, 'linha feito: loja · pronto'],
  [5000, 'aviso: loja está esperando você | O Claude Code terminou e espera a sua próxima mensagem. | Ok'],
  [3500, 'linha barras: Sunday Light'],
  [11000, 'painel: Sunday Light · Trio Velumbo · Spotify · letra true · loja parado há 2 min'],
  [4500, 'aviso: Foco de 25 min feito | Levanta, estica as pernas e bebe uma água. | Ok, Mais 25'],
  [4500, 'aviso: Hora de beber água | Vai ser o copo 3 de hoje. | Daqui a 10 min, Bebi'],
  [4500, 'aviso: Virou WebP | 2,4 MB → 380 KB · 84% menor | Ok, Mostrar'],
  [9000, 'aviso: Esses são os avisos da nimbra | Cada um aparece sozinho quando acontece. Os números e nomes foram só de exemplo. | Ok'],
];

test('left alone, the tour shows its twelve scenes for 63 s and logs steps 2 to 13 with "tempo"', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.enviar('demo');
    // esperarRender moved the clock 40 ms into the first step.
    let dentro = 40;
    for (const [i, [dura, esperado]] of CENAS.entries()) {
      assert.equal(await cena(ilha), esperado, `passo ${i + 1}`);
      if (i === 1) {
        assert.equal(await ilha.page.locator('#nimbra.chama').count(), 1);
        assert.deepEqual((await ilha.chamadas('urgente')).at(-1).args, { sim: true });
        // No "Sempre" is missing: the demo request may be answered always.
        assert.equal(await ilha.atual().locator('[data-acao=sempre]').count(), 1);
      }
      await ilha.avancar(dura - dentro - 1);
      assert.equal(await cena(ilha), esperado, `passo ${i + 1} ainda`);
      await ilha.avancar(1);
      dentro = 0;
    }
    await ilha.esperarRender();
    assert.equal(await cena(ilha), 'linha ponto: ');
    assert.deepEqual((await ilha.chamadas('urgente')).at(-1).args, { sim: false });
    assert.deepEqual(await registros(ilha), [
      'ver os avisos',
      ...Array.from({ length: 12 }, (_, i) => `avisos: passo ${i + 2} (tempo)`),
    ]);
  });
});

test('a click moves the tour on without carrying out the action; the last Ok ends it', async () => {
  await comIlha({}, async (ilha) => {
    // Started from the panel's link: the panel closes, and stays closed after the tour.
    await ilha.enviar('painel');
    await ilha.enviar('cursor', { dentro: true });
    await ilha.clicar('demo');
    await ilha.esperarRender();
    await ilha.avancar(3500);
    // The demo's card wears the guard of a fresh card; a click on it still moves the tour on.
    await ilha.clicarNoCentro('permitir');
    await ilha.esperarRender();
    assert.equal(await cena(ilha), CENAS[2][1]);
    assert.deepEqual(await ilha.chamadas('decidir'), []);
    // The clicked step's timer is gone: the next one runs for its own duration.
    await ilha.avancar(3400);
    assert.equal(await cena(ilha), CENAS[2][1]);
    await ilha.avancar(100);
    assert.equal(await cena(ilha), CENAS[3][1]);
    for (let i = 3; i < 8; i++) await ilha.avancar(CENAS[i][0]);
    assert.equal(await cena(ilha), CENAS[8][1]);
    await ilha.clicar('foco-25');
    await ilha.esperarRender();
    await ilha.clicar('agua-bebi');
    await ilha.esperarRender();
    await ilha.clicar('abrir-pasta');
    await ilha.esperarRender();
    assert.equal(await cena(ilha), CENAS[11][1]);
    await ilha.clicar('aviso-fechar');
    await ilha.esperarRender();
    assert.match(await cena(ilha), /^linha ponto/);
    assert.deepEqual(await ilha.chamadas('abrir_pasta'), []);
    assert.equal(await ilha.page.evaluate(() => localStorage.getItem('nimbra.agua')), null);
    // Nothing the clicks asked for happened: no focus period runs.
    await ilha.avancar(26 * 60000);
    assert.doesNotMatch(await cena(ilha), /Foco/);
    assert.deepEqual((await registros(ilha)).slice(0, 7), [
      'ver os avisos',
      'avisos: passo 2 (tempo)',
      'avisos: passo 3 (clique em permitir)',
      'avisos: passo 4 (tempo)',
      'avisos: passo 5 (tempo)',
      'avisos: passo 6 (tempo)',
      'avisos: passo 7 (tempo)',
    ]);
    assert.deepEqual((await registros(ilha)).slice(7), [
      'avisos: passo 8 (tempo)',
      'avisos: passo 9 (tempo)',
      'avisos: passo 10 (clique em foco-25)',
      'avisos: passo 11 (clique em agua-bebi)',
      'avisos: passo 12 (clique em abrir-pasta)',
      'avisos: passo 13 (clique em aviso-fechar)',
    ]);
  });
});

test('a real permission request stops the tour and shows its card; with one queued the tour does not start', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.enviar('demo');
    await ilha.avancar(3500);
    assert.match(await cena(ilha), /^pedido demo/);
    await ilha.enviar('permissao', pedido('p0', 'api'));
    assert.equal(await cena(ilha), 'pedido p0: Editar x.c | -int a;+long a; | ');
    assert.deepEqual((await registros(ilha)).at(-1), 'avisos: parou (pedido de verdade)');
    await ilha.avancar(70000);
    assert.match(await cena(ilha), /^pedido p0/);

    await ilha.limparChamadas();
    await ilha.enviar('demo');
    await ilha.enviar('acao', { acao: 'demo' });
    assert.match(await cena(ilha), /^pedido p0/);
    assert.deepEqual(await registros(ilha), []);
    await ilha.clicar('permitir');
    await ilha.esperarRender();
    assert.deepEqual((await ilha.chamadas('decidir')).map((c) => c.args), [{ id: 'p0', acao: 'permitir' }]);
  });
});

test('the tray panel, dragged files and widget actions stop the tour; the pointer is ignored while it runs', async () => {
  const casos = [
    { nome: 'painel', enviar: ['painel', null], motivo: 'painel pela bandeja', depois: /^painel/ },
    { nome: 'arrasto', enviar: ['arrasto:entrou', { caminhos: ['/a/notas.txt'] }], motivo: 'arrastou arquivo', depois: /^linha ponto/ },
    { nome: 'widget', enviar: ['acao', { acao: 'foco-25' }], motivo: 'widget: foco-25', depois: /^linha ponto: Foco25:00$/ },
  ];
  for (const c of casos) {
    await comIlha({}, async (ilha) => {
      // The pointer came just before the demo: the panel it was about to open stays shut.
      await ilha.enviar('cursor', { dentro: true });
      await ilha.enviar('demo');
      await ilha.avancar(300);
      assert.equal(await cena(ilha), CENAS[0][1], c.nome);
      await ilha.enviar('cursor', { dentro: true });
      await ilha.avancar(300);
      assert.equal(await cena(ilha), CENAS[0][1], c.nome);
      await ilha.enviar('cursor', { dentro: false });
      await ilha.avancar(3500);
      assert.equal(await cena(ilha), CENAS[1][1], c.nome);
      await ilha.enviar(...c.enviar);
      assert.match(await cena(ilha), c.depois, c.nome);
      assert.equal((await registros(ilha)).at(-1), `avisos: parou (${c.motivo})`, c.nome);
      // No step comes after a stop.
      await ilha.avancar(8000);
      assert.equal((await registros(ilha)).filter((r) => r.startsWith('avisos: passo')).length, 1, c.nome);
    });
  }
});

test('during the tour native events change the live state, which the relay sees and the island does not', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.page.evaluate(async () => {
      const { definirRetransmissao } = await import('/assets/ilha/render.js');
      window.__vistas = [];
      definirRetransmissao((s) => window.__vistas.push(JSON.stringify({ sessoes: [...s.sessoes.keys()], pedidos: s.pedidos.length, claude: s.claude?.ligada, titulo: s.midia?.titulo ?? null, avisos: s.avisos.map((a) => a.id) })));
    });
    const ultimaVista = async () => JSON.parse(await ilha.page.evaluate(() => window.__vistas.at(-1)));
    await ilha.enviar('demo');
    assert.deepEqual(await ultimaVista(), { sessoes: [], pedidos: 0, claude: true, titulo: null, avisos: [] });

    await ilha.conversa('api', 'trabalhando', '', { ferramenta: 'Bash' });
    await ilha.enviar('midia', { app: 'Rádio', titulo: 'Ao vivo', artista: '', album: '', tocando: true, posicao_ms: 0, duracao_ms: 0, atualizado_ms: 0, capa: null });
    await ilha.enviar('ponte-erro', 'A porta 47653 já está em uso.');
    await ilha.enviar('claude-estado', { ligada: false, caminho: '', erro: null, ganchos_desligados: false });
    assert.equal(await cena(ilha), CENAS[0][1]);
    assert.deepEqual(await ultimaVista(), { sessoes: ['api'], pedidos: 0, claude: false, titulo: 'Ao vivo', avisos: ['ponte'] });
    await ilha.avancar(3500);
    assert.equal(await cena(ilha), CENAS[1][1]);
    // The scene's own request never reaches the relay.
    assert.equal((await ultimaVista()).pedidos, 0);

    await ilha.enviar('painel');
    assert.equal(await cena(ilha), 'aviso: A nimbra não conseguiu escutar o Claude Code | A porta 47653 já está em uso. Feche o outro programa e abra a nimbra de novo. | Ok');
    await ilha.clicar('aviso-fechar');
    await ilha.esperarRender();
    assert.match(await cena(ilha), /^painel: Ao vivo · Rádio · letra false · api rodando um comando/);
  });
});

test('after the tour, what came due in the live state meanwhile is handled at once', async () => {
  const agua = JSON.stringify({ intervalo: 30, copos: 1, dia: HOJE });
  await comIlha({ local: { 'nimbra.agua': agua } }, async (ilha) => {
    await ilha.conversa('loja', 'pronto', 'pronto');
    await ilha.enviar('claude', evento('Notification', 'api', { tipo: 'x', mensagem: 'Faça login' }));
    await ilha.avancar(29 * 60000 + 30000);
    // The Stop event is old now; a fresh one, and a notice with 15 s to live.
    await ilha.conversa('loja', 'pronto', 'pronto');
    await ilha.enviar('claude', evento('Notification', 'api', { tipo: 'x', mensagem: 'Faça login' }));
    await ilha.enviar('demo');
    await ilha.avancar(60000);
    assert.equal(await cena(ilha), CENAS[11][1]);
    await ilha.avancar(3000);
    // Expired notice gone, the water reminder shown at once, the finished conversation idle.
    assert.equal(await cena(ilha), 'aviso: Hora de beber água | Vai ser o copo 2 de hoje. | Daqui a 10 min, Bebi');
    await ilha.clicar('agua-depois');
    await ilha.esperarRender();
    assert.equal(await cena(ilha), 'linha ponto: ');
  });
});

test('a welcome due while the tour runs waits for it', async () => {
  const desligada = { ligada: false, caminho: '', erro: null, ganchos_desligados: false };
  const pronta = { versao: '0.1.0', claude: desligada, iniciar_com_windows: false, porta: 47653, widget: false };
  await comIlha({ respostas: { pronta, claude_estado: desligada } }, async (ilha) => {
    await ilha.enviar('demo');
    await ilha.avancar(1000);
    assert.equal(await cena(ilha), CENAS[0][1]);
    await ilha.enviar('arrasto:entrou', { caminhos: [] });
    assert.match(await cena(ilha), /^aviso: Oi, eu sou a Nimbra\./);
  });
});
