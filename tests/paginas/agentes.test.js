// Conversations of Codex and Gemini CLI beside Claude Code's: each line and card names its agent,
// a Codex card offers only what Codex takes, and Gemini's terminal prompt says what it asks about.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { prepararNavegador } from './navegador.js';
import { resumoDoPedido } from '../../ui/assets/comum/textos.js';

const paginas = prepararNavegador();
const GUARDA = 700;

async function comIlha(corpo) {
  const ilha = await paginas.abrir({ tempo: new Date('2026-12-15T12:00:30') });
  try {
    await corpo(ilha);
    assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), [], 'erros na página');
  } finally {
    await ilha.fechar();
  }
}

test('every line names its agent; a Codex card has no "Sempre" and says whose it is', async () => {
  await comIlha(async (ilha) => {
    await ilha.conversa('loja', 'pensando', 'pensando');
    await ilha.conversa('api', 'pensando', 'pensando', { agente: 'codex' });
    await ilha.conversa('site', 'pensando', 'pensando', { agente: 'gemini' });
    await ilha.enviar('painel');
    const linhas = await ilha.atual().locator('.sessao').evaluateAll((rs) =>
      rs.map((r) => [r.querySelector('.agente').textContent, r.querySelector('.nome').textContent]));
    assert.deepEqual(linhas.sort(), [['Claude', 'loja'], ['Codex', 'api'], ['Gemini', 'site']]);

    // The core never offers "Sempre" for Codex; a plan's name does not make it a plan card.
    for (const [id, ferramenta] of [['p0', 'Bash'], ['p1', 'ExitPlanMode']]) {
      await ilha.enviar('permissao', {
        id, sessao: 'api', pasta: '/home/ana/api', casa: '/home/ana', ferramenta, entrada: { command: 'echo ok > prova', plan: '# P' },
        pode_sempre: false, limite_seg: 120, sugestoes: [], agente: 'codex',
      });
      const cartao = ilha.atual().locator('.cartao');
      assert.equal(await cartao.locator('.sup').textContent(), 'Codex · ~/api');
      assert.deepEqual(await cartao.locator('button').evaluateAll((bs) => bs.map((b) => b.dataset.acao)), ['terminal', 'negar', 'permitir']);
      await ilha.avancar(GUARDA);
      await ilha.clicar('permitir');
      await ilha.esperarDecisao();
    }
    assert.deepEqual((await ilha.chamadas('decidir')).map((c) => c.args), [{ id: 'p0', acao: 'permitir' }, { id: 'p1', acao: 'permitir' }]);
  });
});

test("Gemini's terminal prompt shows the command or the diff until the tool has run", async () => {
  await comIlha(async (ilha) => {
    const g = { agente: 'gemini' };
    await ilha.conversa('site', 'trabalhando', '', { ...g, ferramenta: 'Bash', entrada: { command: 'rm -rf build' } });
    await ilha.conversa('site', 'esperando', 'pedindo permissão no terminal', {
      ...g, ferramenta: 'Bash', pedido: { ferramenta: 'Bash', entrada: { command: 'rm -rf build <img src=x onerror="window.__xss=1">' } },
    });
    await ilha.enviar('painel');
    const estado = () => ilha.atual().locator('.sessao .estado').textContent();
    assert.equal(await estado(), 'pedindo permissão no terminal rm -rf build <img src=x onerror="window.__xss=1">');
    assert.equal(await ilha.atual().locator('.sessao .ponto.espera').count(), 1);
    assert.equal(await ilha.atual().locator('img').count(), 0);

    // Answered in the terminal: the tool runs and the line moves on, without the old command.
    await ilha.conversa('site', 'pensando', 'pensando', { ...g, ferramenta: 'Bash' });
    await ilha.esperarRender();
    assert.equal(await estado(), 'pensando');

    await ilha.conversa('site', 'esperando', 'pedindo permissão no terminal', {
      ...g, ferramenta: 'Bash', pedido: { ferramenta: 'Edit', entrada: { file_path: '/home/ana/site/src/a.js', diff: '--- a.js\n+++ a.js\n@@ -1 +1 @@\n-const a = 1;\n+const a = 2;\n' } },
    });
    await ilha.esperarRender();
    assert.equal(await estado(), 'pedindo permissão no terminal a.js -const a = 1; +const a = 2;');
    // A Claude Code prompt in the terminal names nothing more than before.
    await ilha.conversa('loja', 'esperando', 'pedindo permissão no terminal', { pedido: { ferramenta: '', entrada: {} } });
    await ilha.esperarRender();
    assert.match(await ilha.atual().locator('.sessao').filter({ hasText: 'loja' }).textContent(), /loja\s*pedindo permissão no terminal\s*agora$/);
  });
});

