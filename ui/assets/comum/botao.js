// A page button: the markup both pages use for every `data-acao` button.
import { escapar } from './formatos.js';
import { iconeSeta } from './icones-svg.js';

export function botao(b) {
  const classe = b.acento ? 'bt acento' : b.acao.endsWith('fechar') || b.acao === 'terminal' ? 'bt texto' : 'bt';
  const dado = b.dado !== undefined && b.dado !== null ? ` data-dado="${escapar(b.dado)}"` : '';
  return `<button class="${classe}" data-acao="${escapar(b.acao)}"${dado}><span data-embaralha>${escapar(b.rotulo)}</span>${b.acento ? iconeSeta : ''}</button>`;
}
