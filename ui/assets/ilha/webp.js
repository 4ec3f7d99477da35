// Images dropped on the island become WebP files next to them: the core reads the file and
// writes the result, and in between the picture is decoded, scaled and encoded (by the web view,
// or by the desktop layer when its canvas cannot make WebP), one file at a time; the page
// tells the outcome in notices.
import { invocar, invocarBruto } from '../comum/transporte.js';
import { codificarImagemWebp, codificarWebp } from '../comum/webp.js';
import { formatarTamanho, plural } from '../comum/formatos.js';
import { nomeDoArquivo } from '../comum/textos.js';
import { iconeAlerta, iconeFeito, iconeImagem } from '../comum/icones-svg.js';
import { convertivel } from './arrasto.js';
import { OK } from './avisos.js';
import { registrar } from './pagina.js';
import { fecharAviso, mostrarAviso } from './render.js';

// The longest side a WebP picture may have.
const LADO_MAXIMO = 16383;
const QUALIDADE = 0.85;

export function tamanhoAlvo(largura, altura) {
  const r = Math.min(1, LADO_MAXIMO / Math.max(largura, altura));
  return [Math.max(1, Math.round(largura * r)), Math.max(1, Math.round(altura * r))];
}

export async function converterImagem(caminho) {
  const bytes = await invocar('ler_imagem', { caminho });
  const blob = (await codificarImagemWebp(bytes, LADO_MAXIMO, QUALIDADE)) ?? (await desenharWebp(bytes));
  if (blob.type !== 'image/webp') throw new Error('o sistema não gerou WebP');
  const webp = new Uint8Array(await blob.arrayBuffer());
  return invocarBruto('salvar_webp', webp, { origem: encodeURIComponent(caminho) });
}

// Decoded and scaled by the web view, then encoded by whichever encoder there is.
async function desenharWebp(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]));
  const [largura, altura] = tamanhoAlvo(bitmap.width, bitmap.height);
  const canvas = new OffscreenCanvas(largura, altura);
  const contexto = canvas.getContext('2d');
  if (!contexto) {
    bitmap.close();
    throw new Error('sem canvas');
  }
  contexto.drawImage(bitmap, 0, 0, largura, altura);
  bitmap.close();
  return codificarWebp(canvas, contexto, QUALIDADE);
}

function nota(feitos, falhas) {
  if (!feitos.length) return falhas[0] ?? '';
  const antes = feitos.reduce((t, f) => t + (Number(f.antes) || 0), 0);
  const depois = feitos.reduce((t, f) => t + (Number(f.depois) || 0), 0);
  const economia = antes > 0 ? Math.round(100 * (1 - depois / antes)) : 0;
  let texto = `${formatarTamanho(antes)} → ${formatarTamanho(depois)}`;
  if (economia > 0) texto += ` · ${economia}% menor`;
  if (falhas.length) texto += ` · ${falhas.length} não deu`;
  return texto;
}

function titulo(n) {
  if (n === 0) return 'Não deu para converter';
  return n === 1 ? 'Virou WebP' : `${n} imagens viraram WebP`;
}

// `ilegiveis`: names of dropped images that are not valid UTF-8, which the core does not hand
// over as paths (the page could only name a different file); each is one failure in the notice.
export async function converterArquivos(caminhos, ilegiveis = []) {
  const lista = (Array.isArray(caminhos) ? caminhos : []).filter(convertivel);
  const semNome = (Array.isArray(ilegiveis) ? ilegiveis : []).filter(convertivel);
  if (!lista.length && !semNome.length) return;
  if (lista.length) {
    mostrarAviso({
      id: 'convertendo',
      icone: iconeImagem,
      titulo: `Convertendo ${plural(lista.length, 'imagem', 'imagens')}…`,
      nota: '',
    });
  }
  const feitos = [];
  const falhas = semNome.map((nome) => `o nome de ${nomeDoArquivo(nome)} não é UTF-8 válido; não foi convertido`);
  for (const caminho of lista) {
    try {
      feitos.push(await converterImagem(caminho));
    } catch (e) {
      const texto = String(e);
      falhas.push(texto);
      registrar(`converter ${caminho}: ${texto}`);
    }
  }
  fecharAviso('convertendo');
  const deu = feitos.length > 0;
  mostrarAviso({
    id: 'convertido',
    icone: deu ? iconeFeito() : iconeAlerta,
    viva: deu,
    titulo: titulo(feitos.length),
    nota: nota(feitos, falhas),
    botoes: deu ? [OK, { acao: 'abrir-pasta', rotulo: 'Mostrar', acento: true, dado: feitos.at(-1).caminho }] : [OK],
    dura: 20000,
  });
}
