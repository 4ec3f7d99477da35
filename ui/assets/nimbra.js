// Island page: one state record, one render routine, one main timer.
import {
  invocar,
  ouvir,
  escapar,
  embaralhar,
  descreverFerramenta,
  fraseDeAcao,
  nomeDaPasta,
  formatarTempo,
  tempoRelativo,
  plural,
  posicaoAtual,
  iconeFeito,
  iconeSeta,
  iconeTocar,
  iconePausar,
  iconeProxima,
  iconeAnterior,
  iconeAgua,
  iconeFoco,
  iconeTerminal,
  iconeAlerta,
  iconeWidget,
} from './icones.js';

const ilha = document.getElementById('nimbra');
const agora = () => Date.now();

const ESPERA_PRONTO = 8000;
const VIDA_SESSAO = 3 * 60 * 60 * 1000;
const SAIDA_MS = 260;
const ABRIR_MS = 220;
const FECHAR_MS = 450;
const PAINEL_FIXO_MS = 8000;
const PISCA_MS = 300;
const CICLO_AGUA = [30, 45, 60, 90, 0];

// --- local storage (it may be unavailable: never let that break the page) ----------------------

function lerLocal(chave) {
  try {
    return localStorage.getItem(chave);
  } catch {
    return null;
  }
}

function gravarLocal(chave, valor) {
  try {
    localStorage.setItem(chave, valor);
  } catch {
    // Nothing to do: the setting lasts until the page reloads.
  }
}

export function hoje(d = new Date()) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function carregarAgua() {
  let agua = null;
  try {
    const lido = JSON.parse(lerLocal('nimbra.agua'));
    if (lido && typeof lido === 'object' && Number.isInteger(lido.intervalo) && lido.intervalo >= 0 &&
        Number.isInteger(lido.copos) && typeof lido.dia === 'string') {
      agua = { intervalo: lido.intervalo, copos: lido.copos, dia: lido.dia };
    }
  } catch {
    agua = null;
  }
  agua ??= { intervalo: 60, copos: 0, dia: hoje() };
  if (agua.dia !== hoje()) {
    agua.copos = 0;
    agua.dia = hoje();
  }
  return agua;
}

function salvarAgua(agua) {
  gravarLocal('nimbra.agua', JSON.stringify(agua));
}

// --- state ------------------------------------------------------------------------------------------

function novoEstado() {
  const agua = carregarAgua();
  return {
    claude: null,
    sessoes: new Map(),
    pedidos: [],
    midia: null,
    letra: null,
    letraDe: '',
    letraBuscando: false,
    foco: null,
    agua,
    aguaProximo: agora() + agua.intervalo * 60000,
    avisos: [],
    painel: false,
    fixo: false,
    soltando: 0,
  };
}

const vivo = novoEstado();
let mostrado = vivo;
let suspenso = false;
let widgetAberto = false;

const vista = { el: null, chave: '', html: '', tamanho: '' };
const timers = { principal: 0, pisca: 0, abrir: 0, fechar: 0 };
let fase = 0;
let proximaLetra = Infinity;

function sessoesOrdenadas(s) {
  return [...s.sessoes.values()].sort((a, b) => b.ts - a.ts);
}

// --- where the demo tour and the widget window's copy of the state hook in (neither exists yet) ---

let tourRodando = false;

function pararTour() {
  tourRodando = false;
}

function noEstadoVivo(fn) {
  if (!tourRodando) return fn();
  const antes = mostrado;
  mostrado = vivo;
  suspenso = true;
  try {
    return fn();
  } finally {
    mostrado = antes;
    suspenso = false;
  }
}

// The widget window's copy of the live state goes out from here on every render.
function enviarVista() {}

// Hand-off of dropped files to the conversion; filled in by the conversion itself.
export let converterArquivos = () => {};
export function definirConversao(fn) {
  converterArquivos = fn;
}

const EXTENSOES = new Set(['png', 'jpg', 'jpeg', 'jfif', 'bmp', 'avif']);

export function convertivel(caminho) {
  const texto = String(caminho ?? '');
  const ponto = texto.lastIndexOf('.');
  return ponto >= 0 && EXTENSOES.has(texto.slice(ponto + 1).toLowerCase());
}

