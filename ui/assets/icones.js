// Shared page module, loaded by both pages. It holds nothing itself: the parts live in comum/,
// and this file keeps one import path for all of them.
//   comum/transporte.js  commands, events, window drags (the contract with the core)
//   comum/textos.js      texts for Claude Code's tool calls, file and folder names
//   comum/formatos.js    times, sizes, plurals, escaping, the media position
//   comum/embaralhar.js  shuffle effect of button labels
//   comum/icones-svg.js  the icon set
//   comum/webp.js        encoding a canvas to WebP
//   comum/letras.js      synced lyrics: lookup, LRC reader, word times, display
//   comum/musica.js      the player's markup (cover, track, controls, progress)
//   comum/conversa.js    one conversation's line in the lists of both pages
//   comum/botao.js       a page button's markup
//   comum/cartao.js      the permission card, its guard time and its "+N linhas" marker
//   comum/escolhas.js    cards answered with a pick: questions (pergunta.js), plans (plano.js)
export * from './comum/transporte.js';
export * from './comum/textos.js';
export * from './comum/formatos.js';
export * from './comum/embaralhar.js';
export * from './comum/icones-svg.js';
export * from './comum/webp.js';
export * from './comum/letras.js';
export * from './comum/musica.js';
export * from './comum/conversa.js';
export * from './comum/botao.js';
export * from './comum/cartao.js';
export * from './comum/escolhas.js';
export * from './comum/pergunta.js';
export * from './comum/plano.js';
