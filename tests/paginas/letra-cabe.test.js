// A long lyrics record on screen: the island's panel and the widget stay inside their windows, and
// the word being sung stays in view inside the lyric's own rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { prepararNavegador, CLAUDE_LIGADA } from './navegador.js';

const paginas = prepararNavegador();

const INICIO = new Date('2026-12-15T12:00:30');
const evento = (evento, sessao) => ({ evento, sessao, pasta: `/home/ana/${sessao}`, ferramenta: '', entrada: {}, tipo: '', mensagem: '', titulo: '' });
const musica = (t) => ({ app: 'Spotify', titulo: 'Faixa', artista: 'Banda', album: '', tocando: true, posicao_ms: 0, duracao_ms: 600000, atualizado_ms: t, capa: null });

// Lines of a few hundred words each (a lyrics file with its line breaks lost), one a minute.
const LONGA = Array.from({ length: 5 }, (_, i) => ({ ms: i * 60000, texto: Array.from({ length: 300 }, (_, k) => `palavra${k}`).join(' ') }));
const CURTA = [{ ms: 0, texto: 'uma linha curta' }, { ms: 60000, texto: 'outra' }];

// Where the boxes are, once the transitions (10 ms with reduced motion) are over.
async function caixas(pagina, seletores) {
  await pagina.page.waitForTimeout(100);
  return pagina.page.evaluate((seletores) => {
    const r = {};
    for (const [nome, sel] of Object.entries(seletores)) {
      const el = document.querySelector(sel);
      r[nome] = el ? el.getBoundingClientRect().toJSON() : null;
    }
    return { ...r, janela: { w: innerWidth, h: innerHeight } };
  }, seletores);
}

function dentro(caixa, fora, quem) {
  assert.ok(caixa, `${quem}: não existe`);
  const folga = 0.5;
  assert.ok(caixa.top >= fora.top - folga && caixa.left >= fora.left - folga && caixa.bottom <= fora.bottom + folga && caixa.right <= fora.right + folga,
    `${quem} ${JSON.stringify(caixa)} fora de ${JSON.stringify(fora)}`);
}

const tela = ({ w, h }) => ({ top: 0, left: 0, bottom: h, right: w });

test('the panel with lyrics fits the island window, the sung word in view', async () => {
  // The fullest panel: three conversations, the player, lyrics, and two rows of chips (the water
  // reminder is on by default).
  for (const [nome, letra] of [['long lines', LONGA], ['short lines', CURTA]]) {
    const ilha = await paginas.abrir({ tempo: INICIO, reduzir: true });
    try {
      await ilha.page.evaluate(async (letra) => {
        const { definirBuscaDeLetra } = await import('/assets/ilha/midia.js');
        definirBuscaDeLetra(async () => letra);
      }, letra);
      for (const s of ['a', 'b', 'c']) await ilha.enviar('claude', evento('UserPromptSubmit', s));
      await ilha.enviar('midia', musica(await ilha.page.evaluate(() => Date.now())));
      await ilha.enviar('painel');
      // The tray's panel stays open 8 s; by 6 s the word sung is some rows into a long line.
      for (const ms of [1000, 5000]) {
        await ilha.avancar(ms);
        const c = await caixas(ilha, {
          ilha: '#nimbra',
          painel: '#nimbra > .conteudo:not(.saindo) .painel',
          agora: '.letra .agora',
          palavra: '.letra .agora .atual',
          rodape: '.painel .rodape',
        });
        for (const k of ['ilha', 'painel']) dentro(c[k], tela(c.janela), `${nome} @${ms}: ${k}`);
        // Whole: the panel's last row is inside the island, nothing scrolled away.
        dentro(c.rodape, c.ilha, `${nome} @${ms}: rodapé`);
        dentro(c.palavra, c.agora, `${nome} @${ms}: palavra cantada`);
        const [area] = (await ilha.chamadas('area')).slice(-1).map((a) => a.args);
        assert.ok(area.y + area.h <= c.janela.h, `${nome}: área ${JSON.stringify(area)}`);
      }
      assert.deepEqual(ilha.erros.filter((e) => !e.startsWith('Failed to load resource')), []);
    } finally {
      await ilha.fechar();
    }
  }
});

test('the widget keeps a long lyric line in its rows, inside the window, the sung word in view', async () => {
  const w = await paginas.abrir({ tempo: INICIO, reduzir: true, largura: 380, altura: 480, pagina: 'widget.html', esperar: 'widget_fixo' });
  try {
    const t = await w.page.evaluate(() => Date.now());
    await w.enviar('vista', { claude: CLAUDE_LIGADA, sessoes: [], pedidos: [], midia: { ...musica(t), capa: null }, foco: null, agua: { intervalo: 0, copos: 0 }, buscandoLetra: false });
    await w.enviar('vista-letra', LONGA);
    for (const ms of [1000, 40000]) {
      await w.avancar(ms);
      const c = await caixas(w, { musica: '.musica-grande', agora: '[data-vivo=agora]', palavra: '[data-vivo=agora] .atual' });
      dentro(c.musica, tela(c.janela), `@${ms}: música`);
      dentro(c.palavra, c.agora, `@${ms}: palavra cantada`);
    }
    assert.deepEqual(w.erros.filter((e) => !e.startsWith('Failed to load resource')), []);
  } finally {
    await w.fechar();
  }
});
