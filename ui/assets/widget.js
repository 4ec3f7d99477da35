// Widget page: the island's content in a window of its own. It keeps nothing of its own beyond
// what the island sends (the view, the cover, the lyrics) and sends every button back to the
// island as an `acao`, so the two can never disagree.
import { emitirPara, invocar, ouvir, redimensionarJanela, arrastarJanela, registrar } from './comum/transporte.js';
import { escapar, formatarTempo, plural, posicaoAtual } from './comum/formatos.js';
import { cartaoAceitaClique, cartaoDoPedido, prepararCartao } from './comum/cartao.js';
import { botao } from './comum/botao.js';
import { embaralhar } from './comum/embaralhar.js';
import { mostrarLetra } from './comum/letras.js';
import { iconeAgua, iconeFechar, iconeFixar, iconeFoco } from './comum/icones-svg.js';
import { htmlDaConversa, tituloDasConversas } from './comum/conversa.js';
import { passoDoPisca } from './comum/pisca.js';
import { acompanharLetra, htmlDoTocador } from './comum/musica.js';
import { capaSegura } from './ilha/html.js';

const HOST_DA_LETRA = 'lrclib.net';

const corpo = document.getElementById('corpo');
const botaoFixar = document.querySelector('[data-janela=fixar]');
const botaoFechar = document.querySelector('[data-janela=fechar]');
const alca = document.querySelector('[data-alca]');

const w = { vista: null, capa: null, letra: null, fixo: true, cartao: '', html: '', proximaLetra: Infinity, proximoPisca: Infinity, timer: 0 };

// A conversation that finished keeps reading "pronto" here after it went quiet: the widget is
// the place to look back at what finished.
function textoDoEstado(c) {
  if (c.estado === 'pronto') return 'pronto';
  return c.acao || c.estado;
}

// The island's own card, guard and all: a request must read, and wait, the same in both windows.
function blocoPedido(v) {
  return `<section class="bloco pedido">${cartaoDoPedido(v)}</section>`;
}

function blocoMusica(v) {
  const m = v.midia;
  if (!m) {
    return '<section class="bloco musica-vazia"><div class="topo"><span class="sup">Música</span></div><div class="vazio">Nada tocando agora. Toque uma música no Spotify ou no YouTube e a letra aparece aqui.</div></section>';
  }
  let html = `<section class="bloco musica-grande">${htmlDoTocador(m, capaSegura(w.capa))}`;
  if (w.letra) {
    html += '<div class="karaoke"><div class="antes" data-vivo="antes"></div><div class="agora" data-vivo="agora"></div><div class="depois" data-vivo="depois"></div><div class="depois2" data-vivo="depois2"></div></div>';
  } else if (v.buscandoLetra) {
    html += '<div class="vazio karaoke-vazio">Procurando a letra…</div>';
  } else {
    html += `<div class="vazio karaoke-vazio">Essa música não tem letra sincronizada no ${HOST_DA_LETRA}.</div>`;
  }
  return html + '</section>';
}

function blocoClaude(v) {
  const ligada = !!v.claude?.ligada;
  const lista = Array.isArray(v.sessoes) ? v.sessoes : [];
  const titulo = tituloDasConversas(lista);
  let html = `<section class="bloco"><div class="topo"><span class="sup">${titulo}</span>`;
  if (ligada && titulo === 'Claude Code') html += '<span class="fila ligada">ligada</span>';
  html += '</div>';
  // Every agent's conversations, whether or not Claude Code's hooks are in.
  const t = Date.now();
  for (const c of lista.slice(0, 5)) {
    html += htmlDaConversa(c, textoDoEstado(c), t);
  }
  if (ligada && !lista.length) {
    html += '<div class="vazio">Nenhuma conversa agora.</div>';
  } else if (!ligada) {
    const texto = v.claude?.erro ? escapar(v.claude.erro) : 'A nimbra ainda não está ligada no Claude Code.';
    html += `<div class="vazio">${texto}</div><div class="botoes">${botao({ acao: 'ligar', rotulo: 'Ligar no Claude Code', acento: true })}</div>`;
  }
  return html + '</section>';
}

