// Portuguese texts for Claude Code's tool calls, and the names shown for files and folders.

// Tool inputs come from outside: anything that is not a text field reads as empty.
export function lerCampo(entrada, campo) {
  if (entrada === null || typeof entrada !== 'object' || Array.isArray(entrada)) return '';
  const v = entrada[campo];
  return typeof v === 'string' ? v : '';
}

export function lerMcp(nome) {
  const m = /^mcp__([\s\S]+?)__([\s\S]+)$/.exec(String(nome ?? ''));
  return m ? { servidor: m[1], ferramenta: m[2] } : null;
}

// Lengths are UTF-16 code units, like the page's own string lengths.
export function resumir(valor, maximo = 600) {
  let texto;
  if (typeof valor === 'string') texto = valor;
  else {
    try {
      texto = JSON.stringify(valor, null, 1) ?? '';
    } catch {
      texto = '';
    }
  }
  if (texto.length > maximo) return texto.slice(0, Math.max(0, maximo - 1)) + '…';
  return texto;
}

export function nomeDoArquivo(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = texto.split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto;
}

export function nomeDaPasta(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = texto.replace(/[/\\]+$/, '').split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto || 'Claude Code';
}

function primeiroCampo(entrada, campos) {
  for (const c of campos) {
    const v = lerCampo(entrada, c);
    if (v) return v;
  }
  return '';
}

// The `detalhe` of a tool call is what the user approves, so it is never cut here: the card
// shows all of it and says so when the text it got was cut on the way.
export function descreverFerramenta(nome, entrada) {
  nome = String(nome ?? '');
  const d = lerCampo(entrada, 'description');
  const p = primeiroCampo(entrada, ['file_path', 'notebook_path', 'path']);
  const r = (titulo, detalhe, nota) => ({ titulo, detalhe, nota });
  switch (nome) {
    case 'Bash':
    case 'PowerShell':
      return r('Rodar um comando', lerCampo(entrada, 'command'), d);
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
      return r(`Editar ${nomeDoArquivo(p)}`, p, d);
    case 'Write':
      return r(`Criar ${nomeDoArquivo(p)}`, p, d);
    case 'Read':
      return r(`Ler ${nomeDoArquivo(p)}`, p, d);
    case 'WebFetch':
      return r('Abrir uma página', lerCampo(entrada, 'url'), lerCampo(entrada, 'prompt') ? '' : d);
    case 'WebSearch':
      return r('Pesquisar na web', lerCampo(entrada, 'query'), d);
    case 'Glob':
    case 'Grep':
      return r('Procurar nos arquivos', lerCampo(entrada, 'pattern'), p);
    case 'Task':
    case 'Agent':
      return r('Chamar um agente', d || lerCampo(entrada, 'subagent_type'), '');
  }
  const mcp = lerMcp(nome);
  if (mcp) return r(`Usar o ${mcp.servidor}`, `${mcp.ferramenta} ${resumir(entrada, Infinity)}`, '');
  return r(nome ? `Usar ${nome}` : 'Usar uma ferramenta', resumir(entrada, Infinity), d);
}

// The tool-input fields that the `detalhe` of `descreverFerramenta` is made of; null when it is
// the whole input.
export function camposDoDetalhe(nome) {
  switch (String(nome ?? '')) {
    case 'Bash':
    case 'PowerShell':
      return ['command'];
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
    case 'Write':
    case 'Read':
      return ['file_path', 'notebook_path', 'path'];
    case 'WebFetch':
      return ['url'];
    case 'WebSearch':
      return ['query'];
    case 'Glob':
    case 'Grep':
      return ['pattern'];
    case 'Task':
    case 'Agent':
      return ['description', 'subagent_type'];
  }
  return null;
}

export function fraseDeAcao(nome, entrada) {
  nome = String(nome ?? '');
  const b = nomeDoArquivo(primeiroCampo(entrada, ['file_path', 'notebook_path']));
  const com = (verbo) => (b ? `${verbo} ${b}` : verbo);
  switch (nome) {
    case 'Bash':
    case 'PowerShell':
      return 'rodando um comando';
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
      return com('editando');
    case 'Write':
      return com('escrevendo');
    case 'Read':
      return com('lendo');
    case 'Grep':
    case 'Glob':
      return 'procurando';
    case 'WebFetch':
    case 'WebSearch':
      return 'na web';
    case 'Task':
    case 'Agent':
      return 'com um agente';
    case 'TodoWrite':
      return 'organizando a lista';
    case 'Skill': {
      const skill = lerCampo(entrada, 'skill');
      return skill ? `skill ${skill}` : 'usando uma skill';
    }
    case '':
      return 'trabalhando';
  }
  const mcp = lerMcp(nome);
  return mcp ? `no ${mcp.servidor}` : `usando ${nome}`;
}
