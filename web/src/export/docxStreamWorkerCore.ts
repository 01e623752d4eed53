// The message handling of the image-grid DOCX worker, shared by the worker and its in-page
// stand-in: a request {images, opts} streams the package back as "chunk" replies, ending in
// "done", "cancelled" or "error"; {type: "abort"} stops the running request between pieces.
import { streamGridDocx } from './docxGrid';
import type { GridExportOptions, GridImage } from './gridTypes';

export type DocxWorkerReply =
  | { type: 'chunk'; data: Uint8Array }
  | { type: 'done' }
  | { type: 'cancelled' }
  | { type: 'error'; error: string };

type Post = (msg: DocxWorkerReply, transfer?: Transferable[]) => void;

export function createDocxWorkerHandler(post: Post): (msg: unknown) => void {
  let aborted = false;
  return (msg) => {
    const m = msg as { type?: string; images?: GridImage[]; opts?: GridExportOptions };
    if (m?.type === 'abort') {
      aborted = true;
      return;
    }
    aborted = false;
    void (async () => {
      try {
        if (!m.opts) throw new Error('missing export options');
        const outcome = await streamGridDocx(m.images ?? [], m.opts, {
          chunk: (data) => post({ type: 'chunk', data }, [data.buffer]),
          aborted: () => aborted,
        });
        post({ type: outcome });
      } catch (e) {
        post({ type: 'error', error: e instanceof Error ? e.message : String(e) });
      }
    })();
  };
}
