// Numbers, times and words as the pages show them, and escaping of outside text for markup.

const doisDigitos = (n) => String(n).padStart(2, '0');

export function formatarTempo(ms) {
  const s = Math.max(0, Math.floor(Number(ms) / 1000) || 0);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const seg = doisDigitos(s % 60);
  return h > 0 ? `${h}:${doisDigitos(m)}:${seg}` : `${m}:${seg}`;
}

export function formatarTamanho(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1048576) return `${(b / 1024 / 1024).toFixed(1).replace('.', ',')} MB`;
  return `${Math.max(1, Math.round(b / 1024))} KB`;
}

export function tempoRelativo(quando, agora = Date.now()) {
  const s = Math.round((agora - quando) / 1000);
  if (!(s >= 60)) return 'agora';
  const m = Math.round(s / 60);
  if (m < 60) return `há ${m} min`;
  return `há ${Math.round(m / 60)} h`;
}

export function plural(n, singular, varios) {
  return `${n} ${n === 1 ? singular : varios}`;
}

const ENTIDADES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapar(texto) {
  return String(texto ?? '').replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// The current media position, moved on by the time since the player last reported it.
export function posicaoAtual(midia, agora = Date.now()) {
  if (!midia) return 0;
  const decorrido = midia.tocando ? agora - (Number(midia.atualizado_ms) || 0) : 0;
  let pos = (Number(midia.posicao_ms) || 0) + Math.max(0, decorrido);
  const duracao = Number(midia.duracao_ms) || 0;
  if (duracao > 0) pos = Math.min(pos, duracao);
  return pos;
}
