// The panel opens while the pointer rests on the island, and from the tray, where it stays open
// until the pointer comes or a few seconds pass.
import { invocar } from '../comum/transporte.js';
import { mostrado } from './estado.js';
import { renderizar } from './render.js';
import { guardarEstadoClaude } from './conversas.js';
import { tourRodando } from './tour.js';

const ABRIR_MS = 220;
const FECHAR_MS = 450;
const PAINEL_FIXO_MS = 8000;

const timers = { abrir: 0, fechar: 0 };

function abrirPainel(fixo) {
  const s = mostrado;
  s.painel = true;
  s.fixo = fixo;
  renderizar();
  invocar('claude_estado')
    .then((estado) => {
      guardarEstadoClaude(s, estado);
      renderizar();
    })
    .catch(() => {});
}

export function aoCursor(dado) {
  clearTimeout(timers.abrir);
  clearTimeout(timers.fechar);
  // The demo shows its own scenes, panel included: the pointer must not open or close anything.
  if (tourRodando()) return;
  const s = mostrado;
  if (dado?.dentro === true) {
    s.fixo = false;
    // A demo started meanwhile owns the island.
    if (!s.painel) timers.abrir = setTimeout(() => tourRodando() || abrirPainel(false), ABRIR_MS);
  } else if (s.painel) {
    timers.fechar = setTimeout(() => {
      s.painel = false;
      renderizar();
    }, FECHAR_MS);
  }
}

export function aoPainel() {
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
