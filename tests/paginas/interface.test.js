// The page side of the contract: commands and events through a fake transport, and the native
// transport's reading of the core's answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const chamadas = [];
globalThis.__nimbraFalso = {
  invocar: async (nome, args) => {
    chamadas.push(['invocar', nome, args]);
    if (nome === 'quebra') throw 'comando quebrou';
    return { eco: args };
  },
  invocarBruto: async (nome, bytes, cab) => {
    chamadas.push(['bruto', nome, bytes.length, cab]);
    return { caminho: '/x.webp' };
  },
  shell: async (pedido, corpo) => {
    chamadas.push(['shell', pedido, corpo]);
    if (corpo?.evento === 'falha') throw 'sem janela';
    return null;
  },
};
const m = await import('./comum.js');

test('commands go through the injected transport; rejections keep the core text', async () => {
  assert.deepEqual(await m.invocar('area', { x: 1 }), { eco: { x: 1 } });
  assert.deepEqual(await m.invocar('pronta'), { eco: {} });
  await assert.rejects(m.invocar('quebra'), (e) => e === 'comando quebrou');
  assert.deepEqual(await m.invocarBruto('salvar_webp', new Uint8Array(3), { origem: 'a%20b' }), { caminho: '/x.webp' });
  assert.deepEqual(chamadas.at(-1), ['bruto', 'salvar_webp', 3, { origem: 'a%20b' }]);
});

test('events reach every listener; a failing listener does not stop the others; unsubscribe works', () => {
  const vistos = [];
  const sair = m.ouvir('claude', (d) => vistos.push(['a', d]));
  m.ouvir('claude', () => {
    throw new Error('ouvinte quebrado');
  });
  m.ouvir('claude', (d) => vistos.push(['c', d]));
  const erro = console.error;
  console.error = () => {};
  try {
    globalThis.__nimbra.receber('claude', { sessao: 's' });
    sair();
    globalThis.__nimbra.receber('claude', 2);
    globalThis.__nimbra.receber('ninguem-ouve', 3);
  } finally {
    console.error = erro;
  }
  assert.deepEqual(vistos, [['a', { sessao: 's' }], ['c', { sessao: 's' }], ['c', 2]]);
});

test('emitirPara and window requests never reject', async () => {
  chamadas.length = 0;
  await m.emitirPara('widget', 'vista', { a: 1 });
  await m.emitirPara('widget', 'falha');
  await m.arrastarJanela();
  await m.redimensionarJanela('sudeste');
  assert.deepEqual(chamadas, [
    ['shell', 'emitir', { rotulo: 'widget', evento: 'vista', dado: { a: 1 } }],
    ['shell', 'emitir', { rotulo: 'widget', evento: 'falha', dado: null }],
    ['shell', 'arrastar', {}],
    ['shell', 'redimensionar', { borda: 'sudeste' }],
  ]);
});

test('native transport: JSON answers, error texts, raw bytes', async () => {
  const respostas = [
    new Response('{"versao":"0.1.0"}', { status: 200, headers: { 'Content-Type': 'application/json' } }),
    new Response('"não é imagem"', { status: 400, headers: { 'Content-Type': 'application/json' } }),
    new Response(new Uint8Array([1, 2, 3]), { status: 200, headers: { 'Content-Type': 'application/octet-stream' } }),
    new Response('', { status: 200 }),
  ];
  const pedidos = [];
  const original = globalThis.fetch;
  globalThis.fetch = async (url, opcoes) => {
    pedidos.push([url, opcoes.headers['Content-Type'], opcoes.body]);
    return respostas.shift();
  };
  m.definirInterface(null);
  try {
    assert.deepEqual(await m.invocar('pronta'), { versao: '0.1.0' });
    await assert.rejects(m.invocar('ler_imagem', { caminho: 'a.txt' }), (e) => e === 'não é imagem');
    assert.deepEqual([...(await m.invocar('ler_imagem', { caminho: 'a.png' }))], [1, 2, 3]);
    assert.equal(await m.invocar('registrar_tela', { texto: '' }), null);
  } finally {
    globalThis.fetch = original;
    m.definirInterface(globalThis.__nimbraFalso);
  }
  assert.deepEqual(pedidos[0], ['/ipc/pronta', 'application/json', '{}']);
  assert.deepEqual(pedidos[1], ['/ipc/ler_imagem', 'application/json', '{"caminho":"a.txt"}']);
});
