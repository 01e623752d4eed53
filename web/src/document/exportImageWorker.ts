// A worker that prepares the pictures of a document DOCX off the page's thread: a shot's file
// bytes in, its picture scaled, annotated and encoded out (buffer transferred).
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

scope.onmessage = (e) => {
  const { seq, bytes, maxWidth, items, type, quality } = e.data;
  if (!canDraw) {
    scope.postMessage({ seq, error: 'no 2D canvas in a worker' });
    return;
  }
  void (async () => {
    const image = await prepareExportImage(bytes, maxWidth, items, type, quality);
    scope.postMessage({ seq, image }, image ? [image.bytes.buffer] : []);
  })();
};
