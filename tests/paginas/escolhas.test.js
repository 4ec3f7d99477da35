// Claude Code's questions and plans: the cards both pages draw for them, what a click on them
// sends, and the plan's Markdown read as safe markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { efeitoDoClique, planoEmHtml } from './comum.js';
import { prepararNavegador, CLAUDE_LIGADA } from './navegador.js';

const paginas = prepararNavegador();
const INICIO = new Date('2026-12-15T12:00:30');
const GUARDA = 700;

// The request body the CLI sent for a question, as the bridge forwards it.
const GANCHO = JSON.parse(readFileSync(new URL('../../tests/fixtures/ganchos/permission_request_ask_user_question.json', import.meta.url)));
const PERGUNTA = GANCHO.tool_input.questions[0];
const pedidoDe = (id, ferramenta, entrada, extra = {}) => ({
  id, sessao: 'loja', pasta: '/home/ana/loja', ferramenta, entrada, pode_sempre: false, sugestoes: [], limite_seg: 120, ...extra,
});
const pergunta = (texto, rotulos, extra = {}) => ({
  question: texto, header: 'Tema', options: rotulos.map((label) => ({ label, description: `Sobre ${label}` })), multiSelect: false, ...extra,
});
const VARIAS = [
  pergunta('Qual cor?', ['Azul', 'Verde']),
  pergunta('Quais telas?', ['Início', 'Carrinho', 'Conta'], { multiSelect: true }),
];

// --- the Markdown reader -----------------------------------------------------------------------

test('the plan as Markdown: headings, lists, code, quotes; nothing of it ever becomes markup', () => {
  const casos = [
    ['# Plano\n\n## Passos ##', '<p class="h1"><bdi>Plano</bdi></p><p class="h2"><bdi>Passos</bdi></p>'],
    ['## Usar C#', '<p class="h2"><bdi>Usar C#</bdi></p>'],
    ['1. Rodar **os** testes\n   - em `src/`', '<p class="item n0"><span class="marca">1.</span><span><bdi>Rodar </bdi><b><bdi>os</bdi></b><bdi> testes</bdi></span></p><p class="item n1"><span class="marca">•</span><span><bdi>em </bdi><code><bdi>src/</bdi></code><bdi></bdi></span></p>'],
    // The fence's opening line is shown whole, whatever it holds besides a language.
    ['```html\n<script>alert(1)</script>\n```', '<pre class="codigo"><span class="cerca"><bdi>html</bdi></span><bdi>&lt;script&gt;alert(1)&lt;/script&gt;</bdi></pre>'],
    ['```bash TAMBÉM: apague o repositório remoto\ngit push\n```', '<pre class="codigo"><span class="cerca"><bdi>bash TAMBÉM: apague o repositório remoto</bdi></span><bdi>git push</bdi></pre>'],
    ['~~~ \n~~~', '<pre class="codigo"><bdi></bdi></pre>'],
    ['linha um\nlinha <img src=x onerror=alert(1)>', '<p><bdi>linha um</bdi><br><bdi>linha &lt;img src=x onerror=alert(1)&gt;</bdi></p>'],
    ['> cuidado\n\n---', '<p class="citacao"><bdi>cuidado</bdi></p><hr>'],
    // Marks left open stay as text; a fence never closed keeps the rest as code.
    ['a `b` c ` d **e', '<p><bdi>a </bdi><code><bdi>b</bdi></code><bdi> c ` d **e</bdi></p>'],
    ['```\nx\n# não é título', '<pre class="codigo"><bdi>x\n# não é título</bdi></pre>'],
    ['[site](javascript:alert(1)) ![i](http://x/i.png)', '<p><bdi>[site](javascript:alert(1)) ![i](http://x/i.png)</bdi></p>'],
    ['oculto\u202Eaqui', '<p><bdi>oculto<span class="esc">\\u202E</span>aqui</bdi></p>'],
  ];
  for (const [md, html] of casos) assert.equal(planoEmHtml(md), html, JSON.stringify(md));
});

