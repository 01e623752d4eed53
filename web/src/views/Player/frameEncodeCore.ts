// The work of the frame-encoding worker: a captured frame (an ImageBitmap) becomes the shot's PNG
// and its thumbnail's PNG, encoded on the worker's thread so that the page stays responsive and
// no encoding waits for the page to be idle.

/** A frame to encode, with the thumbnail's size; or a warm-up that loads the encoder. */
export type EncodeRequest =
  | { id: number; bitmap: ImageBitmap; thumb: { width: number; height: number } | null }
  | { id: number; warm: true };

export type EncodeReply = { id: number; png: Blob; thumb: Blob | null } | { id: number; warm: true } | { id: number; error: string };

/** An off-screen canvas as the worker makes it; replaceable for tests. */
export type MakeCanvas = (width: number, height: number) => OffscreenCanvas;

const offscreen: MakeCanvas = (width, height) => new OffscreenCanvas(width, height);

async function drawnPng(make: MakeCanvas, source: CanvasImageSource | null, width: number, height: number): Promise<Blob> {
  const canvas = make(width, height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  if (source) ctx.drawImage(source, 0, 0, width, height);
  else ctx.fillRect(0, 0, width, height);
  return canvas.convertToBlob({ type: 'image/png' });
}

/** The message handler; `post` sends a reply. A failure is answered as {id, error}. */
export function createFrameEncodeHandler(post: (reply: EncodeReply) => void, make: MakeCanvas = offscreen) {
  return async (msg: unknown): Promise<void> => {
    const m = msg as EncodeRequest;
    if ('warm' in m) {
      try {
        await drawnPng(make, null, 2, 2);
        post({ id: m.id, warm: true });
      } catch (e) {
        post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
      }
      return;
    }
    const { bitmap } = m;
    try {
      const [png, thumb] = await Promise.all([
        drawnPng(make, bitmap, bitmap.width, bitmap.height),
        m.thumb ? drawnPng(make, bitmap, m.thumb.width, m.thumb.height) : Promise.resolve(null),
      ]);
      post({ id: m.id, png, thumb });
    } catch (e) {
      post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
    } finally {
      bitmap.close();
    }
  };
}
