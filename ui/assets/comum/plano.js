// The card for leaving plan mode: the whole plan, read as Markdown, and the terminal's own three
// answers. The plan is outside text: nothing in it is ever taken as markup, and the reader works
// line by line with a fixed amount of work per character, whatever the plan holds.
import { escapar, textoDeFora } from './formatos.js';
import { botao } from './botao.js';

// A Markdown line's own kind. Every pattern is anchored and has no nested repetition.
const CERCA = /^ {0,3}(`{3,}|~{3,})/;
const TITULO = /^ {0,3}(#{1,6})(?:[ \t]([\s\S]*))?$/;
const ITEM = /^([ \t]*)([-*+]|\d{1,9}[.)])[ \t]([\s\S]*)$/;
const LINHA = /^ {0,3}([-*_])[ \t]*(?:\1[ \t]*){2,}$/;
const CITACAO = /^ {0,3}>[ \t]?([\s\S]*)$/;

// A heading's closing hashes ("## Passos ##"; not the one of "C#"), taken off from the end
// without a regex that could retry from every position of a long run.
function semFecho(texto) {
  const t = texto.trimEnd();
  let i = t.length;
  while (i > 0 && t[i - 1] === '#') i--;
  return i === 0 || t[i - 1] === ' ' || t[i - 1] === '\t' ? t.slice(0, i).trimEnd() : t;
}

// Inline marks: `code` and **bold**, each split once over the text, so an unmatched mark stays as
// it is. Links and images are shown as their text, never followed or loaded.
function emLinha(texto) {
  const partes = texto.split('`');
  // An odd count of backticks leaves the last one unmatched: it is put back as text.
  if (partes.length % 2 === 0) partes.splice(-2, 2, `${partes[partes.length - 2]}\`${partes[partes.length - 1]}`);
  return partes.map((p, i) => (i % 2 ? `<code>${textoDeFora(p)}</code>` : negritos(p))).join('');
}

function negritos(texto) {
  const partes = texto.split('**');
  if (partes.length % 2 === 0) partes.splice(-2, 2, `${partes[partes.length - 2]}**${partes[partes.length - 1]}`);
  return partes.map((p, i) => (i % 2 && p ? `<b>${textoDeFora(p)}</b>` : textoDeFora(i % 2 ? '****' : p))).join('');
}

// Markdown as safe markup: headings, lists, quotes, rules, fenced code and paragraphs. Lines of a
// paragraph stay lines: a plan is written line by line more often than as flowing text.
export function planoEmHtml(md) {
  const linhas = String(md ?? '').replace(/\r\n?/g, '\n').split('\n');
  let html = '';
  let paragrafo = [];
  let cerca = null;
  let codigo = [];
  const fecharParagrafo = () => {
    if (paragrafo.length) html += `<p>${paragrafo.map(emLinha).join('<br>')}</p>`;
    paragrafo = [];
  };
  for (const linha of linhas) {
    if (cerca !== null) {
      const m = CERCA.exec(linha);
      if (m && m[1][0] === cerca[0] && m[1].length >= cerca.length && !linha.slice(m[0].length).trim()) {
        html += `<pre class="codigo">${textoDeFora(codigo.join('\n'))}</pre>`;
        cerca = null;
        codigo = [];
      } else codigo.push(linha);
      continue;
    }
    const cercaNova = CERCA.exec(linha);
    if (cercaNova) {
      fecharParagrafo();
      cerca = cercaNova[1];
      continue;
    }
    if (!linha.trim()) {
      fecharParagrafo();
      continue;
    }
    let m;
    if ((m = TITULO.exec(linha))) {
      fecharParagrafo();
      html += `<p class="h${m[1].length}">${emLinha(semFecho(m[2] ?? '').trim())}</p>`;
    } else if (LINHA.test(linha)) {
      fecharParagrafo();
      html += '<hr>';
    } else if ((m = ITEM.exec(linha))) {
      fecharParagrafo();
      const nivel = Math.min(3, Math.floor(m[1].replace(/\t/g, '  ').length / 2));
      const marca = /\d/.test(m[2][0]) ? escapar(m[2]) : '•';
      html += `<p class="item n${nivel}"><span class="marca">${marca}</span><span>${emLinha(m[3].trim())}</span></p>`;
    } else if ((m = CITACAO.exec(linha))) {
      fecharParagrafo();
      html += `<p class="citacao">${emLinha(m[1])}</p>`;
    } else paragrafo.push(linha.trim());
  }
  fecharParagrafo();
  // A fence never closed holds the rest of the plan as code.
  if (cerca !== null) html += `<pre class="codigo">${textoDeFora(codigo.join('\n'))}</pre>`;
  return html;
}

// The plan as the card can show it: its text, or why it cannot be shown whole. A plan the card
// cannot show whole cannot be approved from it.
export function lerPlano(p) {
  const entrada = p.entrada;
  const plano = entrada && typeof entrada === 'object' && !Array.isArray(entrada) ? entrada.plan : undefined;
  const cortes = p.cortes && typeof p.cortes === 'object' ? Object.keys(p.cortes) : [];
  if (cortes.some((k) => k === '/entrada' || k.startsWith('/entrada/'))) return { plano: null, motivo: 'O plano veio cortado: leia e responda no terminal.' };
  if (typeof plano !== 'string' || !plano.trim()) return { plano: null, motivo: 'O plano não veio com o pedido: leia e responda no terminal.' };
  return { plano, motivo: '' };
}

// The terminal's answers to a plan. "plano-editar" also switches the session to accepting
// edits, which in Claude Code covers common file commands too: a line on the card says so.
export const ESCOLHAS_DO_PLANO = [
  { acao: 'plano-editar', rotulo: 'Aprovar e aceitar edições' },
  { acao: 'plano-aprovar', rotulo: 'Aprovar' },
  { acao: 'plano-continuar', rotulo: 'Continuar planejando' },
];
const O_QUE_ACEITA = 'Aceitar edições: nesta sessão, edições e comandos comuns de arquivo sem perguntar. Aprovar: pergunta a cada edição.';

// The answers this card offers: without the whole plan only the one that approves nothing.
export function acoesDoPlano(p) {
  return lerPlano(p).plano === null ? ['plano-continuar'] : ESCOLHAS_DO_PLANO.map((e) => e.acao);
}

// Title, plan and answers; the card around them (folder, queue, deadline) is the common one.
// The approvals sit on a row of their own, over "No terminal" and "Continuar planejando".
export function mioloDoPlano(p, botaoTerminal) {
  const { plano, motivo } = lerPlano(p);
  const [editar, aprovar, continuar] = ESCOLHAS_DO_PLANO;
  let html = '<div class="titulo">Plano pronto para executar</div>';
  if (plano === null) {
    html += `<div class="cortado">${escapar(motivo)}</div>`;
  } else {
    html += `<div class="plano" data-rola>${planoEmHtml(plano)}</div><div class="nota">${escapar(O_QUE_ACEITA)}</div>`;
    html += `<div class="botoes"><span class="vao"></span>${botao(aprovar)}${botao({ ...editar, acento: true })}</div>`;
  }
  return `${html}<div class="botoes">${botaoTerminal}<span class="vao"></span>${botao(continuar)}</div>`;
}