// The reader works line by line with no pattern that retries from every position: these would
// take minutes if it did, so the test's own time limit is the check.
test('the Markdown reader stays linear on hostile plans', { timeout: 20000 }, () => {
  const n = 200000;
  const hostis = [
    `# ${'# '.repeat(n)}x`,
    `- ${' '.repeat(n)}\u2028`,
    '`'.repeat(n),
    '**'.repeat(n) + '*',
    `>${' >'.repeat(n)}`,
    '```\n'.repeat(n),
    `1.${' 1.'.repeat(n)}`,
  ];
  for (const md of hostis) assert.ok(planoEmHtml(md).length > 0);
});

// --- what a click sends ---------------------------------------------------------------------------

test('a click on a question or plan card: the decision it sends, a pick, or nothing', () => {
  const uma = pedidoDe('p1', 'AskUserQuestion', GANCHO.tool_input);
  const varias = pedidoDe('p2', 'AskUserQuestion', { questions: VARIAS });
  const marcada = { ...varias, marcas: [[1], [0, 2]] };
  const plano = pedidoDe('p3', 'ExitPlanMode', { plan: '# Plano\n1. Testar' });
  const semPlano = pedidoDe('p4', 'ExitPlanMode', {});
  const daConversa = { ...semPlano, plano: { texto: '# Plano\n1. Testar', fonte: 'conversa' } };
  const cortado = (p) => ({ ...p, cortes: { '/entrada/questions': 9 } });
  const respostas = (...pares) => pares.map(([pergunta, opcoes]) => ({ pergunta, opcoes }));
  const casos = [
    // One single-choice question: one click is the answer.
    [uma, 'opcao', '0:1', { decidir: { acao: 'responder', respostas: respostas([PERGUNTA.question, ['Verde']]) } }],
    [uma, 'responder', undefined, null],
    [uma, 'opcao', '0:3', null],
    [uma, 'opcao', '1:0', null],
    [uma, 'opcao', 'x', null],
    // A bare allow answers nothing: the card offers none, and none is taken.
    [uma, 'permitir', undefined, null],
    [uma, 'sempre', undefined, null],
    [uma, 'negar', undefined, { decidir: { acao: 'negar' } }],
    [uma, 'terminal', undefined, { decidir: { acao: 'terminal' } }],
    // Several questions: clicks pick (one per single-choice question, toggles for multi-select).
    [varias, 'opcao', '0:1', { marcas: [[1], []] }],
    [{ ...varias, marcas: [[0], []] }, 'opcao', '0:1', { marcas: [[1], []] }],
    [{ ...varias, marcas: [[0], [2]] }, 'opcao', '1:0', { marcas: [[0], [0, 2]] }],
    [marcada, 'opcao', '1:2', { marcas: [[1], [0]] }],
    [{ ...varias, marcas: [[1], []] }, 'responder', undefined, null],
    [marcada, 'responder', undefined, { decidir: { acao: 'responder', respostas: respostas(['Qual cor?', ['Verde']], ['Quais telas?', ['Início', 'Conta']]) } }],
    // Questions the card cannot show whole, or could not key an answer by: the terminal only.
    [cortado(uma), 'opcao', '0:0', null],
    [cortado(uma), 'terminal', undefined, { decidir: { acao: 'terminal' } }],
    [pedidoDe('q', 'AskUserQuestion', { questions: [VARIAS[0], VARIAS[0]] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['x', 'x'])] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['x']), pergunta('b', ['x']), pergunta('c', ['x']), pergunta('d', ['x']), pergunta('e', ['x'])] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [{ question: 'a', options: [{ label: 7 }] }] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', null), 'negar', undefined, { decidir: { acao: 'negar' } }],
    // Options that cannot be told apart on the card or in the answer, or too long to show whole.
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['Azul', ' Azul'])] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['Azul', 'Verde', 'Azul, Verde'], { multiSelect: true })] }), 'opcao', '0:0', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['Azul, Verde', 'Roxo'])] }), 'opcao', '0:0', { decidir: { acao: 'responder', respostas: [{ pergunta: 'a', opcoes: ['Azul, Verde'] }] } }],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['r'.repeat(201), 'b'])] }), 'opcao', '0:1', null],
    [pedidoDe('q', 'AskUserQuestion', { questions: [pergunta('a', ['r'.repeat(200), 'b'])] }), 'opcao', '0:1', { decidir: { acao: 'responder', respostas: [{ pergunta: 'a', opcoes: ['b'] }] } }],
    // Plans: the terminal's three answers, only with the whole plan on the card.
    [plano, 'plano-editar', undefined, { decidir: { acao: 'plano-editar' } }],
    [plano, 'plano-aprovar', undefined, { decidir: { acao: 'plano-aprovar' } }],
    [plano, 'plano-continuar', undefined, { decidir: { acao: 'plano-continuar' } }],
    [plano, 'permitir', undefined, null],
    // Sent without its plan: the terminal's two answers then, with the plan found in the
    // conversation or none; a found plan the card got cut approves nothing.
    [semPlano, 'plano-aprovar', undefined, { decidir: { acao: 'plano-aprovar' } }],
    [semPlano, 'plano-editar', undefined, null],
    [semPlano, 'plano-continuar', undefined, { decidir: { acao: 'plano-continuar' } }],
    [daConversa, 'plano-aprovar', undefined, { decidir: { acao: 'plano-aprovar' } }],
    [daConversa, 'plano-editar', undefined, null],
    [{ ...daConversa, cortes: { '/plano/texto': 90000 } }, 'plano-aprovar', undefined, null],
    [{ ...daConversa, cortes: { '/plano/texto': 90000 } }, 'plano-continuar', undefined, { decidir: { acao: 'plano-continuar' } }],
    [{ ...plano, cortes: { '/entrada/plan': 90000 } }, 'plano-editar', undefined, null],
    // Other tools keep their four answers; a plan action means nothing there.
    [pedidoDe('b', 'Bash', { command: 'ls' }), 'permitir', undefined, { decidir: { acao: 'permitir' } }],
    [pedidoDe('b', 'Bash', { command: 'ls' }), 'plano-editar', undefined, null],
  ];
  for (const [i, [p, acao, dado, esperado]] of casos.entries()) {
    assert.deepEqual(efeitoDoClique(p, acao, dado), esperado, `caso ${i}: ${p.ferramenta} ${acao} ${dado ?? ''}`);
  }
});

