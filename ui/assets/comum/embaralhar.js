// Shuffle effect of button labels on hover.

const menosMovimento =
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
const GLIFOS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ[]()</>{}#$%&/()=?@*!-_01';
const textosOriginais = new WeakMap();
const efeitos = new WeakMap();

export function embaralhar(el, passo = 40) {
  if (menosMovimento || !el) return;
  if (!textosOriginais.has(el)) textosOriginais.set(el, el.textContent);
  const original = textosOriginais.get(el);
  const letras = Array.from(original);
  const posicoes = [];
  letras.forEach((c, i) => {
    if (!/\s/.test(c)) posicoes.push(i);
  });
  const n = posicoes.length;
  if (n === 0) return;

  const anterior = efeitos.get(el);
  if (anterior) cancelAnimationFrame(anterior.quadro);
  // Keep the button's width while its label changes glyphs.
  el.style.display = 'inline-block';
  el.style.width = `${el.getBoundingClientRect().width}px`;

  const total = (n + 3) * passo;
  const sorteados = new Array(n).fill('');
  let inicio = null;
  let ultimoSorteio = -Infinity;
  const efeito = { quadro: 0 };
  efeitos.set(el, efeito);

  const quadro = (t) => {
    if (inicio === null) inicio = t;
    const d = t - inicio;
    if (d >= total) {
      el.textContent = original;
      el.style.width = '';
      efeitos.delete(el);
      return;
    }
    if (t - ultimoSorteio >= 250) {
      for (let i = 0; i < n; i++) sorteados[i] = GLIFOS[Math.floor(Math.random() * GLIFOS.length)];
      ultimoSorteio = t;
    }
    const f = Math.ceil(d / passo);
    const mostrar = letras.slice();
    for (let k = Math.max(0, f - 3); k < Math.min(f, n); k++) mostrar[posicoes[k]] = sorteados[k];
    // The glyphs change every 40 ms, frames come every 16: an unchanged label is not written, so
    // those frames draw nothing.
    const texto = mostrar.join('');
    if (texto !== el.textContent) el.textContent = texto;
    efeito.quadro = requestAnimationFrame(quadro);
  };
  efeito.quadro = requestAnimationFrame(quadro);
}

// The label as written, also while it shows glyphs.
export function textoDoRotulo(el) {
  return textosOriginais.get(el) ?? el.textContent;
}

// Stops the effect on a label whose text is about to change, so it does not end on the old one.
export function pararEmbaralho(el) {
  const efeito = efeitos.get(el);
  if (efeito) cancelAnimationFrame(efeito.quadro);
  efeitos.delete(el);
  if (textosOriginais.has(el)) el.textContent = textosOriginais.get(el);
  textosOriginais.delete(el);
  el.style.width = '';
}
