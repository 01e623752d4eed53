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

/** What `source` shows, drawn on `canvas` at the canvas's size, as a PNG; a black canvas without a source. */
async function drawnPng(canvas: OffscreenCanvas, source: CanvasImageSource | null): Promise<Blob> {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  if (source) ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  else ctx.fillRect(0, 0, canvas.width, canvas.height);
  return canvas.convertToBlob({ type: 'image/png' });
}

/** How the frames' PNGs are made: not known before the first frame, then by showing or by drawing. */
const Way = { unknown: 'unknown', show: 'show', draw: 'draw' } as const;
type Way = (typeof Way)[keyof typeof Way];

/**
 * A canvas that shows the bitmap as it is encodes it without drawing it again, several times
 * faster for a large frame; it takes the bitmap over. Some engines cannot encode such a canvas.
 */
async function shownPng(make: MakeCanvas, bitmap: ImageBitmap): Promise<Blob> {
  const canvas = make(bitmap.width, bitmap.height);
  const shown = canvas.getContext('bitmaprenderer') as ImageBitmapRenderingContext | null;
  if (!shown) throw new Error('no bitmap renderer');
  shown.transferFromImageBitmap(bitmap);
  return canvas.convertToBlob({ type: 'image/png' });
}

/**
 * The message handler; `post` sends a reply. A failure is answered as {id, error}. The first
 * frame finds out whether this engine encodes a shown frame (with a copy to draw should it not);
 * later frames go the way found.
 */
export function createFrameEncodeHandler(
  post: (reply: EncodeReply) => void,
  make: MakeCanvas = offscreen,
  copyOf: (b: ImageBitmap) => Promise<ImageBitmap> = (b) => createImageBitmap(b),
) {
  let way: Way = Way.unknown;
  const framePng = async (bitmap: ImageBitmap): Promise<Blob> => {
    switch (way) {
      case Way.show:
        return shownPng(make, bitmap);
      case Way.draw:
        return drawnPng(make(bitmap.width, bitmap.height), bitmap);
      case Way.unknown: {
        const copy = await copyOf(bitmap);
        try {
          const png = await shownPng(make, bitmap);
          way = Way.show;
          return png;
        } catch {
          way = Way.draw;
          return await drawnPng(make(copy.width, copy.height), copy);
        } finally {
          copy.close();
        }
      }
    }
  };
  return async (msg: unknown): Promise<void> => {
    const m = msg as EncodeRequest;
    if ('warm' in m) {
      try {
        await drawnPng(make(2, 2), null);
        post({ id: m.id, warm: true });
      } catch (e) {
        post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
      }
      return;
    }
    const { bitmap } = m;
    try {
      // The thumbnail first: the full picture may take the bitmap over.
      const thumb = m.thumb ? await drawnPng(make(m.thumb.width, m.thumb.height), bitmap) : null;
      post({ id: m.id, png: await framePng(bitmap), thumb });
    } catch (e) {
      post({ id: m.id, error: e instanceof Error ? e.message : String(e) });
    } finally {
      bitmap.close();
    }
  };
}
