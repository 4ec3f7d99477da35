// The encoding step of the WebP conversion. Some web views (WebKitGTK) answer a request for WebP
// with PNG; the desktop layer then encodes the canvas's pixels itself.
import { codificarWebpNativo } from './transporte.js';

// A blob of type image/webp, or whatever the web view gave when no one could make WebP.
export async function codificarWebp(canvas, contexto, qualidade) {
  const blob = await canvas.convertToBlob({ type: 'image/webp', quality: qualidade });
  if (blob.type === 'image/webp') return blob;
  const { data } = contexto.getImageData(0, 0, canvas.width, canvas.height);
  let bytes = null;
  try {
    bytes = await codificarWebpNativo(data, canvas.width, canvas.height, qualidade);
  } catch {
    bytes = null;
  }
  return bytes?.length ? new Blob([bytes], { type: 'image/webp' }) : blob;
}
