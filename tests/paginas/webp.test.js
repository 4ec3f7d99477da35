// Dropped images becoming WebP on the island page in Chromium, with a fake core: what is
// offered, the real decode–scale–encode chain, the request sent to the core and the notices.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { servir, abrirNavegador, Ilha } from './navegador.js';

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

async function comIlha(corpo) {
  const ilha = await Ilha.abrir(navegador, servidor.url);
  try {
    await corpo(ilha);
    assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), [], 'erros na página');
  } finally {
    await ilha.fechar();
  }
}

// A real PNG of this size, made by the page's own canvas.
function png(ilha, largura, altura) {
  return ilha.page.evaluate(async ([w, h]) => {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    g.fillStyle = '#3a7';
    g.fillRect(0, 0, w, h);
    g.fillStyle = '#e53';
    g.fillRect(0, 0, w / 2, h / 3);
    return Array.from(new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer()));
  }, [largura, altura]);
}

// The notice shown once the drop has been handled (the "convertendo" one gone).
async function avisoFinal(ilha) {
  await ilha.page.waitForFunction(() => {
    const t = document.querySelector('#nimbra > .conteudo:not(.saindo) .aviso .titulo')?.textContent ?? '';
    return t && !t.startsWith('Convertendo');
  });
  await ilha.esperarRender();
  const aviso = ilha.atual().locator('.aviso');
  return {
    titulo: await aviso.locator('.titulo').textContent(),
    nota: await aviso.locator('.nota').textContent(),
    viva: (await aviso.locator('.marca.viva').count()) === 1,
    alerta: (await aviso.locator('.marca path[d^="M10.3"]').count()) === 1,
    botoes: await aviso.locator('button').evaluateAll((bs) => bs.map((b) => [b.dataset.acao, b.textContent, b.dataset.dado ?? null])),
  };
}

test('only files the page can convert are taken; none of them, no notice and no command', async () => {
  await comIlha(async (ilha) => {
    await ilha.limparChamadas();
    await ilha.enviar('arrasto:soltou', { caminhos: ['/a/x.gif', '/a/y.webp', '/a/z.txt', '/a/semponto'] });
    await ilha.page.waitForTimeout(200);
    assert.deepEqual(await ilha.chamadas('ler_imagem'), []);
    assert.equal(await ilha.atual().locator('.aviso').count(), 0);
  });
});

test('a real image is decoded, encoded to WebP and sent beside its path; Mostrar selects it', async () => {
  await comIlha(async (ilha) => {
    const caminho = '/home/ana/Férias de verão/praia 1.JPG';
    await ilha.responder('ler_imagem', { __bytes: await png(ilha, 300, 200) });
    await ilha.responder('salvar_webp', { caminho: '/home/ana/Férias de verão/praia 1.webp', antes: 5120, depois: 1024 });
    await ilha.enviar('arrasto:soltou', { caminhos: ['/a/leia.txt', caminho] });

    const aviso = await avisoFinal(ilha);
    assert.deepEqual(aviso, {
      titulo: 'Virou WebP',
      nota: '5 KB → 1 KB · 80% menor',
      viva: true,
      alerta: false,
      botoes: [['aviso-fechar', 'Ok', null], ['abrir-pasta', 'Mostrar', '/home/ana/Férias de verão/praia 1.webp']],
    });
    assert.deepEqual((await ilha.chamadas('ler_imagem')).map((c) => c.args), [{ caminho }]);
    const [salvo] = await ilha.chamadas('salvar_webp');
    assert.deepEqual(salvo.cabecalhos, { origem: encodeURIComponent(caminho) });
    // What went to the core is a WebP picture of the same size.
    const enviado = await ilha.page.evaluate(async () => {
      const b = window.__brutos[0];
      const bmp = await createImageBitmap(new Blob([b], { type: 'image/webp' }));
      return { riff: String.fromCharCode(...b.slice(0, 4)), webp: String.fromCharCode(...b.slice(8, 12)), w: bmp.width, h: bmp.height };
    });
    assert.deepEqual(enviado, { riff: 'RIFF', webp: 'WEBP', w: 300, h: 200 });

    await ilha.clicar('abrir-pasta');
    await ilha.esperarRender();
    assert.deepEqual((await ilha.chamadas('abrir_pasta')).map((c) => c.args), [{ caminho: '/home/ana/Férias de verão/praia 1.webp' }]);
    assert.equal(await ilha.atual().locator('.aviso').count(), 0);
  });
});

test('pictures larger than WebP allows are scaled to a longest side of 16383', async () => {
  await comIlha(async (ilha) => {
    const casos = [
      [[20000, 10000], [16383, 8192]],
      [[100, 40000], [41, 16383]],
      [[1, 40000], [1, 16383]],
      [[16383, 16383], [16383, 16383]],
      [[300, 200], [300, 200]],
    ];
    const obtidos = await ilha.page.evaluate(async (cs) => {
      const { tamanhoAlvo } = await import('./assets/ilha/webp.js');
      return cs.map(([[w, h]]) => tamanhoAlvo(w, h));
    }, casos);
    assert.deepEqual(obtidos, casos.map(([, alvo]) => alvo));
  });
});

