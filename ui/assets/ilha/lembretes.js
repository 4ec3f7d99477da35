// Focus timer and water reminder. Their notices are raised by the main timer when due.
import { agora, mostrado } from './estado.js';
import { hoje, salvarAgua } from './guardado.js';
import { tirarAviso } from './avisos.js';
import { fecharAviso, renderizar } from './render.js';

const CICLO_AGUA = [30, 45, 60, 90, 0];

export function iniciarFoco(min) {
  const s = mostrado;
  s.foco = { fim: agora() + min * 60000, min };
  tirarAviso(s, 'foco');
  renderizar();
}

export function pararFoco() {
  mostrado.foco = null;
  renderizar();
}

export function beberAgua() {
  const s = mostrado;
  if (s.agua.dia !== hoje()) {
    s.agua.dia = hoje();
    s.agua.copos = 0;
  }
  s.agua.copos += 1;
  salvarAgua(s.agua);
  s.aguaProximo = agora() + (s.agua.intervalo || 60) * 60000;
  tirarAviso(s, 'agua');
  renderizar();
}

export function adiarAgua() {
  mostrado.aguaProximo = agora() + 600000;
  fecharAviso('agua');
}

export function cicloAgua() {
  const s = mostrado;
  const i = CICLO_AGUA.indexOf(s.agua.intervalo);
  s.agua.intervalo = i < 0 ? 30 : CICLO_AGUA[(i + 1) % CICLO_AGUA.length];
  salvarAgua(s.agua);
  s.aguaProximo = agora() + s.agua.intervalo * 60000;
  renderizar();
}