// --- small operations used everywhere ---------------------------------------------------------------

export function registrar(texto) {
  invocar('registrar_tela', { texto: String(texto) }).catch(() => {});
}

export function mostrarAviso(aviso) {
  const s = mostrado;
  s.avisos = s.avisos.filter((a) => a.id !== aviso.id);
  s.avisos.push({ ...aviso, criado: agora() });
  renderizar();
}

export function fecharAviso(id) {
  const s = mostrado;
  if (id === undefined) s.avisos = s.avisos.slice(1);
  else s.avisos = s.avisos.filter((a) => a.id !== id);
  renderizar();
}

export function chamar() {
  ilha.classList.remove('chama');
  void ilha.offsetWidth;
  ilha.classList.add('chama');
}

const OK = { acao: 'aviso-fechar', rotulo: 'Ok' };

export function botao(b) {
  const classe = b.acento ? 'bt acento' : b.acao.endsWith('fechar') || b.acao === 'terminal' ? 'bt texto' : 'bt';
  const dado = b.dado !== undefined && b.dado !== null ? ` data-dado="${escapar(b.dado)}"` : '';
  return `<button class="${classe}" data-acao="${escapar(b.acao)}"${dado}><span data-embaralha>${escapar(b.rotulo)}</span>${b.acento ? iconeSeta : ''}</button>`;
}

// Covers come from the core as data: URLs; anything else is not shown.
function capaSegura(capa) {
  return typeof capa === 'string' && /^data:image\/[a-z0-9.+-]+[;,]/i.test(capa) ? escapar(capa) : '';
}

// --- markup of the display modes ----------------------------------------------------------------------

function modoDe(s) {
  if (s.soltando > 0) return 'soltar';
  if (s.pedidos.length) return 'pedido';
  if (s.avisos.length) return 'aviso';
  if (s.painel) return 'painel';
  return 'fechada';
}

function chaveDe(modo, s) {
  if (modo === 'pedido') return `pedido:${s.pedidos[0].id}`;
  if (modo === 'aviso') return `aviso:${s.avisos[0].id}:${s.avisos[0].criado}`;
  return modo;
}

const tocandoComTitulo = (s) => !!(s.midia && s.midia.tocando && s.midia.titulo);
const barras = '<span class="barras tocando"><i></i><i></i><i></i></span>';

function rotuloDe(sessao, acao) {
  return `<span class="rotulo">${escapar(nomeDaPasta(sessao.pasta))} <em>· ${escapar(acao)}</em></span>`;
}

function linhaFechada(s) {
  const lista = sessoesOrdenadas(s);
  let html = '';
  const esperando = lista.find((c) => c.estado === 'esperando');
  const ativas = lista.filter((c) => c.estado === 'pensando' || c.estado === 'trabalhando');
  const pronta = lista.find((c) => c.estado === 'pronto');
  if (esperando) {
    html = `<span class="ponto espera"></span>${rotuloDe(esperando, esperando.acao)}`;
  } else if (ativas.length) {
    html = `<span class="ponto vivo"></span>${rotuloDe(ativas[0], ativas[0].acao)}`;
    if (ativas.length > 1) html += `<span class="extra mono">+${ativas.length - 1}</span>`;
  } else if (pronta) {
    html = `${iconeFeito('feito')}${rotuloDe(pronta, 'pronto')}`;
  }
  if (html) {
    if (s.foco) html += '<span class="mono extra" data-vivo="foco"></span>';
    if (tocandoComTitulo(s)) html += barras;
  } else if (s.foco) {
    html = '<span class="ponto foco"></span><span class="rotulo">Foco</span><span class="mono extra" data-vivo="foco"></span>';
  } else if (tocandoComTitulo(s)) {
    const capa = capaSegura(s.midia.capa);
    html = `${capa ? `<img class="capa-mini" src="${capa}" alt="">` : ''}<span class="rotulo">${escapar(s.midia.titulo)}</span>${barras}`;
  } else {
    html = '<span class="ponto"></span><span class="mono hora" data-vivo="hora"></span>';
  }
  return `<div class="linha">${html}</div>`;
}

