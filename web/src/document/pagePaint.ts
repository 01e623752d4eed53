// A laid-out page painted at 3 pixels per point (images, annotation marks, mosaics and text) into
// one full-page JPEG, as the document PDF stores it. It runs on the page's thread and in the
// page-painting workers alike, so it uses nothing but a canvas and fetch.
import type { LaidOutPage, PageItem, Point } from './layoutTypes';
import { pixelateRegion, type Canvas2D } from './rasterise';
import { fontStack } from './text';

export const PDF_SCALE = 3;

/** Loaded images by source; null for a source that failed to load. */
export type ImageCache = Map<string, HTMLImageElement | ImageBitmap | null>;

/**
 * Loads a picture with anonymous cross-origin access and decodes it off the main thread. A
 * decoded bitmap draws at once, where an image element would be decoded again on every first
 * draw into a canvas.
 */
async function loadImage(src: string): Promise<ImageBitmap | null> {
  try {
    const res = await fetch(src, { mode: 'cors', credentials: 'omit' });
    if (!res.ok) return null;
    return await createImageBitmap(await res.blob());
  } catch {
    // A picture that cannot be had leaves its box white and is reported among the missing.
    return null;
  }
}

/** Loads in flight, per cache, so that a source asked for twice is fetched once. */
const inFlight = new WeakMap<ImageCache, Map<string, Promise<HTMLImageElement | ImageBitmap | null>>>();

function cachedImage(cache: ImageCache, src: string): Promise<HTMLImageElement | ImageBitmap | null> {
  if (cache.has(src)) return Promise.resolve(cache.get(src) ?? null);
  let loads = inFlight.get(cache);
  if (!loads) inFlight.set(cache, (loads = new Map()));
  let p = loads.get(src);
  if (!p) {
    p = loadImage(src).then((img) => {
      cache.set(src, img);
      loads.delete(src);
      return img;
    });
    loads.set(src, p);
  }
  return p;
}

/** Starts loading every picture of a page at once. */
export function prefetch(page: LaidOutPage, cache: ImageCache): void {
  for (const it of page.items) if (it.t === 'image') void cachedImage(cache, it.src);
}

const naturalSize = (img: HTMLImageElement | ImageBitmap) =>
  'naturalWidth' in img ? { w: img.naturalWidth, h: img.naturalHeight } : { w: img.width, h: img.height };

interface Drawn {
  x0: number;
  y0: number;
  w0: number;
  h0: number;
  dx: number;
  dy: number;
  dw: number;
  dh: number;
}

/**
 * Moves the marks of a shot from the laid-out box onto the picture as drawn. Heights follow the
 * drawn height, so a mark keeps its place on a picture whose aspect differs from its box; line
 * widths, cell and text sizes follow the drawn width.
 */
function mapper(drawn: Map<number, Drawn>) {
  return (it: PageItem): PageItem => {
    const shotId = 'shotId' in it ? it.shotId : undefined;
    const d = shotId !== undefined ? drawn.get(shotId) : undefined;
    if (!d || d.w0 === 0 || d.h0 === 0 || it.t === 'image' || it.t === 'pending') return it;
    const kx = d.dw / d.w0;
    const ky = d.dh / d.h0;
    const X = (x: number) => d.dx + (x - d.x0) * kx;
    const Y = (y: number) => d.dy + (y - d.y0) * ky;
    switch (it.t) {
      case 'rect':
        return { ...it, x: X(it.x), y: Y(it.y), w: it.w * kx, h: it.h * ky };
      case 'mosaic':
        return { ...it, x: X(it.x), y: Y(it.y), w: it.w * kx, h: it.h * ky, block: it.block * kx };
      case 'line':
        return { ...it, x1: X(it.x1), y1: Y(it.y1), x2: X(it.x2), y2: Y(it.y2), lineWidth: it.lineWidth * kx };
      case 'path':
        return { ...it, points: it.points.map((p: Point) => ({ x: X(p.x), y: Y(p.y) })), lineWidth: it.lineWidth * kx };
      case 'label':
        return { ...it, x: X(it.x), y: Y(it.y), size: it.size * kx };
      default:
        return it;
    }
  };
}

function makeSurface(w: number, h: number): { canvas: OffscreenCanvas | HTMLCanvasElement; ctx: Canvas2D } {
  const canvas: OffscreenCanvas | HTMLCanvasElement =
    typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : Object.assign(document.createElement('canvas'), { width: w, height: h });
  const ctx = canvas.getContext('2d') as Canvas2D | null;
  if (!ctx) throw new Error('canvas 2d context 不可用');
  return { canvas, ctx };
}

async function encodeJpeg(canvas: OffscreenCanvas | HTMLCanvasElement, quality: number): Promise<Uint8Array> {
  let blob: Blob | null = null;
  try {
    blob =
      'convertToBlob' in canvas
        ? await canvas.convertToBlob({ type: 'image/jpeg', quality })
        : await new Promise<Blob | null>((resolve) => (canvas as HTMLCanvasElement).toBlob(resolve, 'image/jpeg', quality));
  } catch (e) {
    throw new Error(`canvas 导出失败: ${e instanceof Error ? e.message : String(e)}`);
  }
  if (!blob || blob.type !== 'image/jpeg') throw new Error('canvas 导出失败');
  return new Uint8Array(await blob.arrayBuffer());
}