test('notices: totals, savings, failures counted, the last success shown', async () => {
  const casos = [
    {
      nome: 'two successes',
      salvar: [
        { caminho: '/f/a.webp', antes: 2516582, depois: 300000 },
        { caminho: '/f/b.webp', antes: 1048576, depois: 89088 },
      ],
      ler: null,
      esperado: {
        titulo: '2 imagens viraram WebP', nota: '3,4 MB → 380 KB · 89% menor', viva: true, alerta: false,
        botoes: [['aviso-fechar', 'Ok', null], ['abrir-pasta', 'Mostrar', '/f/b.webp']],
      },
      registros: [],
    },
    {
      nome: 'one of three fails',
      salvar: [
        { caminho: '/f/a.webp', antes: 2000, depois: 1000 },
        { __erro: 'o conteúdo não é WebP' },
        { caminho: '/f/c.webp', antes: 2000, depois: 1000 },
      ],
      ler: null,
      esperado: {
        titulo: '2 imagens viraram WebP', nota: '4 KB → 2 KB · 50% menor · 1 não deu', viva: true, alerta: false,
        botoes: [['aviso-fechar', 'Ok', null], ['abrir-pasta', 'Mostrar', '/f/c.webp']],
      },
      registros: ['converter /f/2.png: o conteúdo não é WebP'],
    },
    {
      nome: 'bigger than the source: no saving named',
      salvar: [{ caminho: '/f/a.webp', antes: 1000, depois: 3000 }],
      ler: null,
      esperado: {
        titulo: 'Virou WebP', nota: '1 KB → 3 KB', viva: true, alerta: false,
        botoes: [['aviso-fechar', 'Ok', null], ['abrir-pasta', 'Mostrar', '/f/a.webp']],
      },
      registros: [],
    },
    {
      nome: 'none succeeds: the first failure is the note',
      salvar: [],
      ler: [{ __erro: 'imagem grande demais (mais de 80 MB)' }, { __bytes: [1, 2, 3] }],
      esperado: {
        titulo: 'Não deu para converter', nota: 'imagem grande demais (mais de 80 MB)', viva: false, alerta: true,
        botoes: [['aviso-fechar', 'Ok', null]],
      },
      registros: ['converter /f/1.png: imagem grande demais (mais de 80 MB)', /^converter \/f\/2\.png: \w+Error: /],
    },
  ];
  await comIlha(async (ilha) => {
    const bytes = await png(ilha, 40, 30);
    for (const c of casos) {
      await ilha.limparChamadas();
      await ilha.responder('salvar_webp', { __fila: c.salvar });
      await ilha.responder('ler_imagem', { __fila: c.ler ?? c.salvar.map(() => ({ __bytes: bytes })) });
      const n = Math.max(c.salvar.length, c.ler?.length ?? 0);
      await ilha.enviar('arrasto:soltou', { caminhos: Array.from({ length: n }, (_, i) => `/f/${i + 1}.png`) });
      assert.deepEqual(await avisoFinal(ilha), c.esperado, c.nome);
      const registros = (await ilha.chamadas('registrar_tela')).map((r) => r.args.texto);
      assert.equal(registros.length, c.registros.length, c.nome);
      c.registros.forEach((r, i) => (r instanceof RegExp ? assert.match(registros[i], r) : assert.equal(registros[i], r)));
      await ilha.clicar('aviso-fechar');
      // Off the button, so the next notice's "Ok" does not appear under the pointer and shuffle.
      await ilha.page.mouse.move(0, 0);
      await ilha.esperarRender();
    }
  });
});

// A name that is not valid UTF-8 comes shown with U+FFFD, which may name another file: it is
// never read nor written, only counted as a failure the notice explains.
test('names that are not valid UTF-8 are never converted, and the notice says why', async () => {
  await comIlha(async (ilha) => {
    await ilha.limparChamadas();
    await ilha.enviar('arrasto:soltou', { caminhos: ['/a/leia.txt'], ilegiveis: ['/a/foto\uFFFD.png', '/a/nota\uFFFD.txt'] });
    assert.deepEqual(await avisoFinal(ilha), {
      titulo: 'Não deu para converter', nota: 'o nome de foto\uFFFD.png não é UTF-8 válido; não foi convertido', viva: false, alerta: true,
      botoes: [['aviso-fechar', 'Ok', null]],
    });
    assert.deepEqual(await ilha.chamadas('ler_imagem'), []);
    await ilha.clicar('aviso-fechar');
    await ilha.page.mouse.move(0, 0);
    await ilha.esperarRender();

    const bytes = await png(ilha, 40, 30);
    await ilha.responder('ler_imagem', { __fila: [{ __bytes: bytes }] });
    await ilha.responder('salvar_webp', { __fila: [{ caminho: '/f/a.webp', antes: 2000, depois: 1000 }] });
    await ilha.enviar('arrasto:soltou', { caminhos: ['/f/a.png'], ilegiveis: ['/f/b\uFFFD.png'] });
    const aviso = await avisoFinal(ilha);
    assert.equal(aviso.nota, '2 KB → 1 KB · 50% menor · 1 não deu');
    assert.deepEqual((await ilha.chamadas('ler_imagem')).map((c) => c.args.caminho), ['/f/a.png']);
  });
});

