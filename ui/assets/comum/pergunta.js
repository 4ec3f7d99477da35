// The card for Claude Code's questions to the user: each question with its options as buttons,
// and the answer the bridge sends back built from what was picked. Only what the card shows can
// be picked; a question it cannot show whole is answered in the terminal.
import { escapar, textoDeFora } from './formatos.js';

export const MAX_PERGUNTAS = 4;
// The longest option label laid out whole on the card (in characters); a longer one makes its
// question one for the terminal. The core holds the same limit.
export const MAX_ROTULO = 200;
// How Claude Code joins the labels of a multi-select answer.
const SEPARADOR = ', ';

const texto = (v) => (typeof v === 'string' ? v : null);

// The questions as the card shows them, and whether they can be answered from it (`fiel`): every
// question a text with a text header and at least one option, every option a label short enough
// to be shown whole, no two questions with the same text (the answer is keyed by it), no two
// options of a question that look the same (equal but for blanks at their ends), no label of a
// multi-select question holding the separator its answer is joined with (picks "Azul" and "Verde"
// would read as the one option "Azul, Verde"), nothing cut on the way.
export function lerPerguntas(p) {
  const entrada = p.entrada;
  const lista = entrada && typeof entrada === 'object' && !Array.isArray(entrada) ? entrada.questions : undefined;
  const cortes = p.cortes && typeof p.cortes === 'object' ? Object.keys(p.cortes) : [];
  let fiel = Array.isArray(lista) && lista.length > 0 && lista.length <= MAX_PERGUNTAS;
  if (cortes.some((k) => k === '/entrada' || k.startsWith('/entrada/'))) fiel = false;
  const perguntas = [];
  const vistas = new Set();
  for (const q of Array.isArray(lista) ? lista.slice(0, MAX_PERGUNTAS) : []) {
    const ok = q !== null && typeof q === 'object' && !Array.isArray(q);
    const enunciado = ok ? texto(q.question) : null;
    const opcoes = ok && Array.isArray(q.options) ? q.options : [];
    const lidas = opcoes.map((o) => ({
      rotulo: o !== null && typeof o === 'object' ? texto(o.label) : null,
      descricao: o !== null && typeof o === 'object' ? (texto(o.description) ?? '') : '',
    }));
    const multipla = ok && q.multiSelect === true;
    const rotulos = new Set(lidas.map((o) => o.rotulo?.trim()));
    if (!enunciado || vistas.has(enunciado) || !lidas.length || lidas.some((o) => !o.rotulo) || rotulos.size !== lidas.length) fiel = false;
    if (lidas.some((o) => o.rotulo && [...o.rotulo].length > MAX_ROTULO)) fiel = false;
    if (multipla && lidas.some((o) => o.rotulo?.includes(SEPARADOR))) fiel = false;
    if (ok && q.header !== undefined && typeof q.header !== 'string') fiel = false;
    if (ok && q.multiSelect !== undefined && typeof q.multiSelect !== 'boolean') fiel = false;
    vistas.add(enunciado);
    perguntas.push({ enunciado: enunciado ?? '', cabecalho: (ok && texto(q.header)) || '', multipla, opcoes: lidas });
  }
  return { perguntas, fiel };
}

// One click answers at once only where one click is the whole answer.
export function umClique(perguntas) {
  return perguntas.length === 1 && !perguntas[0].multipla;
}

// The picks of a request: per question, the indices of the picked options.
export function marcasDe(p, n) {
  const m = Array.isArray(p.marcas) ? p.marcas : [];
  return Array.from({ length: n }, (_, i) => (Array.isArray(m[i]) ? m[i].filter(Number.isInteger) : []));
}

// "q:o" of an option button; null unless it names an option the card shows.
export function lerOpcao(dado, perguntas) {
  const m = /^(\d{1,2}):(\d{1,4})$/.exec(String(dado ?? ''));
  if (!m) return null;
  const q = Number(m[1]);
  const o = Number(m[2]);
  return q < perguntas.length && o < perguntas[q].opcoes.length ? { q, o } : null;
}

// The picks after a click on option `o` of question `q`: a single-choice question keeps one.
export function marcar(marcas, perguntas, q, o) {
  return marcas.map((m, i) => {
    if (i !== q) return m;
    if (!perguntas[q].multipla) return [o];
    return m.includes(o) ? m.filter((x) => x !== o) : [...m, o].sort((a, b) => a - b);
  });
}

// What `decidir` carries for these picks: every question with the labels picked for it, in the
// order the card shows them; null while a question has none.
export function respostasDe(perguntas, marcas) {
  if (marcas.some((m) => m.length === 0)) return null;
  return perguntas.map((q, i) => ({ pergunta: q.enunciado, opcoes: marcas[i].map((o) => q.opcoes[o].rotulo) }));
}

function htmlDaOpcao(q, o, opcao, marcada, ativa) {
  const descricao = opcao.descricao ? `<span class="descricao">${textoDeFora(opcao.descricao)}</span>` : '';
  const corpo = `<span class="rotulo">${textoDeFora(opcao.rotulo ?? '')}</span>${descricao}`;
  if (!ativa) return `<div class="opcao">${corpo}</div>`;
  return `<button class="opcao${marcada ? ' marcada' : ''}" data-acao="opcao" data-dado="${q}:${o}" aria-pressed="${marcada}">${corpo}</button>`;
}

// Title, questions and the answer's buttons; the card around them (folder, queue, deadline) is
// the common one. `data-marcas` tells the card's guard that the user's own picks are all that
// changes here while the request stays the same.
export function mioloDaPergunta(p, botaoTerminal, botaoNegar, botaoResponder) {
  const { perguntas, fiel } = lerPerguntas(p);
  const marcas = marcasDe(p, perguntas.length);
  const titulo = perguntas.length > 1 ? `O Claude Code tem ${perguntas.length} perguntas` : 'O Claude Code pergunta';
  let html = `<div class="titulo">${titulo}</div><div class="perguntas" data-marcas data-rola>`;
  perguntas.forEach((q, i) => {
    html += '<div class="pergunta">';
    if (q.cabecalho || q.multipla) {
      html += '<div class="cabecalho">';
      if (q.cabecalho) html += `<span class="etiqueta">${textoDeFora(q.cabecalho)}</span>`;
      if (q.multipla) html += '<span class="multipla">escolha uma ou mais</span>';
      html += '</div>';
    }
    html += `<div class="enunciado">${textoDeFora(q.enunciado)}</div><div class="opcoes">`;
    q.opcoes.forEach((o, j) => {
      html += htmlDaOpcao(i, j, o, marcas[i].includes(j), fiel);
    });
    html += '</div></div>';
  });
  html += '</div>';
  if (!fiel) html += `<div class="cortado">${escapar('A pergunta não veio inteira: responda no terminal.')}</div>`;
  html += `<div class="botoes">${botaoTerminal}<span class="vao"></span>${botaoNegar}`;
  if (fiel && !umClique(perguntas)) html += botaoResponder(respostasDe(perguntas, marcas) !== null);
  return `${html}</div>`;
}
