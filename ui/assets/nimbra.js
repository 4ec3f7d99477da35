// Island page.
import { invocar } from './icones.js';

async function iniciar() {
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]);
  await invocar('pronta');
  // The native side lets the pointer in only over the rectangle the page reports.
  const r = document.getElementById('ilha').getBoundingClientRect();
  const w = Math.ceil(r.width);
  await invocar('area', { x: (window.innerWidth - w) / 2, y: 8, w, h: Math.ceil(r.height) });
}

iniciar().catch((e) => invocar('registrar_tela', { texto: `início: ${e}` }).catch(() => {}));
