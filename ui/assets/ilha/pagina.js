// The island element and the page operations every other island module may call.
export { registrar } from '../comum/transporte.js';

export const ilha = document.getElementById('nimbra');

// Restarts the attention animation, also while it is running. It comes straight after a card's
// render: a style flush is enough to end the running one, where reading a size would lay the
// page out once more before the card's first frame.
export function chamar() {
  if (ilha.classList.contains('chama')) {
    ilha.classList.remove('chama');
    void getComputedStyle(ilha).animationName;
  }
  ilha.classList.add('chama');
}
