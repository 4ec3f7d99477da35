// What moves on its own (the live and waiting dots, the media bars, the deadline bar) is written
// here, by the page's own timer, at the moments it changes. A CSS animation that never ends keeps
// WebKit's compositor drawing the whole window at every frame, steps() or not; on a desktop
// without a GPU driver that is a software rasteriser busy for as long as a card is up.
//
// Every change costs a whole frame of the window, however small the change: on a machine without
// a GPU a frame took the web process and the window's own process some 7 to 10 ms together, the
// same for the dot as for the whole card. A card waits up to two minutes, so what moves on it
// moves seldom: the dots dim once per beat and the deadline bar steps with them, two frames a beat.

export const BATIDA = 6000; // ms, a dim of 1 s every 6 s
export const APAGA = 5000;
const BARRAS = 300; // the media bars take a new height this often
const ALTURA_BARRA = 12; // px, the bars' full height in the stylesheet
const MARGEM = 10; // wake a little after the change, never just before it

const semMovimento = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

// The moment of the last step at or before `t`: the dots go dim then, and the bar moves then.
function ultimoPasso(t) {
  return t - ((((t - APAGA) % BATIDA) + BATIDA) % BATIDA);
}

// Brings everything under `raiz` to its state at time `t`; `prazoEm(t)` is the share of the first
// request's time left at `t` (or null with no bar to move). The bar shows the share at the last
// step, so a render between two steps never moves it. Returns the ms until the next change, or
// Infinity when nothing there moves.
export function passoDoPisca(raiz, t, prazoEm = null) {
  let proximo = Infinity;
  const quieto = semMovimento();
  const fase = t % BATIDA;
  let piscando = false;
  for (const p of raiz.querySelectorAll('.ponto')) {
    const pisca = !quieto && (p.classList.contains('vivo') || p.classList.contains('espera'));
    p.classList.toggle('apagado', pisca && fase >= APAGA);
    piscando ||= pisca;
  }
  if (piscando) proximo = (fase < APAGA ? APAGA : BATIDA) - fase;

  for (const b of raiz.querySelectorAll('.barras i')) {
    if (quieto || !b.parentElement.classList.contains('tocando')) {
      b.style.removeProperty('transform');
      continue;
    }
    const altura = 3 + Math.floor(Math.random() * 10);
    b.style.transform = `scaleY(${(altura / ALTURA_BARRA).toFixed(3)})`;
    proximo = Math.min(proximo, BARRAS - (t % BARRAS));
  }

  const barra = prazoEm === null ? null : raiz.querySelector('.prazo i');
  if (barra) {
    const prazo = Math.min(1, Math.max(0, prazoEm(ultimoPasso(t))));
    barra.style.transform = `scaleX(${prazo.toFixed(3)})`;
    if (prazo > 0) proximo = Math.min(proximo, ultimoPasso(t) + BATIDA - t);
  }
  return Number.isFinite(proximo) ? proximo + MARGEM : Infinity;
}