/** Paints one laid-out page; returns the JPEG bytes and the shots it could not show. */
export async function renderPageJpeg(page: LaidOutPage, cache: ImageCache = new Map()): Promise<{ jpeg: Uint8Array; missing: number[]; quality: number }> {
  const { canvas, ctx } = makeSurface(Math.max(1, Math.round(page.w * PDF_SCALE)), Math.max(1, Math.round(page.h * PDF_SCALE)));
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(PDF_SCALE, 0, 0, PDF_SCALE, 0, 0);
  const missing: number[] = [];
  const drawn = new Map<number, Drawn>();
  prefetch(page, cache);
  for (const it of page.items) {
    if (it.t === 'pending') missing.push(it.shotId);
    if (it.t !== 'image') continue;
    const img = await cachedImage(cache, it.src);
    if (!img) {
      missing.push(it.shotId);
      continue;
    }
    let { w: nw, h: nh } = naturalSize(img);
    if (!nw || !nh) [nw, nh] = [it.w, it.h];
    const scale = Math.min(it.w / nw, it.h / nh);
    const dw = nw * scale;
    const dh = nh * scale;
    const dx = it.x + (it.w - dw) / 2;
    const dy = it.y + (it.h - dh) / 2;
    ctx.drawImage(img, dx, dy, dw, dh);
    drawn.set(it.shotId, { x0: it.x, y0: it.y, w0: it.w, h0: it.h, dx, dy, dw, dh });
  }
  const items = page.items.map(mapper(drawn));
  const byKind = <K extends PageItem['t']>(t: K) => items.filter((i): i is Extract<PageItem, { t: K }> => i.t === t);

  for (const m of byKind('mosaic')) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    pixelateRegion(ctx, m.x * PDF_SCALE, m.y * PDF_SCALE, m.w * PDF_SCALE, m.h * PDF_SCALE, Math.max(1, m.block * PDF_SCALE));
    ctx.restore();
  }
  for (const r of byKind('rect')) {
    ctx.save();
    if (r.fill === 'solid') {
      ctx.globalAlpha = r.opacity;
      ctx.fillStyle = r.color || '#000';
      ctx.fillRect(r.x, r.y, r.w, r.h);
    } else {
      ctx.strokeStyle = r.color || '#000';
      ctx.lineWidth = r.lineWidth ?? 1;
      ctx.strokeRect(r.x, r.y, r.w, r.h);
    }
    ctx.restore();
  }
  for (const l of byKind('line')) {
    ctx.save();
    ctx.strokeStyle = l.color || '#000';
    ctx.lineWidth = l.lineWidth ?? 1;
    ctx.beginPath();
    ctx.moveTo(l.x1, l.y1);
    ctx.lineTo(l.x2, l.y2);
    ctx.stroke();
    ctx.restore();
  }
  for (const p of byKind('path')) {
    if (p.points.length < 2) continue;
    ctx.save();
    ctx.strokeStyle = p.color || '#000';
    ctx.lineWidth = p.lineWidth ?? 1;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.beginPath();
    p.points.forEach((pt, i) => (i === 0 ? ctx.moveTo(pt.x, pt.y) : ctx.lineTo(pt.x, pt.y)));
    ctx.stroke();
    ctx.restore();
  }
  let hasLabel = false;
  for (const it of items) {
    if (it.t === 'text') {
      ctx.save();
      ctx.font = `${it.font === 'bold' ? 600 : 400} ${it.size}px ${fontStack(it.font === 'sans' ? 'sans' : 'serif')}`;
      ctx.fillStyle = it.color || '#000';
      ctx.textBaseline = 'alphabetic';
      const width = ctx.measureText(it.text).width;
      const x = it.align === 'center' ? it.x + (it.w - width) / 2 : it.align === 'right' ? it.x + it.w - width : it.x;
      ctx.fillText(it.text, x, it.y + 0.82 * it.size);
      ctx.restore();
    } else if (it.t === 'label') {
      hasLabel = true;
      ctx.save();
      ctx.font = `600 ${it.size}px ${fontStack('sans')}`;
      ctx.textBaseline = 'alphabetic';
      ctx.strokeStyle = 'rgba(0,0,0,.4)';
      ctx.lineWidth = Math.max(0.3, 0.04 * it.size);
      ctx.fillStyle = it.color || 'red';
      it.text.split('\n').forEach((line, i) => {
        if (line === '') return;
        const y = it.y + 0.82 * it.size + i * 1.2 * it.size;
        ctx.strokeText(line, it.x, y);
        ctx.fillText(line, it.x, y);
      });
      ctx.restore();
    }
  }
  const quality = hasLabel ? 0.95 : 0.92;
  return { jpeg: await encodeJpeg(canvas, quality), missing, quality };
}