function blocoFerramentas(v) {
  let html = '<section class="bloco"><div class="ferramentas">';
  if (v.foco) {
    html += `<button class="chip ligado" data-acao="foco-parar">${iconeFoco}Foco <em data-vivo="foco"></em></button>`;
  } else {
    html += `<button class="chip" data-acao="foco-25">${iconeFoco}Foco 25</button><button class="chip" data-acao="foco-50">Foco 50</button>`;
  }
  if (v.agua?.intervalo) {
    html += `<button class="chip ligado" data-acao="agua-bebi">${iconeAgua}Bebi <em>${plural(v.agua.copos, 'copo', 'copos')} hoje</em></button>`;
  } else {
    html += `<button class="chip" data-acao="agua-ciclo">${iconeAgua}Lembrete de água <em>desligado</em></button>`;
  }
  return html + '</div></section>';
}

const temPedido = (v) => Array.isArray(v.pedidos) && v.pedidos.length > 0;

export function htmlDaVista(v) {
  return (temPedido(v) ? blocoPedido(v) : '') + blocoMusica(v) + blocoClaude(v) + blocoFerramentas(v);
}

function atualizarVivos() {
  const v = w.vista;
  w.proximaLetra = Infinity;
  const el = (nome) => corpo.querySelector(`[data-vivo="${nome}"]`);
  if (v.midia) {
    const p = posicaoAtual(v.midia);
    const pos = el('pos');
    if (pos) pos.textContent = formatarTempo(p);
    const trilho = el('trilho');
    const duracao = Number(v.midia.duracao_ms) || 0;
    if (trilho && duracao > 0) trilho.style.width = `${Math.min(100, (p / duracao) * 100)}%`;
    const agoraEl = el('agora');
    if (agoraEl && w.letra) {
      w.proximaLetra = mostrarLetra({ agora: agoraEl, antes: el('antes'), depois: el('depois'), depois2: el('depois2') }, w.letra, p);
      acompanharLetra(agoraEl);
    }
  }
  const foco = el('foco');
  if (foco && v.foco) foco.textContent = formatarTempo(v.foco.fim - Date.now());
  // The card's deadline bar is not shown here.
  w.proximoPisca = passoDoPisca(corpo, Date.now());
}

function armar() {
  clearTimeout(w.timer);
  w.timer = 0;
  if (!w.vista) return;
  const agora = Date.now();
  const candidatos = [60000 - (agora % 60000) + 50];
  const m = w.vista.midia;
  if (m?.tocando) {
    const p = posicaoAtual(m, agora);
    candidatos.push(1000 - (p % 1000) + 10);
    if (Number.isFinite(w.proximaLetra)) candidatos.push(Math.max(30, w.proximaLetra - p));
  }
  if (w.vista.foco) candidatos.push(1000 - (agora % 1000) + 20);
  if (Number.isFinite(w.proximoPisca)) candidatos.push(w.proximoPisca);
  w.timer = setTimeout(renderizar, Math.max(16, Math.min(...candidatos)));
}

// The card and the rest are written apart: music or a conversation moving on must neither
// re-arm the card's guard nor swap its button between a press and its release.
function escrever(cartao, resto) {
  if (resto !== w.html) {
    for (const el of [...corpo.children]) if (!el.matches('section.pedido')) el.remove();
    corpo.insertAdjacentHTML('beforeend', resto);
    w.html = resto;
  }
  if (cartao !== w.cartao) {
    // A pick on a question card draws it again: the window and the card's lists keep their place.
    const velho = corpo.querySelector(':scope > section.pedido');
    const id = velho?.querySelector('[data-pedido]')?.getAttribute('data-pedido');
    const rolagem = [...(velho?.querySelectorAll('[data-rola]') ?? [])].map((el) => el.scrollTop);
    const topo = corpo.scrollTop;
    velho?.remove();
    if (cartao) corpo.insertAdjacentHTML('afterbegin', cartao);
    // The island reports the card to the core for the widget, once it has checked the id.
    prepararCartao(corpo, (visto) => emitirPara('nimbra', 'acao', { acao: 'visto', id: visto }));
    const novo = corpo.querySelector(':scope > section.pedido');
    if (novo && id !== undefined && novo.querySelector('[data-pedido]')?.getAttribute('data-pedido') === id) {
      novo.querySelectorAll('[data-rola]').forEach((el, i) => {
        if (rolagem[i] !== undefined) el.scrollTop = rolagem[i];
      });
      corpo.scrollTop = topo;
    }
    w.cartao = cartao;
  }
}

