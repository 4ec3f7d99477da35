// The open panel's markup: Claude Code conversations, the media player and the tools.
import { escapar, plural } from '../comum/formatos.js';
import { iconeAgua, iconeFoco, iconeWidget } from '../comum/icones-svg.js';
import { htmlDaConversa, tituloDasConversas } from '../comum/conversa.js';
import { htmlDoTocador } from '../comum/musica.js';
import { agora, sessoesOrdenadas } from './estado.js';
import { botao, capaSegura } from './html.js';

function textoDoEstado(c) {
  if (c.estado === 'pensando') return 'pensando';
  if (c.estado === 'pronto') return 'pronto';
  if (c.estado === 'parado') return 'parado';
  return c.acao;
}

function secaoClaude(s) {
  const ligada = !!s.claude?.ligada;
  const desligados = ligada && s.claude.ganchos_desligados;
  // Claude Code sends nothing while its hooks are off; the other agents' conversations still
  // come, and are listed whether or not Claude Code's hooks are in (above the offer to put them in).
  const lista = sessoesOrdenadas(s).filter((c) => !desligados || (c.agente && c.agente !== 'claude'));
  const titulo = tituloDasConversas(lista);
  let html = `<div class="secao"><div class="topo"><span class="sup">${titulo}</span>`;
  if (ligada && titulo === 'Claude Code') html += '<span class="fila ligada">ligada</span>';
  html += `<button class="icone mini" data-acao="widget" aria-label="Abrir como widget" title="Abrir como widget, numa janela que vai para qualquer tela">${iconeWidget}</button></div>`;
  if (desligados) {
    html += '<div class="vazio">O Claude Code está com todos os ganchos desligados (disableAllHooks no settings.json).</div>';
  }
  const t = agora();
  for (const c of lista.slice(0, 3)) {
    html += htmlDaConversa(c, textoDoEstado(c), t);
  }
  if (ligada && !desligados && !lista.length) {
    html += '<div class="vazio">Nenhuma conversa agora. Quando o Claude Code pedir permissão, o pedido aparece aqui em cima.</div>';
  } else if (!ligada) {
    const texto = s.claude?.erro ? escapar(s.claude.erro) : 'A nimbra ainda não está ligada no Claude Code.';
    html += `<div class="vazio">${texto}</div><div class="botoes">${botao({ acao: 'ligar', rotulo: 'Ligar no Claude Code', acento: true })}</div>`;
  }
  return html + '</div>';
}

function secaoMidia(s) {
  const m = s.midia;
  // The lyrics sit beside the section, not in it, so that they alone give way when the panel is
  // short of room (nimbra.css).
  let html = `<div class="secao">${htmlDoTocador(m, capaSegura(m.capa))}</div>`;
  if (s.letra) html += '<div class="letra"><div class="agora" data-vivo="letra-agora"></div><div class="depois" data-vivo="letra-depois"></div></div>';
  return html;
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
  return `<div class="cartao painel">${secaoClaude(s)}${s.midia ? secaoMidia(s) : ''}${secaoFerramentas(s)}</div>`;
}