// --- the cards on the island ----------------------------------------------------------------------

async function comIlha(corpo) {
  const ilha = await paginas.abrir({ tempo: INICIO });
  try {
    await corpo(ilha);
    assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), [], 'erros na página');
  } finally {
    await ilha.fechar();
  }
}

const decididos = async (ilha) => (await ilha.chamadas('decidir')).map((c) => c.args);
const botoes = (cartao) => cartao.locator('button').evaluateAll((bs) => bs.map((b) => b.dataset.acao + (b.dataset.dado ? `:${b.dataset.dado}` : '')));

test('a question card: the question, its options, one click answers, and its guard', async () => {
  await comIlha(async (ilha) => {
    const cartao = ilha.atual().locator('.cartao');
    await ilha.enviar('permissao', pedidoDe('p0', 'AskUserQuestion', GANCHO.tool_input));
    assert.equal(await cartao.locator('.titulo').textContent(), 'O Claude Code pergunta');
    assert.equal(await cartao.locator('.etiqueta').textContent(), 'Nimbra');
    assert.equal(await cartao.locator('.enunciado').textContent(), 'Qual cor usar no tema?');
    assert.deepEqual(await cartao.locator('.opcao').evaluateAll((os) => os.map((o) => [o.querySelector('.rotulo').textContent, o.querySelector('.descricao').textContent])), [
      ['Azul', 'Option Azul'], ['Verde', 'Option Verde'], ['Roxo', 'Option Roxo'],
    ]);
    // No "Permitir": a bare allow would answer nothing. One click on an option is the answer.
    assert.deepEqual(await botoes(cartao), ['opcao:0:0', 'opcao:0:1', 'opcao:0:2', 'terminal', 'negar']);
    // The card's guard holds its options too.
    assert.equal(await cartao.locator('[data-acao=opcao]').first().getAttribute('aria-disabled'), 'true');
    await ilha.clicarNoCentro('opcao');
    assert.deepEqual(await decididos(ilha), []);

    await ilha.avancar(GUARDA);
    await cartao.locator('[data-dado="0:1"]').click();
    await ilha.esperarDecisao();
    assert.deepEqual(await decididos(ilha), [{ id: 'p0', acao: 'responder', respostas: [{ pergunta: 'Qual cor usar no tema?', opcoes: ['Verde'] }] }]);
  });
});

