// The encoding step of the WebP conversion. Some web views (WebKitGTK) answer a request for WebP
// with PNG; the desktop layer then does the work: from the image file itself when it can read the
// format (a photo's pixels are ten times its file and slow to hand over), else from the canvas's
// pixels. Whether the canvas can is asked once, on a one-pixel canvas, so a large picture is never
// encoded to PNG for nothing.
import { codificarImagemWebpNativo, codificarWebpNativo } from './transporte.js';

let canvasFazWebp;

async function canvasSabeWebp() {
  if (canvasFazWebp === undefined) {
    // A canvas that cannot even encode one pixel cannot make WebP either.
    try {
      const teste = new OffscreenCanvas(1, 1);
      teste.getContext('2d');
      canvasFazWebp = (await teste.convertToBlob({ type: 'image/webp' })).type === 'image/webp';
    } catch {
      canvasFazWebp = false;
    }
  }
  return canvasFazWebp;
}

// The image file's bytes as a WebP blob made by the desktop layer in one step, when the canvas
// cannot make WebP; null when the page should decode and draw the picture itself.
export async function codificarImagemWebp(imagem, ladoMaximo, qualidade) {
  if (await canvasSabeWebp()) return null;
  try {
    const bytes = await codificarImagemWebpNativo(imagem, ladoMaximo, qualidade);
    return bytes?.length ? new Blob([bytes], { type: 'image/webp' }) : null;
  } catch {
    return null;
  }
}

// A blob of type image/webp, or an empty blob without a type when nothing here can make WebP.
export async function codificarWebp(canvas, contexto, qualidade) {
  if (await canvasSabeWebp()) {
    const blob = await canvas.convertToBlob({ type: 'image/webp', quality: qualidade });
    if (blob.type === 'image/webp') return blob;
  }
  const { data } = contexto.getImageData(0, 0, canvas.width, canvas.height);
  let bytes = null;
  try {
    bytes = await codificarWebpNativo(data, canvas.width, canvas.height, qualidade);
  } catch {
    bytes = null;
  }
  return bytes?.length ? new Blob([bytes], { type: 'image/webp' }) : new Blob();
}
