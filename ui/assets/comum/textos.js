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

// Trailing separators cut by hand, down to one character: /[/\\]+$/ retries from every
// separator of a long run, and a hook's folder may be thousands of them.
function semSeparadoresNoFim(texto) {
  let fim = texto.length;
  while (fim > 1 && (texto[fim - 1] === '/' || texto[fim - 1] === '\\')) fim--;
  return texto.slice(0, fim);
}

export function nomeDaPasta(caminho) {
  const texto = String(caminho ?? '');
  const pedacos = semSeparadoresNoFim(texto).split(/[/\\]/);
  return pedacos[pedacos.length - 1] || texto || 'Claude Code';
}

function primeiroCampo(entrada, campos) {
  for (const c of campos) {
    const v = lerCampo(entrada, c);
    if (v) return v;
  }
  return '';
}

// --- what a tool call does, as the card shows it -----------------------------------------------
// The card shows what a click approves, whole: an edit as the lines it removes and adds, a new
// file as its content, a command with every flag that changes how it runs, any other input field
// by field. Nothing is cut here; the card says when the text it got was cut on the way.
//
// `linhas`, when present, are the detail box's lines: {tipo, texto} with `tipo` '-' (removed),
// '+' (added), '' (plain), '@' (a heading between the edits of one request) or 'j' (a line of
// pretty-printed JSON, whose indentation `recuo` is layout and not a hidden character).

// An input field that must be a text for the card to show what is approved.
function texto(entrada, campo) {
  if (entrada === null || typeof entrada !== 'object' || Array.isArray(entrada)) return null;
  return typeof entrada[campo] === 'string' ? entrada[campo] : null;
}

function emLinhas(t, tipo) {
  return t === '' ? [] : t.split('\n').map((l) => ({ tipo, texto: l }));
}

// JSON pretty-printed, one entry per line; its own indentation kept apart from the text.
export function jsonEmLinhas(valor) {
  let t;
  try {
    t = JSON.stringify(valor, null, 2) ?? 'null';
  } catch {
    t = '';
  }
  return t.split('\n').map((l) => {
    const recuo = l.length - l.trimStart().length;
    return { tipo: 'j', recuo, texto: l.slice(recuo) };
  });
}

// The detail as text: the lines with their marks, for lengths and for the tests.
function textoDasLinhas(linhas) {
  return linhas.map((l) => (l.tipo === 'j' ? ' '.repeat(l.recuo) : l.tipo === '@' ? '' : l.tipo) + l.texto).join('\n');
}

function troca(antes, depois) {
  return [...emLinhas(antes, '-'), ...emLinhas(depois, '+')];
}

const TODAS = 'todas as ocorrências no arquivo';

function descreverEdicao(entrada, p, d) {
  const antes = texto(entrada, 'old_string');
  const depois = texto(entrada, 'new_string');
  if (antes === null || depois === null) return { bloqueio: 'a edição não veio como texto' };
  const linhas = troca(antes, depois);
  return { linhas, nota: entrada.replace_all === true ? `Troca ${TODAS}.` : d };
}

function descreverEdicoes(entrada, d) {
  const edicoes = entrada?.edits;
  if (!Array.isArray(edicoes)) return { bloqueio: 'as edições não vieram como uma lista' };
  const linhas = [];
  for (let i = 0; i < edicoes.length; i++) {
    const e = edicoes[i];
    const antes = texto(e, 'old_string');
    const depois = texto(e, 'new_string');
    if (antes === null || depois === null) return { bloqueio: `a edição ${i + 1} não veio como texto` };
    const todas = e.replace_all === true ? ` · ${TODAS}` : '';
    linhas.push({ tipo: '@', texto: `Edição ${i + 1} de ${edicoes.length}${todas}` }, ...troca(antes, depois));
  }
  return { linhas, nota: d };
}

const CELULA = { code: 'de código', markdown: 'de texto' };