function cartaoDoAviso(a) {
  const marca = `marca${a.viva ? ' viva' : ''}${a.espera ? ' espera' : ''}`;
  const nota = a.nota ? `<div class="nota">${escapar(a.nota)}</div>` : '';
  const botoes = a.botoes?.length ? `<div class="botoes"><span class="vao"></span>${a.botoes.map(botao).join('')}</div>` : '';
  return `<div class="cartao"><div class="aviso"><div class="${marca}">${a.icone ?? ''}</div><div><div class="titulo">${escapar(a.titulo)}</div>${nota}${botoes}</div></div></div>`;
}

function cartaoSoltar(s) {
  return `<div class="soltar"><div><div class="titulo">Solta pra virar WebP</div><div class="nota">${plural(s.soltando, 'imagem', 'imagens')} · o WebP fica do lado do original</div></div></div>`;
}

export function cartaoDoPedido(s) {
  const p = s.pedidos[0];
  const d = descreverFerramenta(p.ferramenta, p.entrada);
  const outros = s.pedidos.length - 1;
  let html = `<div class="cartao" data-pedido="${escapar(p.id)}">`;
  html += `<div class="topo"><span class="ponto espera"></span><span class="sup">Claude Code · <b>${escapar(nomeDaPasta(p.pasta))}</b></span>`;
  if (outros > 0) html += `<span class="fila">+${outros}</span>`;
  html += `</div><div class="titulo">${escapar(d.titulo)}</div>`;
  if (d.detalhe) {
    const cifrao = p.ferramenta === 'Bash' || p.ferramenta === 'PowerShell' ? '<span class="cifrao">$</span>' : '';
    html += `<pre class="term">${cifrao}<span class="cmd">${escapar(d.detalhe)}</span></pre>`;
  }
  if (d.nota) html += `<div class="nota">${escapar(d.nota)}</div>`;
  html += '<div class="botoes">';
  html += botao({ acao: 'terminal', rotulo: 'No terminal' });
  html += '<span class="vao"></span>';
  html += botao({ acao: 'negar', rotulo: 'Negar' });
  if (p.pode_sempre === true) html += botao({ acao: 'sempre', rotulo: 'Sempre' });
  html += botao({ acao: 'permitir', rotulo: 'Permitir', acento: true });
  // The bar's length is written by the animation tick (inline styles are not allowed in markup).
  html += '</div><div class="prazo"><i></i></div></div>';
  return html;
}

function fracaoDoPrazo(p, t = agora()) {
  const total = (Number(p.limite_seg) || 0) * 1000;
  if (total <= 0) return 0;
  return Math.max(0, total - (t - p.chegou)) / total;
}

const MARCAS = {
  pensando: '<span class="ponto vivo"></span>',
  trabalhando: '<span class="ponto vivo"></span>',
  esperando: '<span class="ponto espera"></span>',
  parado: '<span class="ponto"></span>',
};

function textoDoEstado(c) {
  if (c.estado === 'pensando') return 'pensando';
  if (c.estado === 'pronto') return 'pronto';
  if (c.estado === 'parado') return 'parado';
  return c.acao;
}

function secaoClaude(s) {
  const ligada = !!s.claude?.ligada;
  let html = '<div class="secao"><div class="topo"><span class="sup">Claude Code</span>';
  if (ligada) html += '<span class="fila ligada">ligada</span>';
  html += `<button class="icone mini" data-acao="widget" aria-label="Abrir como widget" title="Abrir como widget, numa janela que vai para qualquer tela">${iconeWidget}</button></div>`;
  const lista = sessoesOrdenadas(s);
  if (ligada && s.claude.ganchos_desligados) {
    html += '<div class="vazio">O Claude Code está com todos os ganchos desligados (disableAllHooks no settings.json).</div>';
  } else if (ligada && lista.length) {
    const t = agora();
    for (const c of lista.slice(0, 3)) {
      const marca = c.estado === 'pronto' ? iconeFeito('feito') : MARCAS[c.estado] ?? MARCAS.parado;
      html += `<div class="sessao">${marca}<span class="nome">${escapar(nomeDaPasta(c.pasta))}</span><span class="estado">${escapar(textoDoEstado(c))}</span><span class="quando">${tempoRelativo(c.ts, t)}</span></div>`;
    }
  } else if (ligada) {
    html += '<div class="vazio">Nenhuma conversa agora. Quando o Claude Code pedir permissão, o pedido aparece aqui em cima.</div>';
  } else {
    const texto = s.claude?.erro ? escapar(s.claude.erro) : 'A nimbra ainda não está ligada no Claude Code.';
    html += `<div class="vazio">${texto}</div><div class="botoes">${botao({ acao: 'ligar', rotulo: 'Ligar no Claude Code', acento: true })}</div>`;
  }
  return html + '</div>';
}