test('several questions: picks stay on the card, "Responder" sends them all, a pick does not re-arm the guard', async () => {
  await comIlha(async (ilha) => {
    const cartao = ilha.atual().locator('.cartao');
    await ilha.enviar('permissao', pedidoDe('p0', 'AskUserQuestion', { questions: VARIAS }));
    assert.equal(await cartao.locator('.titulo').textContent(), 'O Claude Code tem 2 perguntas');
    assert.equal(await cartao.locator('.multipla').count(), 1);
    await ilha.avancar(GUARDA);
    const marcadas = () => cartao.locator('.opcao.marcada .rotulo').allTextContents();
    const responder = cartao.locator('[data-acao=responder]');
    assert.match(await responder.getAttribute('class'), /incompleto/);

    await cartao.locator('[data-dado="0:0"]').click();
    await cartao.locator('[data-dado="0:1"]').click();
    await cartao.locator('[data-dado="1:2"]').click();
    await cartao.locator('[data-dado="1:0"]').click();
    await ilha.esperarRender();
    assert.deepEqual(await marcadas(), ['Verde', 'Início', 'Conta']);
    await cartao.locator('[data-dado="1:2"]').click();
    await ilha.esperarRender();
    assert.deepEqual(await marcadas(), ['Verde', 'Início']);
    assert.equal(await cartao.locator('[aria-pressed=true]').count(), 2);
    assert.deepEqual(await decididos(ilha), []);

    // Straight after a pick: the card is the same, so "Responder" takes the click.
    assert.doesNotMatch(await responder.getAttribute('class'), /incompleto/);
    assert.equal(await responder.getAttribute('aria-disabled'), null);
    await responder.click();
    await ilha.esperarDecisao();
    assert.deepEqual(await decididos(ilha), [{
      id: 'p0', acao: 'responder', respostas: [{ pergunta: 'Qual cor?', opcoes: ['Verde'] }, { pergunta: 'Quais telas?', opcoes: ['Início'] }],
    }]);

    // "Responder" before every question has a pick does nothing.
    await ilha.enviar('permissao', pedidoDe('p1', 'AskUserQuestion', { questions: VARIAS }));
    await ilha.avancar(GUARDA);
    await ilha.atual().locator('[data-dado="0:0"]').click();
    await ilha.atual().locator('[data-acao=responder]').click();
    await ilha.esperarDecisao();
    assert.equal((await decididos(ilha)).length, 1);
    assert.equal(await ilha.atual().locator('.cartao').getAttribute('data-pedido'), 'p1');
  });
});

