// The island element and the page operations every other island module may call.
import { invocar } from '../comum/transporte.js';

export const ilha = document.getElementById('nimbra');

// The text ends up in the activity log.
export function registrar(texto) {
  invocar('registrar_tela', { texto: String(texto) }).catch(() => {});
}

// Restarts the attention animation, also while it is running.
export function chamar() {
  ilha.classList.remove('chama');
  void ilha.offsetWidth;
  ilha.classList.add('chama');
}
