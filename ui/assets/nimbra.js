// Island page.
import { invocar } from './icones.js';

async function iniciar() {
  await Promise.all([document.fonts.load('13px "Geist"'), document.fonts.load('13px "Geist Mono"')]);
  await invocar('pronta');
}

iniciar().catch((e) => invocar('registrar_tela', { texto: `início: ${e}` }).catch(() => {}));