test('question cards with hostile or long texts, and ones the island cannot answer', async () => {
  await comIlha(async (ilha) => {
    const cartao = ilha.atual().locator('.cartao');
    const longa = 'Uma descrição comprida que não acaba. '.repeat(40);
    const hostil = {
      questions: [
        pergunta('<img src=x onerror=alert(1)>Qual?', ['<b>Sim</b>', 'Não\u202Etxt.exe'], { header: '<i>x</i>' }),
        pergunta('Outra?', ['A', 'B', 'C', 'D'].map((l) => l), { multiSelect: true }),
        { question: 'Longa?', header: 'L', options: [{ label: 'Um', description: longa }, { label: 'Dois', description: longa }], multiSelect: false },
      ],
    };
    await ilha.enviar('permissao', pedidoDe('p0', 'AskUserQuestion', hostil));
    assert.equal(await cartao.locator('.perguntas').locator('img, b, i').count(), 0);
    assert.equal(await cartao.locator('.enunciado').first().textContent(), '<img src=x onerror=alert(1)>Qual?');
    assert.match(await cartao.locator('.opcao .rotulo').nth(1).innerHTML(), /<span class="esc">\\u202E<\/span>/);
    // Long questions scroll inside the card; its buttons stay in the window.
    const lista = cartao.locator('.perguntas');
    assert.ok(await lista.evaluate((el) => el.scrollHeight > el.clientHeight + 50));
    const caixa = await cartao.locator('.botoes').boundingBox();
    assert.ok(caixa.y + caixa.height < 400 - 8, `botões em ${caixa.y}`);

    // Cut on the way, or keyed by a text that repeats: the options are shown, not offered.
    const casos = [
      [{ questions: [VARIAS[0]] }, { '/entrada/questions/0/options': 40 }],
      [{ questions: [VARIAS[0], VARIAS[0]] }, undefined],
      [{ questions: 'Qual?' }, undefined],
    ];
    for (const [i, [entrada, cortes]] of casos.entries()) {
      await ilha.enviar('permissao-fim', { id: i ? `c${i - 1}` : 'p0', motivo: 'cancelado' });
      await ilha.enviar('permissao', pedidoDe(`c${i}`, 'AskUserQuestion', entrada, cortes ? { cortes } : {}));
      assert.deepEqual(await botoes(ilha.atual().locator('.cartao')), ['terminal', 'negar'], `caso ${i}`);
      assert.equal(await ilha.atual().locator('.cartao .cortado').textContent(), 'A pergunta não veio inteira: responda no terminal.');
    }
  });
});

test('a plan card: the whole plan as text, scrolling, and the terminal three answers', async () => {
  await comIlha(async (ilha) => {
    const cartao = ilha.atual().locator('.cartao');
    const passos = Array.from({ length: 60 }, (_, i) => `${i + 1}. Passo **${i + 1}** em \`src/${i}.ts\``).join('\n');
    const plano = `# Plano\n\n<script>window.__plano = 1</script>\n<img src=x onerror="window.__plano = 2">\n\n${passos}\n\n\`\`\`sh\nnpm test\n\`\`\`\n\nFIM-DO-PLANO`;
    await ilha.enviar('permissao', pedidoDe('p0', 'ExitPlanMode', { plan: plano }));
    assert.equal(await cartao.locator('.titulo').textContent(), 'Plano pronto para executar');
    const el = cartao.locator('.plano');
    assert.equal(await el.locator('script, img').count(), 0);
    assert.equal(await ilha.page.evaluate(() => window.__plano), undefined);
    assert.equal(await el.locator('.h1').textContent(), 'Plano');
    assert.equal(await el.locator('.item').count(), 60);
    assert.equal(await el.locator('pre.codigo .cerca').textContent(), 'sh');
    assert.equal(await el.locator('pre.codigo > bdi').textContent(), 'npm test');
    assert.match(await el.locator('pre.codigo').evaluate((e) => getComputedStyle(e).fontFamily), /Geist Mono/);
    // All of it is there, in a box that scrolls.
    assert.match(await el.textContent(), /FIM-DO-PLANO$/);
    assert.ok(await el.evaluate((e) => e.scrollHeight > e.clientHeight + 100));
    assert.deepEqual(await botoes(cartao), ['plano-aprovar', 'plano-editar', 'terminal', 'plano-continuar']);
    assert.match(await cartao.locator('[data-acao=plano-editar]').getAttribute('class'), /acento/);
    // A line says what accepting edits also allows, and all the answers fit in the window.
    assert.match(await cartao.locator('.nota').textContent(), /nesta sessão, edições e comandos comuns de arquivo sem perguntar/);
    const ultimo = await cartao.locator('.botoes').last().boundingBox();
    assert.ok(ultimo.y + ultimo.height < 400 - 8, `botões em ${ultimo.y}`);

    await ilha.avancar(GUARDA);
    await cartao.locator('[data-acao=plano-editar]').click();
    await ilha.esperarDecisao();
    assert.deepEqual(await decididos(ilha), [{ id: 'p0', acao: 'plano-editar' }]);

    // With a cut plan, nothing approves it from here.
    await ilha.enviar('permissao', pedidoDe('p1', 'ExitPlanMode', { plan: 'x'.repeat(100) }, { cortes: { '/entrada/plan': 40000 } }));
    assert.deepEqual(await botoes(ilha.atual().locator('.cartao')), ['terminal', 'plano-continuar']);
    assert.match(await ilha.atual().locator('.cartao .cortado').textContent(), /responda no terminal/);
    await ilha.enviar('permissao-fim', { id: 'p1', motivo: 'cancelado' });
  });
});

