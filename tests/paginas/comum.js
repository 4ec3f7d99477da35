// The pages' shared modules (ui/assets/comum/) under one import path, for the tests that reach
// across them; the pages import each module directly.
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
export * from '../../ui/assets/comum/transporte.js';
export * from '../../ui/assets/comum/textos.js';
export * from '../../ui/assets/comum/formatos.js';
export * from '../../ui/assets/comum/embaralhar.js';
export * from '../../ui/assets/comum/icones-svg.js';
export * from '../../ui/assets/comum/webp.js';
export * from '../../ui/assets/comum/letras.js';
export * from '../../ui/assets/comum/musica.js';
export * from '../../ui/assets/comum/conversa.js';
export * from '../../ui/assets/comum/botao.js';
export * from '../../ui/assets/comum/cartao.js';
export * from '../../ui/assets/comum/escolhas.js';
export * from '../../ui/assets/comum/pergunta.js';
export * from '../../ui/assets/comum/plano.js';
