// The island element and the page operations every other island module may call.
export { registrar } from '../comum/transporte.js';

export const ilha = document.getElementById('nimbra');

// Restarts the attention animation, also while it is running.
export function chamar() {
  ilha.classList.remove('chama');
  void ilha.offsetWidth;
  ilha.classList.add('chama');
}
