// What the island keeps in local storage. Storage may be unavailable: that never breaks the page.

export function lerLocal(chave) {
  try {
    return localStorage.getItem(chave);
  } catch {
    return null;
  }
}

export function gravarLocal(chave, valor) {
  try {
    localStorage.setItem(chave, valor);
  } catch {
    // Nothing to do: the setting lasts until the page reloads.
  }
}

export function hoje(d = new Date()) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function carregarAgua() {
  let agua = null;
  try {
    const lido = JSON.parse(lerLocal('nimbra.agua'));
    if (lido && typeof lido === 'object' && Number.isInteger(lido.intervalo) && lido.intervalo >= 0 &&
        Number.isInteger(lido.copos) && typeof lido.dia === 'string') {
      agua = { intervalo: lido.intervalo, copos: lido.copos, dia: lido.dia };
    }
  } catch {
    agua = null;
  }
  agua ??= { intervalo: 60, copos: 0, dia: hoje() };
  if (agua.dia !== hoje()) {
    agua.copos = 0;
    agua.dia = hoje();
  }
  return agua;
}

export function salvarAgua(agua) {
  gravarLocal('nimbra.agua', JSON.stringify(agua));
}
