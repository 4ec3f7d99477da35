// Cost of one `renderizar` call of the island page in Chromium, per display mode, once the mode is
// on screen (the usual case: same view, live fields, size, timers). 1000 calls in batches of 10,
// because the page clock is coarse (100 µs); figures are per call.
import { servir, abrirNavegador, Ilha } from '../tests/paginas/navegador.js';

const VEZES = 1000;

const servidor = await servir();
const navegador = await abrirNavegador();
try {
  const ilha = await Ilha.abrir(navegador, servidor.url);
  const medir = (rotulo) =>
    ilha.page.evaluate(async ([vezes, rotulo]) => {
      const { renderizar } = await import('./assets/nimbra.js');
      const LOTE = 10;
      const n = vezes / LOTE;
      const tempos = new Float64Array(n);
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        for (let j = 0; j < LOTE; j++) renderizar();
        tempos[i] = (performance.now() - t0) / LOTE;
      }
      tempos.sort();
      const q = (p) => tempos[Math.min(n - 1, Math.floor(p * n))];
      return `${rotulo.padEnd(24)} mediana ${(q(0.5) * 1000).toFixed(1)} µs   p90 ${(q(0.9) * 1000).toFixed(1)} µs   máx ${(q(1) * 1000).toFixed(1)} µs`;
    }, [VEZES, rotulo]);

  const evento = (evento, sessao, extra = {}) => ({ evento, sessao, pasta: `/home/ana/${sessao}`, ferramenta: 'Bash', entrada: {}, tipo: '', mensagem: '', titulo: '', ...extra });
  for (let i = 0; i < 3; i++) await ilha.enviar('claude', evento('PreToolUse', `s${i}`));
  console.log(`renderizar, ${VEZES} chamadas por modo (Chromium ${navegador.version()})`);
  console.log(await medir('linha fechada'));
  await ilha.enviar('painel');
  await ilha.enviar('cursor', { dentro: true });
  await ilha.enviar('midia', { app: 'Spotify', titulo: 'Faixa', artista: 'Banda', album: '', tocando: true, posicao_ms: 0, duracao_ms: 200000, atualizado_ms: Date.now(), capa: null });
  console.log(await medir('painel'));
  await ilha.enviar('permissao', { id: 'p0', sessao: 's0', pasta: '/home/ana/loja', ferramenta: 'Bash', entrada: { command: 'npm run build -- --mode producao', description: 'Compila o site' }, pode_sempre: true, limite_seg: 120 });
  await ilha.enviar('permissao', { id: 'p1', sessao: 's1', pasta: '/home/ana/api', ferramenta: 'Edit', entrada: { file_path: '/home/ana/api/app.py' }, pode_sempre: false, limite_seg: 120 });
  console.log(await medir('cartão de permissão'));
  await ilha.fechar();
} finally {
  await navegador.close();
  await servidor.fechar();
}