export function renderizar() {
  if (!w.vista) {
    escrever('', '<div class="vazio">Conectando na nimbra…</div>');
    return;
  }
  const v = w.vista;
  escrever(temPedido(v) ? blocoPedido(v) : '', blocoMusica(v) + blocoClaude(v) + blocoFerramentas(v));
  atualizarVivos();
  armar();
}

function mostrarFixo() {
  botaoFixar.classList.toggle('ligado', w.fixo);
  botaoFixar.title = w.fixo ? 'Por cima das janelas (clique para soltar)' : 'Fixar por cima das janelas';
}

// --- events and clicks ------------------------------------------------------------------------

ouvir('vista', (v) => {
  w.vista = v && typeof v === 'object' ? v : null;
  renderizar();
});
ouvir('vista-capa', (capa) => {
  w.capa = capa ?? null;
  renderizar();
});
ouvir('vista-letra', (letra) => {
  w.letra = Array.isArray(letra) ? letra : null;
  renderizar();
});

corpo.addEventListener('click', (e) => {
  const alvo = e.target instanceof Element ? e.target.closest('[data-acao]') : null;
  if (!alvo || !corpo.contains(alvo)) return;
  const dado = { acao: alvo.getAttribute('data-acao') };
  if (alvo.hasAttribute('data-dado')) dado.dado = alvo.getAttribute('data-dado');
  // A decision names the card that was on screen when its button was pressed, and counts only
  // once the card's guard time is over (a key on a focused button arrives here as a click too).
  const cartao = alvo.closest('[data-pedido]');
  if (cartao) {
    dado.id = cartao.getAttribute('data-pedido');
    if (!cartaoAceitaClique(cartao)) {
      registrar(`widget: clique em ${dado.acao} ignorado: o cartão do pedido ${dado.id} acabou de mudar`);
      return;
    }
  }
  emitirPara('nimbra', 'acao', dado);
});

document.addEventListener('mouseover', (e) => {
  const bt = e.target instanceof Element ? e.target.closest('button') : null;
  if (!bt) return;
  if (e.relatedTarget instanceof Node && bt.contains(e.relatedTarget)) return;
  const rotulo = bt.querySelector('[data-embaralha]');
  if (rotulo) embaralhar(rotulo);
});

// The header moves the window; its buttons do not.
document.querySelector('header.cabeca').addEventListener('mousedown', (e) => {
  if (e.button !== 0 || !(e.target instanceof Element) || e.target.closest('button')) return;
  e.preventDefault();
  arrastarJanela();
});

botaoFixar.addEventListener('click', async () => {
  try {
    const fixo = await invocar('widget_fixar', { fixo: !w.fixo });
    w.fixo = fixo === true;
    mostrarFixo();
  } catch {
    // The flag and the button stay as they were.
  }
});

botaoFechar.addEventListener('click', () => {
  invocar('widget_fechar').catch(() => {});
});

alca.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  e.preventDefault();
  redimensionarJanela('SouthEast');
});

// --- start-up ---------------------------------------------------------------------------------------

async function iniciar() {
  botaoFixar.innerHTML = iconeFixar;
  botaoFechar.innerHTML = iconeFechar;
  renderizar();
  try {
    w.fixo = (await invocar('widget_fixo')) !== false;
  } catch {
    w.fixo = true;
  }
  mostrarFixo();
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]).catch(() => {});
  emitirPara('nimbra', 'widget-pronto', null);
}

iniciar();
