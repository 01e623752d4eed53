// The message handling of the image-grid PDF worker, shared by the worker and its in-page
// stand-in: one request {id, images, opts} is answered by {id, bytes} or {id, error}.
import { buildGridPdf } from './pdfGrid';
import type { GridExportOptions, GridImage } from './gridTypes';

export type PdfWorkerReply = { id: unknown; bytes: Uint8Array } | { id: unknown; error: string };

export function createPdfWorkerHandler(post: (msg: PdfWorkerReply, transfer?: Transferable[]) => void): (msg: unknown) => void {
  return (msg) => {
    const m = msg as { id?: unknown; images?: GridImage[]; opts?: GridExportOptions };
    void (async () => {
      try {
        if (!m.opts) throw new Error('missing export options');
        const bytes = await buildGridPdf(m.images ?? [], m.opts);
        post({ id: m.id, bytes }, [bytes.buffer as ArrayBuffer]);
      } catch (e) {
        post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
      }
    })();
  };
}
