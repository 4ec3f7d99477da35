// The render cycle, the island's size, the live fields and the main timer, armed for the next
// moment the picture must change. What moves on its own (the blink, the media bars, the deadline
// bar) is one of those moments too: the timer steps it, and nothing animates in between.
import { enviar, invocar } from '../comum/transporte.js';
import { pararEmbaralho, textoDoRotulo } from '../comum/embaralhar.js';
import { formatarTempo, posicaoAtual } from '../comum/formatos.js';
import { mostrarLetra } from '../comum/letras.js';
import { acompanharLetra } from '../comum/musica.js';
import { passoDoPisca } from '../comum/pisca.js';
import { agora, mostrado, vivo } from './estado.js';
import { hoje, salvarAgua } from './guardado.js';
import { avisoAgua, avisoFoco, enfileirarAviso, tirarAviso } from './avisos.js';
import { fracaoDoPrazo, prepararCartao } from '../comum/cartao.js';
import { chaveDe, htmlDe, modoDe } from './modos.js';
import { ilha } from './pagina.js';

const ESPERA_PRONTO = 8000;
const VIDA_SESSAO = 3 * 60 * 60 * 1000;
const SAIDA_MS = 260;

const vista = { el: null, chave: '', html: '', tamanho: '' };
const timers = { principal: 0 };
let proximaLetra = Infinity;
let proximoPisca = Infinity;
let urgenteEnviado = null;
let suspenso = false;

// Browsers run a longer timeout at once; a far-off water reminder must not make the tick spin.
const MAIOR_ESPERA = 2147483647;

// A real request's card is on screen and its guard is over: the core now takes a decision for it
// (a demo card is not reported).
function cartaoVisto(id) {
  if (vivo.pedidos.some((p) => p.id === id)) enviar('cartao_visto', { id });
}

// The widget relay reads the live state on every render, also while the island's own rendering
// is suspended, so the widget never shows a demo scene.
let retransmitir = () => {};
export function definirRetransmissao(fn) {
  retransmitir = fn ?? (() => {});
}

// While suspended, renders only feed the relay: the island keeps the picture it has.
export function suspenderRender(sim) {
  suspenso = sim;
}

export function mostrarAviso(aviso) {
  enfileirarAviso(mostrado, aviso);
  renderizar();
}

export function fecharAviso(id) {
  tirarAviso(mostrado, id);
  renderizar();
}

// Hook events come by the hundred a second when many conversations work at once, and each
// rendered on its own laid the island out again for a picture the screen shows at most once a
// frame. They are drawn at most once per frame, with the state the last one left; a lone event is
// drawn at once.
const QUADRO_MS = 16;
let ultimoRender = -Infinity;
let renderMarcado = 0;

export function renderizarEmBreve() {
  if (renderMarcado) return;
  const falta = ultimoRender + QUADRO_MS - performance.now();
  if (falta <= 0) renderizar();
  else renderMarcado = setTimeout(renderizar, falta);
}

