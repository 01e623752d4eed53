// The image re-encoding worker's message handling, shared by the worker and its in-page
// stand-in: one image at a time is decoded (scaled to its longest-edge limit while decoding),
// flattened onto white and encoded as JPEG or PNG.
import { reencodeTargetSize } from '../index/reencodeSize';

export interface ReencodeRequest {
  id: number;
  bytes: Uint8Array;
  srcMime: string;
  format: string;
  quality: number;
  maxWidth: number;
  width: number;
  height: number;
}

export type ReencodeReply =
  | { id: number; bytes: Uint8Array; width: number; height: number; mime: string }
  | { id: number; error: string };

/** Re-encodes one image off the main thread (off-screen canvas and bitmap decoding). */
export async function reencodeOffscreen(req: ReencodeRequest): Promise<{ bytes: Uint8Array; width: number; height: number; mime: string }> {
  const blob = new Blob([req.bytes as BlobPart], { type: req.srcMime });
  let bitmap: ImageBitmap;
  let target: { width: number; height: number };
  if (req.width > 0 && req.height > 0) {
    target = reencodeTargetSize(req.width, req.height, req.maxWidth);
    bitmap = await createImageBitmap(blob, { resizeWidth: target.width, resizeHeight: target.height, resizeQuality: 'high' });
  } else {
    bitmap = await createImageBitmap(blob);
    target = { width: bitmap.width, height: bitmap.height };
  }
  const canvas = new OffscreenCanvas(target.width, target.height);
  const ctx = canvas.getContext('2d');
  if (!ctx) {
    bitmap.close();
    throw new Error('无 canvas 支持');
  }
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, target.width, target.height);
  ctx.drawImage(bitmap, 0, 0, target.width, target.height);
  bitmap.close();
  const mime = req.format === 'jpeg' ? 'image/jpeg' : 'image/png';
  const out = await canvas.convertToBlob(mime === 'image/jpeg' ? { type: mime, quality: req.quality / 100 } : { type: mime });
  return { bytes: new Uint8Array(await out.arrayBuffer()), ...target, mime };
}

export function createReencodeHandler(
  post: (msg: ReencodeReply, transfer?: Transferable[]) => void,
  reencode: (req: ReencodeRequest) => Promise<{ bytes: Uint8Array; width: number; height: number; mime: string }> = reencodeOffscreen,
): (msg: unknown) => void {
  let queue = Promise.resolve();
  return (msg) => {
    const req = msg as ReencodeRequest;
    queue = queue.then(async () => {
      try {
        const r = await reencode(req);
        post({ id: req.id, ...r }, [r.bytes.buffer as ArrayBuffer]);
      } catch (e) {
        post({ id: req.id, error: e instanceof Error ? e.message : String(e) });
      }
    });
  };
}