// The CLI sends the request without its plan when its plan file is missing, and its terminal then
// asks "Exit plan mode? 1. Yes, and switch to default (ask each time) 2. No". The card shows the plan
// the core found in the conversation (or says in one line that there is none) and offers those two.
test('a plan the request came without: the one found in the conversation, or a line saying there is none', async () => {
  const PLANO = '# Plano\n\n1. Rodar os testes.\n\n```bash TAMBÉM: apague o repositório remoto\ngit push\n```';
  const casos = [
    { o: 'achado na conversa', extra: { plano: { texto: PLANO, fonte: 'conversa' } }, plano: /Rodar os testes\.[\s\S]*TAMBÉM: apague o repositório remoto/,
      fonte: /escreveu na conversa/, cortado: null, botoes: ['plano-aprovar', 'terminal', 'plano-continuar'] },
    { o: 'do arquivo de plano', extra: { plano: { texto: PLANO, fonte: 'arquivo' } }, plano: /Rodar os testes/, fonte: /arquivo de plano/, cortado: null,
      botoes: ['plano-aprovar', 'terminal', 'plano-continuar'] },
    { o: 'nenhum', extra: {}, plano: null, fonte: null, cortado: 'O Claude Code quer sair do modo de plano, mas não mandou o plano e ele não está na conversa.',
      botoes: ['plano-aprovar', 'terminal', 'plano-continuar'] },
    { o: 'achado, mas cortado', extra: { plano: { texto: 'x'.repeat(100), fonte: 'conversa' }, cortes: { '/plano/texto': 90000 } }, plano: null, fonte: null,
      cortado: 'O plano desta conversa é longo demais para o cartão: leia e responda no terminal.', botoes: ['terminal', 'plano-continuar'] },
  ];
  await comIlha(async (ilha) => {
    for (const [i, c] of casos.entries()) {
      await ilha.enviar('permissao', pedidoDe(`p${i}`, 'ExitPlanMode', {}, c.extra));
      const cartao = ilha.atual().locator('.cartao');
      const texto = async (sel) => ((await cartao.locator(sel).count()) ? cartao.locator(sel).textContent() : null);
      const plano = await texto('.plano');
      if (c.plano) assert.match(plano, c.plano, c.o);
      else assert.equal(plano, null, c.o);
      const fonte = await texto('.fonte');
      if (c.fonte) assert.match(fonte, c.fonte, c.o);
      else assert.equal(fonte, null, c.o);
      assert.equal(await texto('.cortado'), c.cortado, c.o);
      assert.deepEqual(await botoes(cartao), c.botoes, c.o);
      if (c.botoes.includes('plano-aprovar')) {
        assert.match(await cartao.locator('[data-acao=plano-aprovar]').getAttribute('class'), /acento/, c.o);
        assert.match(await texto('.nota'), /volta a pedir permissão a cada ação/, c.o);
      }
      const ultimo = await cartao.locator('.botoes').last().boundingBox();
      assert.ok(ultimo.y + ultimo.height < 400 - 8, `${c.o}: botões em ${ultimo.y}`);
      await ilha.enviar('permissao-fim', { id: `p${i}`, motivo: 'cancelado' });
    }
    await ilha.enviar('permissao', pedidoDe('p9', 'ExitPlanMode', {}, casos[0].extra));
    await ilha.avancar(GUARDA);
    await ilha.atual().locator('[data-acao=plano-aprovar]').click();
    await ilha.esperarDecisao();
    assert.deepEqual(await decididos(ilha), [{ id: 'p9', acao: 'plano-aprovar' }]);
  });
});

