// The open panel's markup: Claude Code conversations, the media player and the tools.
import { escapar, formatarTempo, plural, tempoRelativo, textoDeFora } from '../comum/formatos.js';
import { nomeDaPasta } from '../comum/textos.js';
import {
  iconeAgua,
  iconeAnterior,
  iconeFeito,
  iconeFoco,
  iconePausar,
  iconeProxima,
  iconeTocar,
  iconeWidget,
} from '../comum/icones-svg.js';
import { agora, sessoesOrdenadas } from './estado.js';
import { botao, capaSegura } from './html.js';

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
      html += `<div class="sessao">${marca}<span class="nome">${textoDeFora(nomeDaPasta(c.pasta))}</span><span class="estado">${textoDeFora(textoDoEstado(c))}</span><span class="quando">${tempoRelativo(c.ts, t)}</span></div>`;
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

export function painel(s) {
  return `<div class="cartao">${secaoClaude(s)}${s.midia ? secaoMidia(s) : ''}${secaoFerramentas(s)}</div>`;
}
