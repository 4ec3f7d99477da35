// The island's own notices in Chromium with a fake page interface and a paused clock: water
// settings in local storage, the focus timer, the welcome notice and the actions relayed from
// the widget window.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { prepararNavegador, CLAUDE_LIGADA } from './navegador.js';

const paginas = prepararNavegador();

const INICIO = new Date('2026-12-15T12:00:30');
const HOJE = '2026-12-15';
const DESLIGADA = { ligada: false, caminho: '', erro: null, ganchos_desligados: false };
const prontaCom = (claude) => ({ versao: '0.1.0', claude, iniciar_com_windows: false, porta: 47653, widget: false });

async function comIlha(opcoes, corpo) {
  const ilha = await paginas.abrir({ tempo: INICIO, ...opcoes });
  try {
    await corpo(ilha);
    assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), [], 'erros na página');
  } finally {
    await ilha.fechar();
  }
}

const titulo = (ilha) => ilha.atual().locator('.aviso .titulo').textContent();
const temAviso = async (ilha) => (await ilha.atual().locator('.aviso').count()) > 0;
const guardada = async (ilha) => JSON.parse(await ilha.page.evaluate(() => localStorage.getItem('nimbra.agua')));
const doWidget = (ilha, acao, extra = {}) => ilha.enviar('acao', { acao, ...extra });
const vivo = (ilha, campo) => ilha.page.evaluate(async (c) => (await import('/assets/ilha/estado.js')).vivo[c], campo);
const ferramentas = (ilha) => ilha.atual().locator('.ferramentas button').evaluateAll((bs) => bs.map((b) => b.textContent));

test('water: unreadable stored settings give the defaults, nothing reported', async () => {
  for (const guardado of ['{quebrado', '"texto"', 'null', '[]', '{"intervalo":"60","copos":0,"dia":"2026-12-15"}', '{"intervalo":-30,"copos":1,"dia":"2026-12-15"}']) {
    await comIlha({ local: { 'nimbra.agua': guardado } }, async (ilha) => {
      await ilha.enviar('painel');
      assert.deepEqual((await ferramentas(ilha)).slice(2), ['Bebi 0 copos hoje', 'a cada 60 min'], guardado);
      // The default reminder comes 60 minutes after load.
      await ilha.avancar(59 * 60000);
      assert.equal(await temAviso(ilha), false, guardado);
      await ilha.avancar(60000);
      assert.equal(await titulo(ilha), 'Hora de beber água', guardado);
      assert.equal(await ilha.atual().locator('.aviso .nota').textContent(), 'O primeiro copo de hoje.');
    });
  }
});

test('water: the interval cycle, an unknown interval, each stored', async () => {
  const casos = [[30, 45], [45, 60], [60, 90], [90, 0], [0, 30], [17, 30]];
  for (const [de, para] of casos) {
    await comIlha({ local: { 'nimbra.agua': JSON.stringify({ intervalo: de, copos: 2, dia: HOJE }) } }, async (ilha) => {
      const t = await ilha.page.evaluate(() => Date.now());
      await doWidget(ilha, 'agua-ciclo');
      assert.deepEqual(await guardada(ilha), { intervalo: para, copos: 2, dia: HOJE }, `${de} → ${para}`);
      if (para) assert.equal((await vivo(ilha, 'aguaProximo')) - t, para * 60000);
    });
  }
});

test('water: "Bebi" while the reminder is off schedules 60 min ahead and nothing fires while off', async () => {
  await comIlha({ local: { 'nimbra.agua': JSON.stringify({ intervalo: 90, copos: 0, dia: HOJE }) } }, async (ilha) => {
    await ilha.avancar(90 * 60000);
    assert.equal(await titulo(ilha), 'Hora de beber água');
    // Switched off from the widget while the reminder is still on the island.
    await doWidget(ilha, 'agua-ciclo');
    assert.equal((await guardada(ilha)).intervalo, 0);
    const t = await ilha.page.evaluate(() => Date.now());
    await ilha.clicar('agua-bebi');
    await ilha.esperarRender();
    assert.equal((await vivo(ilha, 'aguaProximo')) - t, 60 * 60000);
    assert.deepEqual(await guardada(ilha), { intervalo: 0, copos: 1, dia: HOJE });
    assert.equal(await temAviso(ilha), false);
    await ilha.avancar(3 * 3600000);
    assert.equal(await temAviso(ilha), false);
    await ilha.enviar('painel');
    assert.deepEqual((await ferramentas(ilha)).slice(2), ['Lembrete de água desligado']);
  });
});