export function renderizar() {
  clearTimeout(renderMarcado);
  renderMarcado = 0;
  ultimoRender = performance.now();
  try {
    retransmitir(vivo);
  } catch (e) {
    console.error(e);
  }
  if (suspenso) return;
  const s = mostrado;
  const modo = modoDe(s);
  const chave = chaveDe(modo, s);
  const html = htmlDe(modo, s);

  // Layout is read only when the markup changed: a render that changes nothing costs nothing.
  const trocou = chave !== vista.chave || html !== vista.html || !vista.el;
  if (chave === vista.chave && vista.el) {
    if (html !== vista.html) {
      const molde = document.createElement('template');
      molde.innerHTML = html;
      remendar(vista.el, molde.content);
      vista.html = html;
      prepararCartao(vista.el, cartaoVisto, alturaDoCartao());
    }
  } else {
    // A permission card is the one thing waiting for the user: it is drawn at once, at its
    // size, with nothing of the view before it left on screen (its guard time keeps a click
    // meant for that view from landing on the card).
    const direto = modo === 'pedido';
    const el = document.createElement('div');
    el.className = direto ? 'conteudo' : 'conteudo entrando';
    el.innerHTML = html;
    ilha.appendChild(el);
    prepararCartao(el, cartaoVisto, alturaDoCartao());
    const velho = vista.el;
    if (velho) {
      // Its buttons are dead from now on (the click handler checks for this class).
      velho.classList.add('saindo');
      if (direto) velho.remove();
      else setTimeout(() => velho.remove(), SAIDA_MS);
    }
    ilha.classList.toggle('direto', direto);
    // Two frames, so the entering state is painted before the transition starts from it.
    if (!direto) requestAnimationFrame(() => requestAnimationFrame(() => el.classList.remove('entrando')));
    vista.el = el;
    vista.chave = chave;
    vista.html = html;
  }

  ilha.classList.toggle('aberta', modo !== 'fechada');
  const urgente = s.pedidos.length > 0;
  if (urgente !== urgenteEnviado) {
    urgenteEnviado = urgente;
    invocar('urgente', { sim: urgente }).catch(() => {});
  }
  atualizarVivos();
  if (trocou) ajustarArea();
  agendar();
}

// Brings `atual` to the markup in `novo` in place. Replacing the card's HTML would swap a button
// between a press and its release, and the browser then clicks nothing: nodes of the same kind at
// the same place are kept and only what differs is rewritten. Inline styles belong to the tick
// and the label shuffle (the markup carries none), so they stay.
// The room a card has: the island's window, less the island's 8 px from its top and as much below.
const alturaDoCartao = () => window.innerHeight - 16;

function remendar(atual, novo) {
  const velhos = [...atual.childNodes];
  const novos = [...novo.childNodes];
  novos.forEach((n, i) => {
    const v = velhos[i];
    const simples = v && (v.nodeType === Node.ELEMENT_NODE || v.nodeType === Node.TEXT_NODE);
    if (!v) atual.appendChild(n);
    else if (!simples || v.nodeName !== n.nodeName) atual.replaceChild(n, v);
    else if (v.nodeType === Node.TEXT_NODE) {
      if (v.data !== n.data) v.data = n.data;
    } else remendarElemento(v, n);
  });
  for (const v of velhos.slice(novos.length)) v.remove();
}

function remendarElemento(v, n) {
  if (v.hasAttribute('data-embaralha')) {
    // The same label, perhaps showing glyphs under the pointer: left to its effect.
    if (textoDoRotulo(v) === n.textContent) return;
    pararEmbaralho(v);
  }
  for (const a of [...v.attributes]) if (a.name !== 'style' && !n.hasAttribute(a.name)) v.removeAttribute(a.name);
  for (const a of n.attributes) if (a.name !== 'style' && v.getAttribute(a.name) !== a.value) v.setAttribute(a.name, a.value);
  remendar(v, n);
}

function ajustarArea() {
  const el = vista.el;
  if (!el) return;
  // Layout size, not the scaled box of a running transition.
  const estilo = getComputedStyle(el);
  const w = Math.max(96, Math.ceil(parseFloat(estilo.width) || el.offsetWidth));
  const h = Math.ceil(parseFloat(estilo.height) || el.offsetHeight);
  const tamanho = `${w}x${h}`;
  if (tamanho === vista.tamanho) return;
  vista.tamanho = tamanho;
  ilha.style.width = `${w}px`;
  ilha.style.height = `${h}px`;
  invocar('area', { x: (window.innerWidth - w) / 2, y: 8, w, h }).catch(() => {});
}