function descreverCelula(entrada, d) {
  const modo = entrada?.edit_mode ?? 'replace';
  const id = texto(entrada, 'cell_id');
  const qual = id ? `a célula ${id}` : 'a primeira célula';
  const tipo = CELULA[entrada?.cell_type] ? ` ${CELULA[entrada.cell_type]}` : '';
  if (modo === 'delete') return { linhas: [], nota: `Apaga ${qual}.` };
  const fonte = texto(entrada, 'new_source');
  if (fonte === null) return { bloqueio: 'o conteúdo da célula não veio como texto' };
  if (modo === 'insert') return { linhas: emLinhas(fonte, '+'), nota: `Insere uma célula nova${tipo} ${id ? `depois da célula ${id}` : 'no início'}.` };
  if (modo !== 'replace') return { bloqueio: 'o modo da edição não é conhecido' };
  return { linhas: emLinhas(fonte, '+'), nota: `Substitui o conteúdo ${id ? `da célula ${id}` : 'da primeira célula'}${tipo ? `, agora${tipo}` : ''}.${d ? ` ${d}` : ''}` };
}

// Claude Code gives the timeout in milliseconds.
function tempoLimite(ms) {
  const s = ms / 1000;
  if (s >= 60 && Number.isInteger(s / 60)) return `${s / 60} min`;
  return `${String(Math.round(s * 10) / 10).replace('.', ',')} s`;
}

function descreverComando(entrada) {
  const comando = texto(entrada, 'command');
  if (comando === null) return { bloqueio: 'o comando não veio como texto' };
  const r = { detalhe: comando, bandeiras: [] };
  const sem = entrada.dangerouslyDisableSandbox;
  if (sem !== undefined && sem !== false) r.aviso = 'Roda sem o isolamento do Claude Code.';
  if (entrada.run_in_background === true) r.bandeiras.push('em segundo plano');
  if (typeof entrada.timeout === 'number' && entrada.timeout > 0) r.bandeiras.push(`tempo limite ${tempoLimite(entrada.timeout)}`);
  return r;
}

// `extra.existe`: whether the file a Write names exists (the core looked), or null when unknown.
export function descreverFerramenta(nome, entrada, extra = {}) {
  nome = String(nome ?? '');
  const d = lerCampo(entrada, 'description');
  const p = primeiroCampo(entrada, ['file_path', 'notebook_path', 'path']);
  const r = (titulo, detalhe, nota) => ({ titulo, detalhe, nota });
  // A card whose detail is its own lines; one that cannot show its input says why instead.
  const comLinhas = (titulo, parte) => {
    if (parte.bloqueio) {
      const linhas = jsonEmLinhas(entrada);
      return { titulo, detalhe: textoDasLinhas(linhas), nota: '', caminho: p, linhas, bloqueio: parte.bloqueio };
    }
    return { titulo, detalhe: textoDasLinhas(parte.linhas), nota: parte.nota ?? '', caminho: p, linhas: parte.linhas };
  };
  switch (nome) {
    case 'Bash':
    case 'PowerShell': {
      const c = descreverComando(entrada);
      if (c.bloqueio) return { ...comLinhas('Rodar um comando', c), caminho: '' };
      const res = r('Rodar um comando', c.detalhe, d);
      if (c.aviso) res.aviso = c.aviso;
      if (c.bandeiras.length) res.bandeiras = c.bandeiras;
      return res;
    }
    case 'Edit':
      return comLinhas(`Editar ${nomeDoArquivo(p)}`, descreverEdicao(entrada, p, d));
    case 'MultiEdit':
      return comLinhas(`Editar ${nomeDoArquivo(p)}`, descreverEdicoes(entrada, d));
    case 'NotebookEdit':
      return comLinhas(`Editar ${nomeDoArquivo(p)}`, descreverCelula(entrada, d));
    case 'Write': {
      const verbo = extra.existe === true ? 'Substituir' : extra.existe === false ? 'Criar' : 'Escrever';
      const conteudo = texto(entrada, 'content');
      const parte = conteudo === null ? { bloqueio: 'o conteúdo não veio como texto' } : { linhas: emLinhas(conteudo, ''), nota: d };
      return comLinhas(`${verbo} ${nomeDoArquivo(p)}`, parte);
    }
    case 'Read':
      return r(`Ler ${nomeDoArquivo(p)}`, p, d);
    // What these send besides their main field (the prompt a page is read with, the domains a
    // search keeps to or leaves out, an agent's whole prompt, model and isolation) changes what a
    // click approves: every field is shown, as for any other tool.
    case 'WebFetch':
      return todosOsCampos('Abrir uma página', entrada);
    case 'WebSearch':
      return todosOsCampos('Pesquisar na web', entrada);
    case 'Glob':
    case 'Grep':
      return r('Procurar nos arquivos', lerCampo(entrada, 'pattern'), p);
    case 'Task':
    case 'Agent':
      return todosOsCampos('Chamar um agente', entrada);
    case 'ExitPlanMode':
      return r('Sair do modo de plano', resumir(lerCampo(entrada, 'plan'), 600), 'O plano está pronto. Começar a executar?');
  }
  const mcp = lerMcp(nome);
  if (mcp) return todosOsCampos(`Usar o ${mcp.servidor}`, entrada, mcp.ferramenta);
  return { ...todosOsCampos(nome ? `Usar ${nome}` : 'Usar uma ferramenta', entrada), nota: d };
}