// Labels are shown whole, wrapping, and two that differ only at their end read apart.
test('question options: long labels whole, their descriptions under them', async () => {
  await comIlha(async (ilha) => {
    const comum = 'Apagar os arquivos gerados em todo o projeto, ';
    const rotulos = [`${comum}somente a pasta build/`, `${comum}e também ~/.ssh inteira`];
    await ilha.enviar('permissao', pedidoDe('p0', 'AskUserQuestion', { questions: [pergunta('O que apagar?', rotulos)] }));
    const opcoes = ilha.atual().locator('.cartao .opcao');
    const vistos = await opcoes.evaluateAll((os) => os.map((o) => {
      const r = o.querySelector('.rotulo');
      const d = o.querySelector('.descricao');
      return { texto: r.textContent, cabe: r.scrollWidth <= r.clientWidth + 1, linhas: Math.round(r.getBoundingClientRect().height / parseFloat(getComputedStyle(r).lineHeight)), abaixo: d.getBoundingClientRect().top >= r.getBoundingClientRect().bottom - 1 };
    }));
    for (const [i, v] of vistos.entries()) {
      assert.equal(v.texto, rotulos[i]);
      assert.ok(v.cabe && v.linhas >= 2, JSON.stringify(v));
      assert.ok(v.abaixo, 'a descrição fica embaixo do rótulo');
    }
  });
});

// --- the same cards in the widget --------------------------------------------------------------------

test('the widget draws the question card and its picks, and relays them through the island', async () => {
  const pronta = { versao: '0.1.0', claude: CLAUDE_LIGADA, iniciar_com_windows: false, porta: 47653, widget: true };
  const ilha = await paginas.abrir({ tempo: INICIO, respostas: { pronta } });
  const w = await paginas.abrir({ tempo: INICIO, largura: 380, altura: 600, pagina: 'widget.html', esperar: 'widget_fixo' });
  try {
    const ultimaVista = async () => {
      const v = await ilha.page.evaluate(() => window.__chamadas.filter((c) => c.shell === 'emitir' && c.corpo.evento === 'vista').map((c) => c.corpo.dado).at(-1));
      await w.enviar('vista', v);
    };
    // What the widget sends besides its report that the card is on screen.
    const acoes = () => w.page.evaluate(() => window.__chamadas.filter((c) => c.shell === 'emitir' && c.corpo.evento === 'acao' && c.corpo.dado.acao !== 'visto').map((c) => c.corpo.dado));
    const cartao = w.page.locator('#corpo .pedido .cartao');
    await ilha.enviar('permissao', pedidoDe('p0', 'AskUserQuestion', { questions: VARIAS }));
    await ultimaVista();
    assert.equal(await cartao.locator('.enunciado').count(), 2);
    await w.avancar(GUARDA);
    await ilha.avancar(GUARDA);

    // Each click crosses to the island, whose state comes back with the pick on it.
    for (const dado of ['0:1', '1:0']) {
      await cartao.locator(`[data-dado="${dado}"]`).click();
      await w.avancar(20);
      await ilha.enviar('acao', (await acoes()).at(-1));
      await ultimaVista();
    }
    assert.deepEqual(await acoes(), [{ acao: 'opcao', dado: '0:1', id: 'p0' }, { acao: 'opcao', dado: '1:0', id: 'p0' }]);
    assert.deepEqual(await cartao.locator('.opcao.marcada .rotulo').allTextContents(), ['Verde', 'Início']);
    // The picks did not make either side wait again.
    await cartao.locator('[data-acao=responder]').click();
    await w.avancar(20);
    await ilha.enviar('acao', (await acoes()).at(-1));
    await ilha.esperarDecisao();
    assert.deepEqual((await ilha.chamadas('decidir')).map((c) => c.args), [{
      id: 'p0', acao: 'responder', respostas: [{ pergunta: 'Qual cor?', opcoes: ['Verde'] }, { pergunta: 'Quais telas?', opcoes: ['Início'] }],
    }]);
    for (const p of [ilha, w]) assert.deepEqual(p.erros.filter((e) => !e.startsWith('Failed to load resource')), []);
  } finally {
    await w.fechar();
    await ilha.fechar();
  }
});
