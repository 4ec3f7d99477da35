// The permission card: what it shows is what a click approves, so every outside text is escaped
// and the card carries the id of the request it belongs to.
import { escapar } from '../comum/formatos.js';
import { descreverFerramenta, descreverSempre, nomeDaPasta } from '../comum/textos.js';
import { agora } from './estado.js';
import { botao } from './html.js';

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
  html += linhaDoSempre(p);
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

// Share of the request's time limit still left, for the bar under the card.
export function fracaoDoPrazo(p, t = agora()) {
  const total = (Number(p.limite_seg) || 0) * 1000;
  if (total <= 0) return 0;
  return Math.max(0, total - (t - p.chegou)) / total;
}

// What "Sempre" will apply, said before the click: it may reach beyond this one command.
function linhaDoSempre(p) {
  if (p.pode_sempre !== true) return '';
  const texto = descreverSempre(p.sugestoes);
  return texto ? `<div class="oque-sempre">${escapar(texto)}</div>` : '';
}