// The whole input as indented JSON, under a heading line when one is given.
function todosOsCampos(titulo, entrada, cabecalho) {
  const linhas = jsonEmLinhas(entrada);
  if (cabecalho) linhas.unshift({ tipo: '@', texto: cabecalho });
  return { titulo, detalhe: textoDasLinhas(linhas), nota: '', linhas };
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
// Claude Code's permission suggestions are all applied by "Sempre"; one line names each of them
// before the click, in plain words, with where it lands. Anything unexpected is named vaguely
// rather than left out.

const ONDE = {
  session: 'nesta sessão',
  cliArg: 'nesta sessão',
  localSettings: 'neste projeto',
  projectSettings: 'neste projeto, para todos',
  userSettings: 'em todos os projetos',
};

const MODOS = {
  // The CLI's own option reads "auto-approve file edits and common file commands": after it a
  // Bash `rm` of a project file ran with no prompt.
  acceptEdits: 'aprovar sem perguntar edições de arquivos e comandos comuns de arquivos (como rm)',
  bypassPermissions: 'parar de pedir permissão para tudo',
  plan: 'entrar no modo de plano',
  default: 'voltar a pedir permissão',
};

const COMPORTAMENTO = { allow: 'permitir', deny: 'bloquear', ask: 'perguntar sempre antes de' };

function juntar(partes) {
  if (partes.length < 2) return partes.join('');
  return `${partes.slice(0, -1).join(', ')} e ${partes[partes.length - 1]}`;
}

// A rule without content covers every use of the tool, which the line must say.
function textoDaRegra(r) {
  if (r === null || typeof r !== 'object') return '';
  const ferramenta = typeof r.toolName === 'string' ? r.toolName : '';
  const conteudo = typeof r.ruleContent === 'string' ? r.ruleContent : '';
  if (!ferramenta) return conteudo ? `uma regra (${conteudo})` : '';
  return conteudo ? `${ferramenta}(${conteudo})` : `qualquer uso de ${ferramenta}`;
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

function onde(s) {
  if (ONDE[s.destination]) return ONDE[s.destination];
  return typeof s.destination === 'string' && s.destination ? `em "${s.destination}"` : 'num lugar não informado';
}

// The suggestions the line names, one each: their count goes back with the click, so the core
// grants them only when that is the whole list it sent.
function sugestoesNomeaveis(sugestoes) {
  return Array.isArray(sugestoes) ? sugestoes.filter((s) => s !== null && typeof s === 'object' && !Array.isArray(s)) : [];
}
export function contarSempre(sugestoes) {
  return sugestoesNomeaveis(sugestoes).length;
}

// What "Sempre" grants, one line per suggestion in the order they came, each with where it lands:
// ["liberar a pasta /home/ana nesta sessão", "permitir Bash(ls) neste projeto"]; none without
// suggestions.
export function linhasDoSempre(sugestoes) {
  return sugestoesNomeaveis(sugestoes).map((s) => `${oQueFaz(s)} ${onde(s)}`);
}

// The folder a card names: the whole path with the home folder as "~", shortened from the left
// when long, so two projects with the same last name still read apart.
export function pastaDoCartao(caminho, casa, maximo = 48) {
  let t = semSeparadoresNoFim(String(caminho ?? ''));
  if (!t) return 'Claude Code';
  const c = typeof casa === 'string' ? semSeparadoresNoFim(casa) : '';
  if (c.length > 1 && (t === c || t.startsWith(`${c}/`) || t.startsWith(`${c}\\`))) t = `~${t.slice(c.length)}`;
  const letras = [...t];
  if (letras.length <= maximo) return t;
  return `…${letras.slice(letras.length - (maximo - 1)).join('')}`;
}
