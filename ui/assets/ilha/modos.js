// The island's display modes: which one the state calls for, its view key and its markup.
import { escapar, plural, textoDeFora } from '../comum/formatos.js';
import { iconeFeito } from '../comum/icones-svg.js';
import { sessoesOrdenadas } from './estado.js';
import { barras, botao, capaSegura, rotuloDe, tocandoComTitulo } from './html.js';
import { cartaoDoPedido } from '../comum/cartao.js';
import { painel } from './painel.js';

export function modoDe(s) {
  if (s.soltando > 0) return 'soltar';
  if (s.pedidos.length) return 'pedido';
  if (s.avisos.length) return 'aviso';
  if (s.painel) return 'painel';
  return 'fechada';
}

export function chaveDe(modo, s) {
  if (modo === 'pedido') return `pedido:${s.pedidos[0].id}`;
  if (modo === 'aviso') return `aviso:${s.avisos[0].id}:${s.avisos[0].criado}`;
  return modo;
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
  // Notices carry hook texts too (a Claude Code message, a folder name).
  const nota = a.nota ? `<div class="nota">${textoDeFora(a.nota)}</div>` : '';
  const botoes = a.botoes?.length ? `<div class="botoes"><span class="vao"></span>${a.botoes.map(botao).join('')}</div>` : '';
  return `<div class="cartao"><div class="aviso"><div class="${marca}">${a.icone ?? ''}</div><div><div class="titulo">${textoDeFora(a.titulo)}</div>${nota}${botoes}</div></div></div>`;
}

function cartaoSoltar(s) {
  return `<div class="soltar"><div><div class="titulo">Solta pra virar WebP</div><div class="nota">${plural(s.soltando, 'imagem', 'imagens')} · o WebP fica do lado do original</div></div></div>`;
}

export function htmlDe(modo, s) {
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
