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
    case 'ExitPlanMode':
      return r('Sair do modo de plano', resumir(lerCampo(entrada, 'plan'), 600), 'O plano está pronto. Começar a executar?');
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
    case 'ExitPlanMode':
      return 'saindo do modo de plano';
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

// --- what "Sempre" will do ----------------------------------------------------------------------
// Claude Code's permission suggestions are all applied by "Sempre"; one line says so before the
// click, built from their kinds. Anything unexpected is named vaguely rather than left out.

const ONDE = {
  session: 'nesta sessão',
  cliArg: 'nesta sessão',
  localSettings: 'neste projeto',
  projectSettings: 'neste projeto, para todos',
  userSettings: 'em todos os projetos',
};

const MODOS = {
  acceptEdits: 'aceitar edições',
  bypassPermissions: 'parar de pedir permissão',
  plan: 'entrar no modo de plano',
  default: 'voltar a pedir permissão',
};

const COMPORTAMENTO = { allow: 'permitir', deny: 'bloquear', ask: 'perguntar sempre antes de' };

function juntar(partes) {
  if (partes.length < 2) return partes.join('');
  return `${partes.slice(0, -1).join(', ')} e ${partes[partes.length - 1]}`;
}

function textoDaRegra(r) {
  if (r === null || typeof r !== 'object') return '';
  const ferramenta = typeof r.toolName === 'string' ? r.toolName : '';
  const conteudo = typeof r.ruleContent === 'string' ? r.ruleContent : '';
  return conteudo ? `${ferramenta}(${conteudo})` : ferramenta;
}

function regras(s) {
  const lista = Array.isArray(s.rules) ? s.rules.map(textoDaRegra).filter((t) => t) : [];
  return lista.length ? juntar(lista) : 'uma regra';
}

function pastas(s) {
  const lista = Array.isArray(s.directories) ? s.directories.filter((d) => typeof d === 'string' && d) : [];
  if (!lista.length) return 'uma pasta';
  return `${lista.length > 1 ? 'as pastas' : 'a pasta'} ${juntar(lista)}`;
}

function oQueFaz(s) {
  const verbo = COMPORTAMENTO[s.behavior] ?? 'permitir';
  switch (s.type) {
    case 'addRules':
      return `${verbo} ${regras(s)}`;
    case 'replaceRules':
      return `trocar as regras por ${verbo} ${regras(s)}`;
    case 'removeRules':
      return `tirar a regra ${regras(s)}`;
    case 'addDirectories':
      return `liberar ${pastas(s)}`;
    case 'removeDirectories':
      return `tirar ${pastas(s)}`;
    case 'setMode':
      return MODOS[s.mode] ?? (typeof s.mode === 'string' && s.mode ? `mudar para o modo ${s.mode}` : 'mudar o modo');
  }
  return 'mudar uma permissão';
}

// The suggestions the "Sempre" line names, one each: their count goes back with the click, so the
// core grants them only when that is the whole list it sent.
export function contarSempre(sugestoes) {
  return Array.isArray(sugestoes) ? sugestoes.filter((s) => s !== null && typeof s === 'object' && !Array.isArray(s)).length : 0;
}

// "Sempre: liberar a pasta /home/ana e aceitar edições nesta sessão"; empty without suggestions.
// Suggestions for the same place share it, in the order they came.
export function descreverSempre(sugestoes) {
  if (!Array.isArray(sugestoes)) return '';
  const grupos = new Map();
  for (const s of sugestoes) {
    if (s === null || typeof s !== 'object' || Array.isArray(s)) continue;
    const onde = ONDE[s.destination] ?? '';
    if (!grupos.has(onde)) grupos.set(onde, []);
    grupos.get(onde).push(oQueFaz(s));
  }
  const frases = [...grupos].map(([onde, acoes]) => (onde ? `${juntar(acoes)} ${onde}` : juntar(acoes)));
  return frases.length ? `Sempre: ${frases.join('; ')}` : '';
}