test('water: "Daqui a 10 min" puts the next reminder 10 minutes on whatever the interval', async () => {
  await comIlha({ local: { 'nimbra.agua': JSON.stringify({ intervalo: 45, copos: 3, dia: HOJE }) } }, async (ilha) => {
    await ilha.avancar(45 * 60000);
    assert.equal(await ilha.atual().locator('.aviso .nota').textContent(), 'Vai ser o copo 4 de hoje.');
    await ilha.clicar('agua-depois');
    await ilha.esperarRender();
    assert.equal(await temAviso(ilha), false);
    await ilha.avancar(10 * 60000 - 100);
    assert.equal(await temAviso(ilha), false);
    await ilha.avancar(200);
    assert.equal(await titulo(ilha), 'Hora de beber água');
    // Left unanswered, it goes after 90 s, and the next one comes one interval after it was shown.
    await ilha.avancar(90000);
    assert.equal(await temAviso(ilha), false);
    await ilha.avancar(45 * 60000 - 90000);
    assert.equal(await titulo(ilha), 'Hora de beber água');
  });
});

test('water: a far-off stored interval does not make the main timer spin', async () => {
  await comIlha({ local: { 'nimbra.agua': JSON.stringify({ intervalo: 100000, copos: 0, dia: HOJE }) } }, async (ilha) => {
    // A notice without a life time on screen: the reminder is the only thing the timer waits for.
    await ilha.enviar('ponte-erro', 'A porta 47653 já está em uso.');
    const armados = await ilha.page.evaluate(async () => {
      let n = 0;
      const armar = window.setTimeout;
      window.setTimeout = function (...a) {
        n += 1;
        return armar.apply(window, a);
      };
      window.__armadosAgora = () => n;
      return n;
    });
    await ilha.avancar(1000);
    const depois = await ilha.page.evaluate(() => window.__armadosAgora());
    assert.ok(depois - armados < 5, `${depois - armados} timers em 1 s`);
  });
});

test('focus: 25 and 50, a new period replaces the running one, stop, and the chips', async () => {
  await comIlha({}, async (ilha) => {
    await ilha.enviar('painel');
    await ilha.enviar('cursor', { dentro: true });
    assert.deepEqual((await ferramentas(ilha)).slice(0, 2), ['Foco 25', 'Foco 50']);
    await ilha.clicar('foco-50');
    await ilha.esperarRender();
    const contagem = () => ilha.atual().locator('[data-acao=foco-parar] [data-vivo=foco]').textContent();
    assert.equal(await contagem(), '50:00');
    await ilha.avancar(61000);
    assert.equal(await contagem(), '48:59');
    // From the widget, a 25 while the 50 runs: it replaces it.
    await doWidget(ilha, 'foco-25');
    assert.equal(await contagem(), '25:00');
    await ilha.clicar('foco-parar');
    await ilha.esperarRender();
    assert.deepEqual((await ferramentas(ilha)).slice(0, 2), ['Foco 25', 'Foco 50']);
    // Nothing ends later.
    await ilha.avancar(26 * 60000);
    assert.equal(await temAviso(ilha), false);
  });
});

test('focus: the end notice waits behind a notice already shown; "Mais 50" starts 50 again', async () => {
  await comIlha({}, async (ilha) => {
    await doWidget(ilha, 'foco-50');
    await ilha.enviar('ponte-erro', 'A porta 47653 já está em uso.');
    await ilha.avancar(50 * 60000 + 100);
    assert.equal(await titulo(ilha), 'A nimbra não conseguiu escutar o Claude Code');
    await ilha.clicar('aviso-fechar');
    await ilha.esperarRender();
    assert.equal(await titulo(ilha), 'Foco de 50 min feito');
    assert.equal(await ilha.atual().locator('.marca.viva').count(), 1);
    assert.deepEqual(await ilha.atual().locator('button').evaluateAll((bs) => bs.map((b) => [b.dataset.acao, b.textContent])), [
      ['aviso-fechar', 'Ok'],
      ['foco-50', 'Mais 50'],
    ]);
    await ilha.clicar('foco-50');
    await ilha.esperarRender();
    assert.equal(await temAviso(ilha), false);
    assert.equal(await ilha.atual().locator('.linha [data-vivo=foco]').textContent(), '50:00');
  });
});

