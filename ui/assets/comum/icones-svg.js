// The icon set: inline SVG texts in one stroke style; size and colour come from the CSS around them.

const svg = (miolo, classe = '') =>
  `<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class="${classe}">${miolo}</svg>`;
const cheio = 'fill="currentColor" stroke="none"';

export const iconeFeito = (classe = '') => svg('<path d="M5 12.5l4.5 4.5L19 7.5"/>', classe);
export const iconeSeta = svg('<path d="M7 17L17 7"/><path d="M8 7h9v9"/>', 'seta');
export const iconeTocar = svg(`<path ${cheio} d="M7 4.8v14.4a1 1 0 0 0 1.5.86l11.5-7.2a1 1 0 0 0 0-1.72L8.5 3.94A1 1 0 0 0 7 4.8z"/>`);
export const iconePausar = svg(`<rect ${cheio} x="6" y="4" width="4" height="16" rx="1.6"/><rect ${cheio} x="14" y="4" width="4" height="16" rx="1.6"/>`);
export const iconeProxima = svg(`<path ${cheio} d="M5 5.5v13a1 1 0 0 0 1.55.83l9.2-6.5a1 1 0 0 0 0-1.66l-9.2-6.5A1 1 0 0 0 5 5.5z"/><path d="M19 5v14"/>`);
export const iconeAnterior = svg(`<path d="M5 5v14"/><path ${cheio} d="M19 5.5v13a1 1 0 0 1-1.55.83l-9.2-6.5a1 1 0 0 1 0-1.66l9.2-6.5A1 1 0 0 1 19 5.5z"/>`);
export const iconeAgua = svg('<path d="M12 2.7c3.6 4 6 7.3 6 10.5a6 6 0 0 1-12 0c0-3.2 2.4-6.5 6-10.5z"/>');
export const iconeFoco = svg('<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4"/>');
export const iconeImagem = svg('<rect x="3" y="4" width="18" height="16" rx="2.5"/><circle cx="9" cy="9.5" r="1.6"/><path d="M21 16l-5.5-5.5L5 20"/>');
export const iconeTerminal = svg('<path d="M5 7l5 5-5 5"/><path d="M12 18h7"/>');
export const iconeAlerta = svg('<path d="M10.3 3.9L2.4 17.6A2 2 0 0 0 4.1 20.6h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4"/><path d="M12 17h.01"/>');
export const iconeWidget = svg('<path d="M14 4h6v6"/><path d="M20 4l-7 7"/><path d="M10 20H4v-6"/><path d="M4 20l7-7"/>');
export const iconeFixar = svg('<path d="M9 4h6"/><path d="M10 4v5.5L7 13h10l-3-3.5V4"/><path d="M12 13v7"/>');
export const iconeFechar = svg('<path d="M6 6l12 12"/><path d="M18 6L6 18"/>');