function secaoMidia(s) {
  const m = s.midia;
  const capa = capaSegura(m.capa);
  let html = '<div class="secao"><div class="musica">';
  html += capa ? `<img class="capa" src="${capa}" alt="">` : '<div class="capa"></div>';
  const artista = [m.artista, m.app].filter((x) => x).map(escapar).join(' · ');
  html += `<div class="faixa"><div class="faixa-titulo">${escapar(m.titulo)}</div><div class="faixa-artista">${artista}</div></div>`;
  html += '<div class="controles">';
  html += `<button class="icone" data-acao="midia-anterior" aria-label="Anterior">${iconeAnterior}</button>`;
  html += m.tocando
    ? `<button class="icone" data-acao="midia-tocar" aria-label="Pausar">${iconePausar}</button>`
    : `<button class="icone" data-acao="midia-tocar" aria-label="Tocar">${iconeTocar}</button>`;
  html += `<button class="icone" data-acao="midia-proxima" aria-label="Próxima">${iconeProxima}</button>`;
  html += '</div></div>';
  if (Number(m.duracao_ms) > 0) {
    html += `<div class="progresso"><span class="mono" data-vivo="pos"></span><span class="trilho"><i data-vivo="trilho"></i></span><span class="mono">${formatarTempo(m.duracao_ms)}</span></div>`;
  }
  if (s.letra) html += '<div class="letra"><div class="agora" data-vivo="letra-agora"></div><div class="depois" data-vivo="letra-depois"></div></div>';
  return html + '</div>';
}

function secaoFerramentas(s) {
  let html = '<div class="secao"><div class="ferramentas">';
  if (s.foco) {
    html += `<button class="chip ligado" data-acao="foco-parar">${iconeFoco}Foco <em data-vivo="foco"></em></button>`;
  } else {
    html += `<button class="chip" data-acao="foco-25">${iconeFoco}Foco 25</button><button class="chip" data-acao="foco-50">Foco 50</button>`;
  }
  if (s.agua.intervalo) {
    html += `<button class="chip ligado" data-acao="agua-bebi">${iconeAgua}Bebi <em>${plural(s.agua.copos, 'copo', 'copos')} hoje</em></button>`;
    html += `<button class="chip" data-acao="agua-ciclo"><em>a cada ${s.agua.intervalo} min</em></button>`;
  } else {
    html += `<button class="chip" data-acao="agua-ciclo">${iconeAgua}Lembrete de água <em>desligado</em></button>`;
  }
  html += '</div><div class="rodape"><span>// solte uma imagem aqui e ela vira WebP</span><button class="link" data-acao="demo">ver os avisos</button></div></div>';
  return html;
}

function painel(s) {
  return `<div class="cartao">${secaoClaude(s)}${s.midia ? secaoMidia(s) : ''}${secaoFerramentas(s)}</div>`;
}

function htmlDe(modo, s) {
  switch (modo) {
    case 'soltar':
      return cartaoSoltar(s);
    case 'pedido':
      return cartaoDoPedido(s);
    case 'aviso':
      return cartaoDoAviso(s.avisos[0]);
    case 'painel':
      return painel(s);
    default:
      return linhaFechada(s);
  }
}

// --- render cycle ------------------------------------------------------------------------------------------

