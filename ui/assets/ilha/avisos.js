// The notice queue of a state record, and the notices the island raises on its own.
import { nomeDaPasta } from '../comum/textos.js';
import { iconeAgua, iconeFoco, iconeTerminal } from '../comum/icones-svg.js';
import { agora } from './estado.js';

export const OK = { acao: 'aviso-fechar', rotulo: 'Ok' };

// At most one notice per id; a replaced notice goes to the end of the queue.
export function enfileirarAviso(s, aviso) {
  s.avisos = s.avisos.filter((a) => a.id !== aviso.id);
  s.avisos.push({ ...aviso, criado: agora() });
}

// Without an id, the notice being shown goes.
export function tirarAviso(s, id) {
  if (id === undefined) s.avisos = s.avisos.slice(1);
  else s.avisos = s.avisos.filter((a) => a.id !== id);
}

export function avisoEspera(c) {
  return {
    id: `espera:${c.id}`,
    icone: iconeTerminal,
    espera: true,
    titulo: `${nomeDaPasta(c.pasta)} está esperando você`,
    nota: 'O Claude Code terminou e espera a sua próxima mensagem.',
    botoes: [OK],
    dura: 20000,
  };
}

export function avisoFoco(min) {
  return {
    id: 'foco',
    icone: iconeFoco,
    viva: true,
    titulo: `Foco de ${min} min feito`,
    nota: 'Levanta, estica as pernas e bebe uma água.',
    botoes: [OK, { acao: `foco-${min}`, rotulo: `Mais ${min}`, acento: true }],
  };
}

export function avisoAgua(copos) {
  return {
    id: 'agua',
    icone: iconeAgua,
    titulo: 'Hora de beber água',
    nota: copos > 0 ? `Vai ser o copo ${copos + 1} de hoje.` : 'O primeiro copo de hoje.',
    botoes: [
      { acao: 'agua-depois', rotulo: 'Daqui a 10 min' },
      { acao: 'agua-bebi', rotulo: 'Bebi', acento: true },
    ],
    dura: 90000,
  };
}

export const AVISO_BOAS_VINDAS = {
  id: 'boas-vindas',
  icone: iconeTerminal,
  viva: true,
  titulo: 'Oi, eu sou a Nimbra.',
  nota: 'Ligo no Claude Code pra você aprovar os pedidos daqui de cima, sem trocar de janela.',
  botoes: [
    { acao: 'boas-vindas-fechar', rotulo: 'Agora não' },
    { acao: 'ligar', rotulo: 'Ligar no Claude Code', acento: true },
  ],
};