test('welcome: only with the hooks off and the flag absent, 900 ms after start', async () => {
  const casos = [
    { nome: 'desligada, sem marca', claude: DESLIGADA, local: {}, mostra: true },
    { nome: 'ligada, sem marca', claude: CLAUDE_LIGADA, local: {}, mostra: false },
    { nome: 'desligada, com marca', claude: DESLIGADA, local: { 'nimbra.boasvindas': '1' }, mostra: false },
  ];
  for (const c of casos) {
    await comIlha({ respostas: { pronta: prontaCom(c.claude), claude_estado: c.claude }, local: c.local }, async (ilha) => {
      await ilha.avancar(850);
      assert.equal(await temAviso(ilha), false, c.nome);
      await ilha.avancar(100);
      assert.equal(await temAviso(ilha), c.mostra, c.nome);
    });
  }
});

test('welcome: after "Agora não" it never comes back, also after the page loads again', async () => {
  await comIlha({ respostas: { pronta: prontaCom(DESLIGADA), claude_estado: DESLIGADA } }, async (ilha) => {
    await ilha.avancar(1000);
    assert.equal(await titulo(ilha), 'Oi, eu sou a Nimbra.');
    assert.deepEqual(await ilha.atual().locator('button').evaluateAll((bs) => bs.map((b) => [b.className, b.textContent])), [
      ['bt texto', 'Agora não'],
      ['bt acento', 'Ligar no Claude Code'],
    ]);
    // Stays until answered.
    await ilha.avancar(10 * 60000);
    assert.equal(await titulo(ilha), 'Oi, eu sou a Nimbra.');
    await ilha.clicar('boas-vindas-fechar');
    await ilha.esperarRender();
    assert.equal(await temAviso(ilha), false);

    await ilha.page.reload();
    await ilha.page.waitForFunction(() => window.__chamadas.some((c) => c.nome === 'pronta'));
    await ilha.avancar(2000);
    assert.equal(await temAviso(ilha), false);
    assert.equal(await ilha.page.evaluate(() => localStorage.getItem('nimbra.boasvindas')), '1');
  });
});

test('actions from the widget: answers only for the first request, folder button, unknown actions', async () => {
  await comIlha({ respostas: { abrir_pasta: { __erro: 'não abriu' } } }, async (ilha) => {
    const sugestoes = [{ type: 'addRules', rules: [{ toolName: 'Bash', ruleContent: 'ls' }], behavior: 'allow', destination: 'session' }];
    const pedido = (id) => ({ id, sessao: 's', pasta: '/home/ana/s', ferramenta: 'Bash', entrada: { command: 'ls' }, pode_sempre: true, limite_seg: 120, sugestoes });
    await ilha.enviar('permissao', pedido('p0'));
    await ilha.enviar('permissao', pedido('p1'));
    // The widget is open and has had the card for its guard time.
    await ilha.enviar('widget-pronto');
    await ilha.avancar(700);
    await doWidget(ilha, 'permitir', { id: 'p1' });
    await doWidget(ilha, 'coisa-nenhuma', { dado: 'x' });
    assert.deepEqual(await ilha.chamadas('decidir'), []);
    await doWidget(ilha, 'negar', { id: 'p0' });
    await ilha.avancar(700);
    // Without the id of the card it was aimed at, a decision approves nothing.
    await doWidget(ilha, 'sempre');
    await doWidget(ilha, 'sempre', { id: 'p1' });
    assert.deepEqual((await ilha.chamadas('decidir')).map((c) => c.args), [{ id: 'p0', acao: 'negar' }, { id: 'p1', acao: 'sempre', sugestoes: 1 }]);

    await ilha.limparChamadas();

    // The folder button: asked with the path (or empty text), the first notice goes even when it fails.
    await ilha.enviar('ponte-erro', 'um');
    await ilha.enviar('claude', { evento: 'Notification', sessao: 's', pasta: '/home/ana/s', tipo: 'x', mensagem: 'dois' });
    await doWidget(ilha, 'abrir-pasta', { dado: '/home/ana/fotos/a.webp' });
    assert.equal(await titulo(ilha), 'Claude Code · s');
    await doWidget(ilha, 'abrir-pasta');
    assert.equal(await temAviso(ilha), false);
    assert.deepEqual((await ilha.chamadas('abrir_pasta')).map((c) => c.args), [{ caminho: '/home/ana/fotos/a.webp' }, { caminho: '' }]);
    assert.deepEqual(await ilha.chamadas('registrar_tela'), []);
  });
});