test('the convertendo notice stays while the files are worked on', async () => {
  await comIlha(async (ilha) => {
    await ilha.responder('ler_imagem', { __nunca: true });
    await ilha.enviar('arrasto:soltou', { caminhos: ['/f/a.png', '/f/b.jpeg'] });
    assert.equal(await ilha.atual().locator('.aviso .titulo').textContent(), 'Convertendo 2 imagens…');
    assert.equal(await ilha.atual().locator('.aviso button').count(), 0);
  });
});

// A web view whose canvas answers PNG for WebP, as WebKitGTK's does: the desktop layer makes the
// WebP from the file itself when it reads the format, else from the canvas's pixels, and without
// any encoder (or without a canvas) the file fails with its reason.
test('when the canvas cannot make WebP', async () => {
  const casos = [
    { nome: 'from the file', arquivo: 'faz', nativo: true, semCanvas: false, titulo: 'Virou WebP', nota: null, deArquivo: 1, pixels: [] },
    { nome: 'file format unknown there: pixels', arquivo: 'recusa', nativo: true, semCanvas: false, titulo: 'Virou WebP', nota: null, deArquivo: 1, pixels: [[64 * 48 * 4, 64, 48, 0.85]] },
    { nome: 'pixels only', arquivo: null, nativo: true, semCanvas: false, titulo: 'Virou WebP', nota: null, deArquivo: 0, pixels: [[64 * 48 * 4, 64, 48, 0.85]] },
    { nome: 'no encoder anywhere', arquivo: null, nativo: false, semCanvas: false, titulo: 'Não deu para converter', nota: 'Error: o sistema não gerou WebP' },
    { nome: 'no 2D context', arquivo: 'recusa', nativo: true, semCanvas: true, titulo: 'Não deu para converter', nota: 'Error: sem canvas' },
  ];
  for (const c of casos) {
    await comIlha(async (ilha) => {
      const fonte = await png(ilha, 64, 48);
      await ilha.responder('ler_imagem', { __bytes: fonte });
      await ilha.responder('salvar_webp', { caminho: '/f/a.webp', antes: 4096, depois: 1024 });
      await ilha.page.evaluate(({ arquivo, nativo, semCanvas }) => {
        const webp = () => new Uint8Array([...'RIFF\0\0\0\0WEBPVP8 '].map((ch) => ch.charCodeAt(0)));
        const original = OffscreenCanvas.prototype.convertToBlob;
        OffscreenCanvas.prototype.convertToBlob = function () {
          return original.call(this, { type: 'image/png' });
        };
        if (semCanvas) OffscreenCanvas.prototype.getContext = () => null;
        window.__nativo = [];
        window.__deArquivo = [];
        if (nativo) {
          globalThis.__nimbraFalso.codificarWebp = async (rgba, w, h, q) => {
            window.__nativo.push([rgba.length, w, h, q]);
            return webp();
          };
        }
        if (arquivo) {
          globalThis.__nimbraFalso.codificarImagemWebp = async (imagem, lado, q) => {
            window.__deArquivo.push([Array.from(imagem), lado, q]);
            if (arquivo === 'recusa') throw 'formato de imagem não reconhecido';
            return webp();
          };
        }
      }, c);
      await ilha.enviar('arrasto:soltou', { caminhos: ['/f/a.png'] });
      const aviso = await avisoFinal(ilha);
      assert.equal(aviso.titulo, c.titulo, c.nome);
      if (c.nota !== null) assert.equal(aviso.nota, c.nota, c.nome);
      if (c.deArquivo !== undefined) {
        // The file's own bytes go over, with the longest side allowed and the quality.
        const pedidos = await ilha.page.evaluate(() => window.__deArquivo);
        assert.deepEqual(pedidos, c.deArquivo ? [[fonte, 16383, 0.85]] : [], c.nome);
        assert.deepEqual(await ilha.page.evaluate(() => window.__nativo), c.pixels, c.nome);
        assert.equal((await ilha.page.evaluate(() => Array.from(window.__brutos[0]))).length, 16, c.nome);
      }
    });
  }
});
