// Shot images made ready for an exported document: scaled to the width they print at, with
// their annotations burnt in, encoded as JPEG or PNG.
import type { AnnotationItem } from './annotationItem';
import { paperSize, type DocumentModel } from './model';
import { drawAnnotations, type Canvas2D } from './rasterise';

/** The pixel width (at 200 dpi) of the widest grid column that holds the shot; 1200 when no grid does. */
export function exportImageWidth(model: DocumentModel, shotId: number): number {
  const { w } = paperSize(model.page);
  const content = w - model.page.margin.left - model.page.margin.right;
  let widest = -Infinity;
  for (const s of model.sections) {
    for (const b of s.blocks) {
      if (b.kind !== 'grid' || !b.shotRefs.some((r) => r.shotId === shotId)) continue;
      const cols = Math.max(1, b.cols);
      widest = Math.max(widest, (content - b.gap * (cols - 1)) / cols);
    }
  }
  if (widest === -Infinity) return 1200;
  return Math.max(320, Math.round((widest / 72) * 200));
}

export interface PreparedImage {
  bytes: Uint8Array;
  mime: 'image/jpeg' | 'image/png';
  w: number;
  h: number;
}

async function encode(canvas: OffscreenCanvas | HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  if ('convertToBlob' in canvas) return canvas.convertToBlob({ type, quality });
  return new Promise((resolve) => (canvas as HTMLCanvasElement).toBlob(resolve, type, quality));
}

/**
 * Decodes image bytes, scales them down to at most `maxWidth` pixels wide, draws the annotation
 * items over them and encodes the result; null on any failure.
 */
export async function prepareExportImage(
  bytes: Uint8Array,
  maxWidth: number,
  items: readonly AnnotationItem[] | null | undefined,
  type: 'image/jpeg' | 'image/png',
  quality = 0.86,
): Promise<PreparedImage | null> {
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]));
    const scale = Math.min(1, maxWidth / bitmap.width);
    const w = Math.max(1, Math.round(bitmap.width * scale));
    const h = Math.max(1, Math.round(bitmap.height * scale));
    const canvas: OffscreenCanvas | HTMLCanvasElement =
      typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : Object.assign(document.createElement('canvas'), { width: w, height: h });
    const ctx = canvas.getContext('2d') as Canvas2D | null;
    if (!ctx) return null;
    if (type === 'image/jpeg') {
      // A transparent picture would otherwise turn black in a JPEG.
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, w, h);
    }
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(bitmap, 0, 0, w, h);
    if (items && items.length > 0) drawAnnotations(ctx, items, { boxW: w, boxH: h, imgW: bitmap.width, imgH: bitmap.height });
    const blob = await encode(canvas, type, quality);
    if (!blob) return null;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), mime: type, w, h };
  } catch {
    // The caller leaves the shot without a picture and reports it among the missing.
    return null;
  } finally {
    bitmap?.close();
  }
}
