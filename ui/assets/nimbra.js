// Island page.
import { invocar } from './icones.js';

async function iniciar() {
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]);
  await invocar('pronta');
  // Until the island is drawn, report a resting island's rectangle so the window lets the
  // pointer in where the island will be.
  const w = 96;
  await invocar('area', { x: (window.innerWidth - w) / 2, y: 8, w, h: 36 });
}

iniciar().catch((e) => invocar('registrar_tela', { texto: `início: ${e}` }).catch(() => {}));
