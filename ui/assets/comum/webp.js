// The encoding step of the WebP conversion. Some web views (WebKitGTK) answer a request for WebP
// with PNG; the desktop layer then encodes the canvas's pixels itself. Whether the canvas can is
// asked once, on a one-pixel canvas, so a large picture is never encoded to PNG for nothing.
import { codificarWebpNativo } from './transporte.js';

let canvasFazWebp;

async function canvasSabeWebp() {
  if (canvasFazWebp === undefined) {
    const teste = new OffscreenCanvas(1, 1);
    teste.getContext('2d');
    canvasFazWebp = (await teste.convertToBlob({ type: 'image/webp' })).type === 'image/webp';
  }
  return canvasFazWebp;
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