function atualizarVivos() {
  const el = vista.el;
  proximaLetra = Infinity;
  proximoPisca = Infinity;
  if (!el) return;
  const s = mostrado;
  const t = agora();
  const pedido = s.pedidos[0];
  proximoPisca = passoDoPisca(el, t, pedido ? fracaoDoPrazo(pedido, t) : null);
  for (const e of el.querySelectorAll('[data-vivo=hora]')) {
    e.textContent = new Date(t).toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit', hour12: false });
  }
  for (const e of el.querySelectorAll('[data-vivo=foco]')) {
    e.textContent = s.foco ? formatarTempo(s.foco.fim - t) : '';
  }
  if (s.midia) {
    const pos = posicaoAtual(s.midia, t);
    for (const e of el.querySelectorAll('[data-vivo=pos]')) e.textContent = formatarTempo(pos);
    const duracao = Number(s.midia.duracao_ms) || 0;
    if (duracao > 0) {
      for (const e of el.querySelectorAll('[data-vivo=trilho]')) e.style.width = `${(100 * pos) / duracao}%`;
    }
    const letraAgora = el.querySelector('[data-vivo=letra-agora]');
    if (letraAgora && s.letra) {
      proximaLetra = mostrarLetra({ agora: letraAgora, depois: el.querySelector('[data-vivo=letra-depois]') }, s.letra, pos);
      acompanharLetra(letraAgora);
    }
  }
}

function agendar() {
  clearTimeout(timers.principal);
  timers.principal = 0;
  const s = mostrado;
  const t = agora();
  const modo = modoDe(s);
  const candidatos = [];
  const minuto = 60000 - (t % 60000) + 50;
  if (modo === 'fechada') candidatos.push(minuto);
  if (s.foco) candidatos.push(Math.min(1000 - (t % 1000) + 20, Math.max(0, s.foco.fim - t)));
  if (modo === 'painel') {
    if (s.midia?.tocando) {
      const p = posicaoAtual(s.midia, t);
      candidatos.push(1000 - (p % 1000) + 10);
      if (Number.isFinite(proximaLetra)) candidatos.push(Math.max(30, proximaLetra - p));
    }
    candidatos.push(minuto);
  }
  for (const c of s.sessoes.values()) {
    if (c.estado === 'pronto') candidatos.push(Math.max(0, c.ts + ESPERA_PRONTO - t));
  }
  if (s.agua.intervalo) candidatos.push(Math.max(0, s.aguaProximo - t));
  if (Number.isFinite(proximoPisca)) candidatos.push(proximoPisca);
  for (const a of s.avisos) {
    if (a.dura) candidatos.push(Math.max(0, a.criado + a.dura - t));
  }
  if (candidatos.length) timers.principal = setTimeout(tique, Math.min(MAIOR_ESPERA, Math.max(16, Math.min(...candidatos))));
}

function tique() {
  timers.principal = 0;
  const s = mostrado;
  const t = agora();
  let mudou = false;
  for (const [id, c] of s.sessoes) {
    if (c.estado === 'pronto' && t - c.ts >= ESPERA_PRONTO) {
      c.estado = 'parado';
      mudou = true;
    }
    if (t - c.ts > VIDA_SESSAO) {
      s.sessoes.delete(id);
      mudou = true;
    }
  }
  const antes = s.avisos.length;
  s.avisos = s.avisos.filter((a) => !(a.dura && a.criado + a.dura <= t));
  if (s.avisos.length !== antes) mudou = true;

  if (s.foco && t >= s.foco.fim) {
    const min = s.foco.min;
    s.foco = null;
    mostrarAviso(avisoFoco(min));
  } else if (s.agua.intervalo && t >= s.aguaProximo) {
    s.aguaProximo = t + s.agua.intervalo * 60000;
    if (s.agua.dia !== hoje()) {
      s.agua.dia = hoje();
      s.agua.copos = 0;
      salvarAgua(s.agua);
    }
    mostrarAviso(avisoAgua(s.agua.copos));
  } else if (mudou) {
    renderizar();
  } else {
    atualizarVivos();
    ajustarArea();
    agendar();
  }
}