export function renderizar() {
  enviarVista();
  if (suspenso) return;
  const s = mostrado;
  const modo = modoDe(s);
  const chave = chaveDe(modo, s);
  const html = htmlDe(modo, s);

  if (chave === vista.chave && vista.el) {
    if (html !== vista.html) {
      vista.el.innerHTML = html;
      vista.html = html;
    }
  } else {
    const el = document.createElement('div');
    el.className = 'conteudo entrando';
    el.innerHTML = html;
    ilha.appendChild(el);
    const velho = vista.el;
    if (velho) {
      velho.classList.add('saindo');
      setTimeout(() => velho.remove(), SAIDA_MS);
    }
    // Two frames, so the entering state is painted before the transition starts from it.
    requestAnimationFrame(() => requestAnimationFrame(() => el.classList.remove('entrando')));
    vista.el = el;
    vista.chave = chave;
    vista.html = html;
  }

  ilha.classList.toggle('aberta', modo !== 'fechada');
  invocar('urgente', { sim: s.pedidos.length > 0 }).catch(() => {});
  atualizarVivos();
  ajustarArea();
  agendar();
  piscar();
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
  if (!el) return;
  const s = mostrado;
  const t = agora();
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
  for (const a of s.avisos) {
    if (a.dura) candidatos.push(Math.max(0, a.criado + a.dura - t));
  }
  if (candidatos.length) timers.principal = setTimeout(tique, Math.max(16, Math.min(...candidatos)));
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

function piscar() {
  clearTimeout(timers.pisca);
  timers.pisca = 0;
  const el = vista.el;
  if (!el) return;
  const pontos = el.querySelectorAll('.ponto.vivo, .ponto.espera');
  const barrinhas = el.querySelectorAll('.barras.tocando i');
  const prazo = el.querySelector('.prazo i');
  if (!pontos.length && !barrinhas.length && !prazo) return;
  fase = (fase + 1) % 6;
  for (const p of pontos) p.classList.toggle('apagado', fase >= 4);
  for (const b of barrinhas) b.style.height = `${3 + Math.floor(Math.random() * 10)}px`;
  const pedido = mostrado.pedidos[0];
  if (prazo && pedido) prazo.style.transform = `scaleX(${fracaoDoPrazo(pedido).toFixed(3)})`;
  timers.pisca = setTimeout(piscar, PISCA_MS);
}

// --- panel on hover, and from the tray ---------------------------------------------------------------------

function abrirPainel(fixo) {
  const s = mostrado;
  s.painel = true;
  s.fixo = fixo;
  renderizar();
  invocar('claude_estado')
    .then((estado) => {
      s.claude = estado;
      renderizar();
    })
    .catch(() => {});
}

function aoCursor(dado) {
  clearTimeout(timers.abrir);
  clearTimeout(timers.fechar);
  if (tourRodando) return;
  const s = mostrado;
  if (dado?.dentro === true) {
    s.fixo = false;
    if (!s.painel) timers.abrir = setTimeout(() => abrirPainel(false), ABRIR_MS);
  } else if (s.painel) {
    timers.fechar = setTimeout(() => {
      s.painel = false;
      renderizar();
    }, FECHAR_MS);
  }
}

function aoPainel() {
  pararTour('painel pela bandeja');
  abrirPainel(true);
  clearTimeout(timers.fechar);
  timers.fechar = setTimeout(() => {
    const s = mostrado;
    if (s.fixo) {
      s.painel = false;
      s.fixo = false;
      renderizar();
    }
  }, PAINEL_FIXO_MS);
}

// --- media -----------------------------------------------------------------------------------------------------

// The lyrics lookup arrives with the lyrics service; until then no song has lyrics.
let buscarLetra = async () => null;
export function definirBuscaDeLetra(fn) {
  buscarLetra = fn;
}

function receberMidia(dado) {
  const s = vivo;
  const anterior = s.midia;
  const nova = dado && typeof dado === 'object' && typeof dado.titulo === 'string' && dado.titulo ? { ...dado } : null;
  s.midia = nova;
  const chave = nova ? `${nova.artista ?? ''}\u0001${nova.titulo}` : '';
  if (chave !== s.letraDe) {
    s.letraDe = chave;
    s.letra = null;
    s.letraBuscando = !!nova;
    if (nova) {
      Promise.resolve()
        .then(() => buscarLetra(nova.titulo, nova.artista ?? '', nova.duracao_ms ?? 0))
        .catch(() => null)
        .then((letra) => {
          if (s.letraDe !== chave) return;
          s.letra = letra ?? null;
          s.letraBuscando = false;
          renderizar();
        });
    }
  }
  if (nova && !nova.capa && anterior?.capa && anterior.titulo === nova.titulo) nova.capa = anterior.capa;
  renderizar();
}

// --- Claude Code conversations and permission requests --------------------------------------------------

export function sessaoDe(s, dado) {
  const id = String(dado.sessao);
  const pasta = typeof dado.pasta === 'string' ? dado.pasta : '';
  let c = s.sessoes.get(id);
  if (!c) {
    c = { id, pasta, estado: 'parado', acao: '', ts: agora() };
    s.sessoes.set(id, c);
  }
  if (pasta) c.pasta = pasta;
  c.ts = agora();
  return c;
}

function avisoEspera(c) {
  return {
    id: `espera:${c.id}`,
    icone: iconeTerminal,
    espera: true,
    titulo: `${nomeDaPasta(c.pasta)} está esperando você`,
    nota: 'O Claude Code terminou e espera a sua próxima mensagem.',
    botoes: [OK],
    dura: 20000,
  };
}

function receberEventoClaude(dado) {
  const s = mostrado;
  if (!dado || typeof dado !== 'object' || typeof dado.sessao !== 'string' || !dado.sessao) return;
  if (dado.evento === 'SessionEnd') {
    s.sessoes.delete(dado.sessao);
    renderizar();
    return;
  }
  const c = sessaoDe(s, dado);
  switch (dado.evento) {
    case 'UserPromptSubmit':
      c.estado = 'pensando';
      c.acao = 'pensando';
      s.avisos = s.avisos.filter((a) => a.id !== `espera:${c.id}`);
      break;
    case 'PreToolUse':
      c.estado = 'trabalhando';
      c.acao = fraseDeAcao(dado.ferramenta, dado.entrada);
      break;
    case 'Stop':
      c.estado = 'pronto';
      c.acao = 'pronto';
      break;
    case 'Notification':
      if (dado.tipo === 'permission_prompt') {
        if (!s.pedidos.some((p) => p.sessao === c.id)) {
          c.estado = 'esperando';
          c.acao = 'pedindo permissão no terminal';
        }
      } else if (dado.tipo === 'idle_prompt') {
        c.estado = 'parado';
        c.acao = 'esperando você';
        mostrarAviso(avisoEspera(c));
      } else if (typeof dado.mensagem === 'string' && dado.mensagem) {
        mostrarAviso({
          id: `nota:${c.id}`,
          icone: iconeTerminal,
          titulo: `Claude Code · ${nomeDaPasta(c.pasta)}`,
          nota: dado.mensagem,
          botoes: [OK],
          dura: 15000,
        });
      }
      break;
  }
  renderizar();
}

function receberPedido(dado) {
  pararTour('pedido de verdade');
  if (!dado || typeof dado !== 'object' || typeof dado.id !== 'string') return;
  const s = mostrado;
  const pedido = { ...dado, sessao: String(dado.sessao ?? ''), chegou: agora() };
  s.pedidos.push(pedido);
  const c = sessaoDe(s, pedido);
  c.estado = 'esperando';
  c.acao = 'pedindo permissão';
  renderizar();
  chamar();
}

function fimDoPedido(dado) {
  const s = mostrado;
  const antes = s.pedidos.length;
  s.pedidos = s.pedidos.filter((p) => p.id !== dado?.id);
  if (s.pedidos.length !== antes) renderizar();
}

export function decidirPedido(acao) {
  const s = mostrado;
  const p = s.pedidos.shift();
  if (!p) return;
  const c = s.sessoes.get(p.sessao);
  if (c) {
    if (acao === 'negar') {
      c.estado = 'pensando';
      c.acao = 'pensando';
    } else if (acao === 'terminal') {
      c.estado = 'esperando';
      c.acao = 'pedindo permissão no terminal';
    } else {
      c.estado = 'trabalhando';
      c.acao = fraseDeAcao(p.ferramenta, p.entrada);
    }
    c.ts = agora();
  }
  renderizar();
  invocar('decidir', { id: p.id, acao }).catch((e) => registrar(`decidir: ${e}`));
}

function ligarNoClaude() {
  invocar('claude_ligar')
    .then((estado) => {
      vivo.claude = estado;
      gravarLocal('nimbra.boasvindas', '1');
      vivo.avisos = vivo.avisos.filter((a) => a.id !== 'boas-vindas');
      mostrarAviso({
        id: 'ligada',
        icone: iconeFeito(),
        viva: true,
        titulo: 'Ligada no Claude Code',
        nota: 'Os pedidos de permissão do Claude Code agora aparecem aqui em cima. Para desligar, é só usar o ícone da nimbra perto do relógio do Windows.',
        botoes: [OK],
        dura: 12000,
      });
    })
    .catch((e) => {
      mostrarAviso({ id: 'erro-ligar', icone: iconeAlerta, titulo: 'Não deu para ligar', nota: String(e), botoes: [OK] });
    });
}

function abrirWidget() {
  invocar('widget_abrir').catch((e) => registrar(`widget: ${e}`));
}

// --- focus timer and water reminder ---------------------------------------------------------------------------

function avisoFoco(min) {
  return {
    id: 'foco',
    icone: iconeFoco,
    viva: true,
    titulo: `Foco de ${min} min feito`,
    nota: 'Levanta, estica as pernas e bebe uma água.',
    botoes: [OK, { acao: `foco-${min}`, rotulo: `Mais ${min}`, acento: true }],
  };
}

function avisoAgua(copos) {
  return {
    id: 'agua',
    icone: iconeAgua,
    titulo: 'Hora de beber água',
    nota: copos > 0 ? `Vai ser o copo ${copos + 1} de hoje.` : 'O primeiro copo de hoje.',
    botoes: [
      { acao: 'agua-depois', rotulo: 'Daqui a 10 min' },
      { acao: 'agua-bebi', rotulo: 'Bebi', acento: true },
    ],
    dura: 90000,
  };
}

function iniciarFoco(min) {
  const s = mostrado;
  s.foco = { fim: agora() + min * 60000, min };
  s.avisos = s.avisos.filter((a) => a.id !== 'foco');
  renderizar();
}

function beberAgua() {
  const s = mostrado;
  if (s.agua.dia !== hoje()) {
    s.agua.dia = hoje();
    s.agua.copos = 0;
  }
  s.agua.copos += 1;
  salvarAgua(s.agua);
  s.aguaProximo = agora() + (s.agua.intervalo || 60) * 60000;
  s.avisos = s.avisos.filter((a) => a.id !== 'agua');
  renderizar();
}

function cicloAgua() {
  const s = mostrado;
  const i = CICLO_AGUA.indexOf(s.agua.intervalo);
  s.agua.intervalo = i < 0 ? 30 : CICLO_AGUA[(i + 1) % CICLO_AGUA.length];
  salvarAgua(s.agua);
  s.aguaProximo = agora() + s.agua.intervalo * 60000;
  renderizar();
}

// --- actions ---------------------------------------------------------------------------------------------------

const MIDIA = { 'midia-anterior': 'anterior', 'midia-tocar': 'tocar', 'midia-proxima': 'proxima' };

export function despachar(acao, dado, id) {
  const s = mostrado;
  switch (acao) {
    case 'permitir':
    case 'sempre':
    case 'negar':
    case 'terminal':
      if (id !== undefined && id !== null && id !== s.pedidos[0]?.id) return;
      decidirPedido(acao);
      return;
    case 'widget':
      abrirWidget();
      return;
    case 'ligar':
      ligarNoClaude();
      return;
    case 'boas-vindas-fechar':
      gravarLocal('nimbra.boasvindas', '1');
      fecharAviso('boas-vindas');
      return;
    case 'aviso-fechar':
      fecharAviso();
      return;
    case 'abrir-pasta':
      invocar('abrir_pasta', { caminho: typeof dado === 'string' ? dado : '' }).catch(() => {});
      fecharAviso();
      return;
    case 'foco-25':
    case 'foco-50':
      iniciarFoco(acao === 'foco-25' ? 25 : 50);
      return;
    case 'foco-parar':
      s.foco = null;
      renderizar();
      return;
    case 'agua-bebi':
      beberAgua();
      return;
    case 'agua-depois':
      s.aguaProximo = agora() + 600000;
      fecharAviso('agua');
      return;
    case 'agua-ciclo':
      cicloAgua();
      return;
    case 'midia-anterior':
    case 'midia-tocar':
    case 'midia-proxima':
      invocar('midia_controle', { acao: MIDIA[acao] }).catch(() => {});
      return;
  }
}

ilha.addEventListener('click', (e) => {
  const alvo = e.target instanceof Element ? e.target.closest('[data-acao]') : null;
  if (!alvo || !ilha.contains(alvo)) return;
  despachar(alvo.getAttribute('data-acao'), alvo.getAttribute('data-dado') ?? undefined);
});

ilha.addEventListener('mouseover', (e) => {
  const bt = e.target instanceof Element ? e.target.closest('button') : null;
  if (!bt || !ilha.contains(bt)) return;
  if (e.relatedTarget instanceof Node && bt.contains(e.relatedTarget)) return;
  const rotulo = bt.querySelector('[data-embaralha]');
  if (rotulo) embaralhar(rotulo);
});

// --- files dragged over the island ----------------------------------------------------------------------------

const caminhosDe = (dado) => (Array.isArray(dado?.caminhos) ? dado.caminhos.filter((c) => typeof c === 'string') : []);

ouvir('arrasto:entrou', (dado) => {
  pararTour('arrastou arquivo');
  mostrado.soltando = caminhosDe(dado).filter(convertivel).length;
  renderizar();
});
ouvir('arrasto:saiu', () => {
  mostrado.soltando = 0;
  renderizar();
});
ouvir('arrasto:soltou', (dado) => {
  mostrado.soltando = 0;
  renderizar();
  converterArquivos(caminhosDe(dado));
});

// --- events ------------------------------------------------------------------------------------------------------

ouvir('cursor', aoCursor);
ouvir('painel', aoPainel);
ouvir('midia', receberMidia);
ouvir('claude', (dado) => noEstadoVivo(() => receberEventoClaude(dado)));
ouvir('permissao', receberPedido);
ouvir('permissao-fim', (dado) => noEstadoVivo(() => fimDoPedido(dado)));
ouvir('claude-estado', (dado) =>
  noEstadoVivo(() => {
    mostrado.claude = dado;
    renderizar();
  }),
);
ouvir('ponte-erro', (dado) =>
  noEstadoVivo(() =>
    mostrarAviso({
      id: 'ponte',
      icone: iconeAlerta,
      titulo: 'A nimbra não conseguiu escutar o Claude Code',
      nota: `${String(dado ?? '')} Feche o outro programa e abra a nimbra de novo.`,
      botoes: [OK],
    }),
  ),
);
ouvir('acao', (dado) => {
  if (!dado || typeof dado.acao !== 'string') return;
  pararTour(`widget: ${dado.acao}`);
  despachar(dado.acao, dado.dado ?? undefined, dado.id ?? undefined);
});
ouvir('widget', (aberto) => {
  widgetAberto = aberto === true;
});

// --- start-up ---------------------------------------------------------------------------------------------------

function boasVindas() {
  if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
  setTimeout(() => {
    if (vivo.claude?.ligada || lerLocal('nimbra.boasvindas')) return;
    noEstadoVivo(() =>
      mostrarAviso({
        id: 'boas-vindas',
        icone: iconeTerminal,
        viva: true,
        titulo: 'Oi, eu sou a Nimbra.',
        nota: 'Ligo no Claude Code pra você aprovar os pedidos daqui de cima, sem trocar de janela.',
        botoes: [
          { acao: 'boas-vindas-fechar', rotulo: 'Agora não' },
          { acao: 'ligar', rotulo: 'Ligar no Claude Code', acento: true },
        ],
      }),
    );
  }, 900);
}

// A fault in the page would otherwise go unseen: send it to the activity log.
window.addEventListener('error', (e) => registrar(`erro: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => registrar(`erro: ${e.reason}`));

async function iniciar() {
  // The ready promise of the font set can resolve before a family is used: load both explicitly.
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]);
  const fatos = await invocar('pronta');
  vivo.claude = fatos?.claude ?? null;
  widgetAberto = fatos?.widget === true;
  renderizar();
  boasVindas();
}

iniciar().catch((e) => registrar(`início: ${e}`));
