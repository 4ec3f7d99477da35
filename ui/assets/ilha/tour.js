// The guided demo of the notices. Each step shows a made-up scene built on a copy of the live
// state; the live state keeps taking native events meanwhile, and the widget keeps showing it.
import { iconeFeito } from '../comum/icones-svg.js';
import { agora, mostrado, mostrar, vivo } from './estado.js';
import { OK, avisoAgua, avisoEspera, avisoFoco } from './avisos.js';
import { chamar, registrar } from './pagina.js';
import { enviar } from '../comum/transporte.js';
import { renderizar, suspenderRender } from './render.js';

const LOJA = 'C:\\Projetos\\loja';
const API = 'C:\\Projetos\\api';

const LETRA = [
  { ms: 0, texto: 'Morning comes in slow and gold' },
  { ms: 3000, texto: 'Coffee on the windowsill' },
  { ms: 5800, texto: 'Every song we ever told' },
  { ms: 8800, texto: 'Plays along the Sunday still' },
];

function conversa(s, t, id, pasta, estado, acao, idade = 0) {
  s.sessoes.set(id, { id, pasta, estado, acao, ts: t - idade });
}

function aviso(s, t, a) {
  s.avisos = [{ ...a, criado: t }];
}

function musica(s, t) {
  s.midia = {
    app: 'Spotify',
    titulo: 'Sunday Light',
    artista: 'Trio Velumbo',
    album: '',
    tocando: true,
    posicao_ms: 0,
    duracao_ms: 184000,
    atualizado_ms: t,
    capa: null,
  };
  s.letra = LETRA.map((l) => ({ ...l }));
}

const PASSOS = [
  { dura: 3500, cena: (s, t) => conversa(s, t, 'd1', LOJA, 'trabalhando', 'editando index.astro') },
  {
    dura: 7000,
    chamar: true,
    cena: (s, t) => {
      conversa(s, t, 'd1', LOJA, 'esperando', 'pedindo permissão');
      s.pedidos = [{
        id: 'demo',
        sessao: 'd1',
        pasta: LOJA,
        ferramenta: 'Bash',
        entrada: { command: 'npm run deploy -- --prod', description: 'Publica o site na Vercel' },
        pode_sempre: true,
        sugestoes: [{ type: 'addRules', rules: [{ toolName: 'Bash', ruleContent: 'npm run deploy:*' }], behavior: 'allow', destination: 'localSettings' }],
        limite_seg: 120,
        chegou: t,
      }];
    },
  },
  { dura: 3500, cena: (s, t) => conversa(s, t, 'd1', LOJA, 'esperando', 'pedindo permissão no terminal') },
  {
    dura: 3500,
    cena: (s, t) => {
      conversa(s, t, 'd1', LOJA, 'trabalhando', 'rodando um comando');
      conversa(s, t, 'd2', API, 'pensando', 'pensando', 1000);
    },
  },
  { dura: 3500, cena: (s, t) => conversa(s, t, 'd1', LOJA, 'pronto', 'pronto') },
  {
    dura: 5000,
    cena: (s, t) => {
      conversa(s, t, 'd1', LOJA, 'parado', 'esperando você');
      aviso(s, t, avisoEspera(s.sessoes.get('d1')));
    },
  },
  { dura: 3500, cena: musica },
  {
    dura: 11000,
    cena: (s, t) => {
      musica(s, t);
      conversa(s, t, 'd1', LOJA, 'parado', 'esperando você', 120000);
      s.painel = true;
    },
  },
  { dura: 4500, cena: (s, t) => aviso(s, t, avisoFoco(25)) },
  { dura: 4500, cena: (s, t) => aviso(s, t, avisoAgua(2)) },
  {
    dura: 4500,
    cena: (s, t) =>
      aviso(s, t, {
        id: 'convertido',
        icone: iconeFeito(),
        viva: true,
        titulo: 'Virou WebP',
        nota: '2,4 MB → 380 KB · 84% menor',
        botoes: [OK, { acao: 'abrir-pasta', rotulo: 'Mostrar', acento: true }],
      }),
  },
  {
    dura: 9000,
    cena: (s, t) =>
      aviso(s, t, {
        id: 'demo-fim',
        icone: iconeFeito(),
        viva: true,
        titulo: 'Esses são os avisos da nimbra',
        nota: 'Cada um aparece sozinho quando acontece. Os números e nomes foram só de exemplo.',
        botoes: [OK],
      }),
  },
];

const tour = { passo: -1, timer: 0 };

export const tourRodando = () => tour.passo >= 0;

// A copy of the live state with nothing of its own: each step starts from a fresh one, so scenes
// never pile up, and nothing in it can come due (no water reminder, no focus, no request).
export function estadoDeDemo() {
  return {
    ...vivo,
    sessoes: new Map(),
    pedidos: [],
    midia: null,
    letra: null,
    letraDe: '',
    letraBuscando: false,
    foco: null,
    agua: { ...vivo.agua, intervalo: 0 },
    aguaProximo: 0,
    avisos: [],
    painel: false,
    fixo: false,
    soltando: 0,
  };
}

export function iniciarTour() {
  // A real request outranks any demo.
  if (vivo.pedidos.length) return;
  registrar('ver os avisos');
  // The core keeps quiet while the demo runs: a real conversation ending now is not heard over it.
  enviar('tour', { rodando: true });
  passoDoTour(0);
}

export function passoDoTour(k, motivo = 'tempo') {
  clearTimeout(tour.timer);
  tour.timer = 0;
  if (k > 0) registrar(`avisos: passo ${k + 1} (${motivo})`);
  const passo = PASSOS[k];
  if (!passo) {
    pararTour();
    return;
  }
  tour.passo = k;
  const s = estadoDeDemo();
  passo.cena(s, agora());
  mostrar(s);
  renderizar();
  if (passo.chamar) chamar();
  tour.timer = setTimeout(() => passoDoTour(k + 1), passo.dura);
}

// A click on the island during the demo moves it on; the action itself is not carried out.
export function cliqueNoTour(acao) {
  passoDoTour(tour.passo + 1, `clique em ${acao}`);
}

export function pararTour(motivo = '') {
  clearTimeout(tour.timer);
  tour.timer = 0;
  if (!tourRodando()) return;
  if (motivo) registrar(`avisos: parou (${motivo})`);
  tour.passo = -1;
  enviar('tour', { rodando: false });
  mostrar(vivo);
  renderizar();
}

// Native events change the live state also while the demo runs; the island keeps the scene and
// only the relay sees the change.
export function noEstadoVivo(fn) {
  if (!tourRodando()) {
    fn();
    return;
  }
  const cena = mostrado;
  mostrar(vivo);
  suspenderRender(true);
  try {
    fn();
  } finally {
    mostrar(cena);
    suspenderRender(false);
  }
}
