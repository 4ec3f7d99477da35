// The action dispatcher: every `data-acao` clicked on the island, and the actions the widget
// window sends over, end here.
import { invocar } from '../comum/transporte.js';
import { mostrado } from './estado.js';
import { gravarLocal } from './guardado.js';
import { decidirPedido, irAoTerminal, ligarNoClaude } from './conversas.js';
import { adiarAgua, beberAgua, cicloAgua, iniciarFoco, pararFoco } from './lembretes.js';
import { registrar } from './pagina.js';
import { fecharAviso } from './render.js';
import { iniciarTour } from './tour.js';

const MIDIA = { 'midia-anterior': 'anterior', 'midia-tocar': 'tocar', 'midia-proxima': 'proxima' };

function abrirWidget() {
  invocar('widget_abrir').catch((e) => registrar(`widget: ${e}`));
}

// The card's answers to a request, and the picks on a question card (which may answer it).
export const DECISOES = new Set(['permitir', 'sempre', 'negar', 'terminal', 'opcao', 'responder', 'plano-editar', 'plano-aprovar', 'plano-continuar']);

export function despachar(acao, dado, id) {
  if (DECISOES.has(acao)) {
    // Only the request whose card was on screen: a decision without an id, or for a request
    // that has already gone, approves nothing.
    // `dado`: the option a question card's button names ("q:o"), read against the card.
    if (typeof id === 'string' && id === mostrado.pedidos[0]?.id) decidirPedido(acao, dado);
    return;
  }
  switch (acao) {
    case 'widget':
      abrirWidget();
      return;
    case 'ligar':
      ligarNoClaude();
      return;
    case 'demo':
      mostrado.painel = false;
      iniciarTour();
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
      pararFoco();
      return;
    case 'agua-bebi':
      beberAgua();
      return;
    case 'agua-depois':
      adiarAgua();
      return;
    case 'agua-ciclo':
      cicloAgua();
      return;
    case 'ir-ao-terminal':
      irAoTerminal(dado);
      return;
    case 'midia-anterior':
    case 'midia-tocar':
    case 'midia-proxima':
      invocar('midia_controle', { acao: MIDIA[acao] }).catch(() => {});
      return;
  }
}
