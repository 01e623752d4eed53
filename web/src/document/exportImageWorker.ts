// A worker that prepares the pictures of a document DOCX off the page's thread: a shot's file
// (its bytes, or where to fetch them) in, its picture scaled, annotated and encoded out (buffer transferred).
import { prepareExportImage, type ExportImageReply, type ExportImageRequest } from './exportImage';

const scope = self as unknown as { onmessage: ((e: MessageEvent<ExportImageRequest>) => void) | null; postMessage(msg: ExportImageReply, transfer?: Transferable[]): void };

// A worker without a 2D canvas answers with an error, so that its pictures are prepared on the
// page's thread; a picture that cannot be decoded is answered with null, as it would be there.
const canDraw = (() => {
  try {
    return typeof OffscreenCanvas !== 'undefined' && new OffscreenCanvas(1, 1).getContext('2d') !== null;
  } catch {
    return false;
  }
})();

/**
 * A picture's file; null where the server has none (the picture fails, as a failed read does).
 * A fetch that fails outright throws: the picture is then read and prepared on the page's thread.
 */
async function fetchBlob(url: string): Promise<Blob | null> {
  const res = await fetch(url, { mode: 'cors', credentials: 'omit' });
  return res.ok ? await res.blob() : null;
}

scope.onmessage = (e) => {
  const { seq, source, maxWidth, items, type, quality, lang } = e.data;
  if (!canDraw) {
    scope.postMessage({ seq, error: 'no 2D canvas in a worker' });
    return;
  }
  void (async () => {
    let bytes: Uint8Array | Blob | null;
    try {
      bytes = typeof source === 'string' ? await fetchBlob(source) : source;
    } catch (err) {
      scope.postMessage({ seq, error: err instanceof Error ? err.message : String(err) });
      return;
    }
    const image = bytes ? await prepareExportImage(bytes, maxWidth, items, type, quality, lang) : null;
    scope.postMessage({ seq, image }, image ? [image.bytes.buffer] : []);
  })();
};
