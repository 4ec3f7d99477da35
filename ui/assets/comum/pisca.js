// What moves on its own (the live and waiting dots, the media bars, the deadline bar) is written
// here, by the page's own timer, at the moments it changes. A CSS animation that never ends keeps
// WebKit's compositor drawing the whole window at every frame, steps() or not; on a desktop
// without a GPU driver that is a software rasteriser busy for as long as a card is up.

const CICLO = 1800; // a dim beat of 600 ms every 1.8 s
const APAGA = 1200;
const BARRAS = 300; // the media bars take a new height this often
const ALTURA_BARRA = 12; // px, the bars' full height in the stylesheet
const MARGEM = 10; // wake a little after the change, never just before it

const semMovimento = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

// Brings everything under `raiz` to its state at time `t`; `prazo` is the share of the first
// request's time left (or null with no bar to move). Returns the ms until the next change, or
// Infinity when nothing there moves.
export function passoDoPisca(raiz, t, prazo = null) {
  let proximo = Infinity;
  const quieto = semMovimento();
  const pontos = raiz.querySelectorAll('.ponto');
  const ciclo = t % CICLO;
  let piscando = false;
  for (const p of pontos) {
    const pisca = !quieto && (p.classList.contains('vivo') || p.classList.contains('espera'));
    p.classList.toggle('apagado', pisca && ciclo >= APAGA);
    piscando ||= pisca;
  }
  if (piscando) proximo = (ciclo < APAGA ? APAGA : CICLO) - ciclo;

  for (const b of raiz.querySelectorAll('.barras i')) {
    if (quieto || !b.parentElement.classList.contains('tocando')) {
      b.style.removeProperty('transform');
      continue;
    }
    const altura = 3 + Math.floor(Math.random() * 10);
    b.style.transform = `scaleY(${(altura / ALTURA_BARRA).toFixed(3)})`;
    proximo = Math.min(proximo, BARRAS - (t % BARRAS));
  }

  const barra = prazo === null ? null : raiz.querySelector('.prazo i');
  if (barra) {
    barra.style.transform = `scaleX(${prazo.toFixed(3)})`;
    // With the dots it moves when they do, so the card changes once, not twice, per beat.
    if (!piscando) proximo = Math.min(proximo, 1000 - (t % 1000));
  }
  return Number.isFinite(proximo) ? proximo + MARGEM : Infinity;
}