test("other agents' conversations are listed whether or not Claude Code's hooks are in", async () => {
  await comIlha(async (ilha) => {
    const titulo = () => ilha.atual().locator('.secao .sup').first().textContent();
    // The panel asks for the state again as it opens.
    const estado = (ligada, desligados) => ({ ligada, caminho: '', erro: null, ganchos_desligados: desligados });
    await ilha.responder('claude_estado', estado(false, false));
    await ilha.enviar('claude-estado', estado(false, false));
    await ilha.enviar('painel');
    assert.equal(await titulo(), 'Claude Code');
    assert.equal(await ilha.atual().locator('[data-acao=ligar]').count(), 1);

    await ilha.conversa('site', 'pensando', 'pensando', { agente: 'gemini' });
    await ilha.esperarRender();
    assert.equal(await titulo(), 'Conversas');
    assert.deepEqual(await ilha.atual().locator('.sessao .nome').allTextContents(), ['site']);
    assert.equal(await ilha.atual().locator('[data-acao=ligar]').count(), 1);

    // Claude Code's hooks switched off in its settings: its warning, and the others still listed.
    await ilha.responder('claude_estado', estado(true, true));
    await ilha.enviar('claude-estado', estado(true, true));
    await ilha.conversa('loja', 'pensando', 'pensando');
    await ilha.esperarRender();
    assert.deepEqual(await ilha.atual().locator('.sessao .nome').allTextContents(), ['site']);
    assert.match(await ilha.atual().locator('.secao .vazio').first().textContent(), /disableAllHooks/);
  });
});

test('the tray switching an agent on, or failing to, is told in a notice', async () => {
  await comIlha(async (ilha) => {
    await ilha.enviar('agente-estado', { agente: 'codex', nome: 'Codex', ligada: true, instalado: true, caminho: '/h/.codex/hooks.json', erro: null });
    assert.equal(await ilha.atual().locator('.aviso .titulo').textContent(), 'Ligada no Codex');
    await ilha.clicar('aviso-fechar');
    await ilha.enviar('agente-estado', { agente: 'gemini', nome: 'Gemini CLI', ligada: false, instalado: true, caminho: '', erro: 'não consegui ler o /h/.gemini/settings.json (x). Nada foi mudado.' });
    assert.equal(await ilha.atual().locator('.aviso .titulo').textContent(), 'Não deu para mudar os ganchos do Gemini CLI');
    assert.match(await ilha.atual().locator('.aviso .nota').textContent(), /Nada foi mudado/);
  });
});

test('what a terminal prompt is about, bounded', () => {
  assert.equal(resumoDoPedido('Bash', { command: 'npm test' }), 'npm test');
  assert.equal(resumoDoPedido('Edit', { file_path: '/a/b.txt' }), 'b.txt');
  assert.equal(resumoDoPedido('Bash', {}), '');
  assert.equal(resumoDoPedido('', null), '');
  assert.equal(resumoDoPedido('Bash', { command: 'x'.repeat(1000) }).length, 301);
});
