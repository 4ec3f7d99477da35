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
  // The text after a fence's opening marks (a language, or anything else the plan put there) is
  // shown as the block's first line: what the card approves is all on it.
  let rotuloDaCerca = '';
  const fecharCodigo = () => {
    const rotulo = rotuloDaCerca ? `<span class="cerca">${textoDeFora(rotuloDaCerca)}</span>` : '';
    html += `<pre class="codigo">${rotulo}${textoDeFora(codigo.join('\n'))}</pre>`;
    cerca = null;
    codigo = [];
  };
  const fecharParagrafo = () => {
    if (paragrafo.length) html += `<p>${paragrafo.map(emLinha).join('<br>')}</p>`;
    paragrafo = [];
  };
  for (const linha of linhas) {
    if (cerca !== null) {
      const m = CERCA.exec(linha);
      if (m && m[1][0] === cerca[0] && m[1].length >= cerca.length && !linha.slice(m[0].length).trim()) fecharCodigo();
      else codigo.push(linha);
      continue;
    }
    const cercaNova = CERCA.exec(linha);
    if (cercaNova) {
      fecharParagrafo();
      cerca = cercaNova[1];
      rotuloDaCerca = linha.slice(cercaNova[0].length).trim();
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
  if (cerca !== null) fecharCodigo();
  return html;
}

// The terminal's answers to a plan. "plano-editar" also switches the session to accepting
// edits, which in Claude Code covers common file commands too: a line on the card says so.
export const ESCOLHAS_DO_PLANO = [
  { acao: 'plano-editar', rotulo: 'Aprovar e aceitar edições' },
  { acao: 'plano-aprovar', rotulo: 'Aprovar' },
  { acao: 'plano-continuar', rotulo: 'Continuar planejando' },
];
const TODAS = ESCOLHAS_DO_PLANO.map((e) => e.acao);
// For a request without its plan the terminal asks only "yes, and back to asking each time" or
// "no".
const SIM_OU_NAO = ['plano-aprovar', 'plano-continuar'];
const NADA_APROVA = ['plano-continuar'];

// The plan as the card can show it, and the answers it offers: the terminal's three with the whole
// plan; nothing that approves for a plan cut on the way. A request can come without its plan (the
// CLI drops it when its plan file is missing): the core looked for it in the conversation
// (`p.plano`, with where it was found), and the card offers what the terminal offers then.
export function lerPlano(p) {
  const entrada = p.entrada;
  const plano = entrada && typeof entrada === 'object' && !Array.isArray(entrada) ? entrada.plan : undefined;
  const cortes = p.cortes && typeof p.cortes === 'object' ? Object.keys(p.cortes) : [];
  const cortado = (raiz) => cortes.some((k) => k === raiz || k.startsWith(`${raiz}/`));
  if (cortado('/entrada')) return { plano: null, motivo: 'O plano veio cortado: leia e responda no terminal.', acoes: NADA_APROVA };
  if (typeof plano === 'string' && plano.trim()) return { plano, acoes: TODAS };
  const achado = p.plano && typeof p.plano === 'object' && typeof p.plano.texto === 'string' ? p.plano : null;
  if (achado && cortado('/plano')) return { plano: null, motivo: 'O plano desta conversa é longo demais para o cartão: leia e responda no terminal.', acoes: NADA_APROVA };
  if (achado && achado.texto.trim()) return { plano: achado.texto, fonte: achado.fonte === 'arquivo' ? 'arquivo' : 'conversa', acoes: SIM_OU_NAO };
  return { plano: null, motivo: 'O Claude Code quer sair do modo de plano, mas não mandou o plano e ele não está na conversa.', acoes: SIM_OU_NAO };
}

export function acoesDoPlano(p) {
  return lerPlano(p).acoes;
}

const O_QUE_ACEITA = 'Aceitar edições: nesta sessão, edições e comandos comuns de arquivo sem perguntar. Aprovar: pergunta a cada edição.';
const SO_APROVAR = 'Aprovar: sai do modo de plano e volta a pedir permissão a cada ação, nesta sessão.';
const DE_ONDE = {
  conversa: 'O pedido veio sem o plano: este é o que o Claude Code escreveu na conversa.',
  arquivo: 'O pedido veio sem o plano: este é o arquivo de plano que a conversa indica.',
};

// Title, plan and answers; the card around them (folder, queue, deadline) is the common one.
// The approvals sit on a row of their own, over "No terminal" and "Continuar planejando".
export function mioloDoPlano(p, botaoTerminal) {
  const { plano, motivo, fonte, acoes } = lerPlano(p);
  const [editar, aprovar, continuar] = ESCOLHAS_DO_PLANO;
  const pergunta = plano === null && acoes.includes('plano-aprovar');
  let html = `<div class="titulo">${pergunta ? 'Sair do modo de plano?' : 'Plano pronto para executar'}</div>`;
  if (plano === null) html += `<div class="cortado">${escapar(motivo)}</div>`;
  else html += `<div class="plano" data-rola>${planoEmHtml(plano)}</div>`;
  if (fonte) html += `<div class="fonte">${escapar(DE_ONDE[fonte])}</div>`;
  if (acoes.includes('plano-editar')) {
    html += `<div class="nota">${escapar(O_QUE_ACEITA)}</div>`;
    html += `<div class="botoes"><span class="vao"></span>${botao(aprovar)}${botao({ ...editar, acento: true })}</div>`;
  } else if (acoes.includes('plano-aprovar')) {
    html += `<div class="nota">${escapar(SO_APROVAR)}</div>`;
    html += `<div class="botoes"><span class="vao"></span>${botao({ ...aprovar, acento: true })}</div>`;
  }
  return `${html}<div class="botoes">${botaoTerminal}<span class="vao"></span>${botao(continuar)}</div>`;
}
