// Burns a shot's annotation items into a canvas that already holds the shot image, for the
// exports. Sizes scale from a reference width of 800 pixels: size 3 on an 800-pixel-wide box is
// a 3-pixel line, on a 1600-pixel-wide box a 6-pixel line.
import { annotationPoints, type AnnotationItem } from './annotationItem';

export type Canvas2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Where the image was drawn on the canvas, and its natural size. */
export interface Placement {
  boxW: number;
  boxH: number;
  ox?: number;
  oy?: number;
  imgW: number;
  imgH: number;
  /** The language text takes its fallback fonts by, where the canvas has no page to take it from. */
  lang?: string;
}

const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function scratchCanvas(w: number, h: number): OffscreenCanvas | HTMLCanvasElement {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

/** Pixelates a rectangle of the context's own canvas in place, in blocks of `block` pixels. */
export function pixelateRegion(ctx: Canvas2D, x: number, y: number, w: number, h: number, block = 8): void {
  if (!(w >= 2) || !(h >= 2)) return;
  const canvas = ctx.canvas;
  const left = Math.max(0, Math.floor(x));
  const top = Math.max(0, Math.floor(y));
  const right = Math.min(canvas.width, Math.ceil(x + w));
  const bottom = Math.min(canvas.height, Math.ceil(y + h));
  const cw = right - left;
  const ch = bottom - top;
  if (cw < 2 || ch < 2) return;
  const sw = Math.max(1, Math.round(cw / block));
  const sh = Math.max(1, Math.round(ch / block));
  const scratch = scratchCanvas(sw, sh);
  const sctx = scratch.getContext('2d') as Canvas2D | null;
  if (!sctx) return;
  sctx.imageSmoothingEnabled = true;
  sctx.drawImage(canvas, left, top, cw, ch, 0, 0, sw, sh);
  const smoothing = ctx.imageSmoothingEnabled;
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(scratch, 0, 0, sw, sh, left, top, cw, ch);
  ctx.imageSmoothingEnabled = smoothing;
}

const TEXT_FAMILY = 'system-ui, -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif';

/** Draws one item; kinds this renderer does not know draw nothing. Rotation is not drawn. */
export function drawAnnotationItem(ctx: Canvas2D, item: AnnotationItem, p: Placement): void {
  const ox = p.ox ?? 0;
  const oy = p.oy ?? 0;
  const k = p.boxW / 800;
  const X = (fx: number) => ox + fx * p.boxW;
  const Y = (fy: number) => oy + fy * p.boxH;
  const c = item.color ?? '#ff3b30';
  const L = Math.max(0.5, (fin(item.size) ? item.size : 3) * k);
  const box = () => (fin(item.x) && fin(item.y) && fin(item.w) && fin(item.h) ? [X(item.x), Y(item.y), item.w * p.boxW, item.h * p.boxH] : null);
  const ends = () => (fin(item.x1) && fin(item.y1) && fin(item.x2) && fin(item.y2) ? [X(item.x1), Y(item.y1), X(item.x2), Y(item.y2)] : null);

  if (item.kind === 'mosaic') {
    const b = box();
    if (b) pixelateRegion(ctx, b[0], b[1], Math.max(1, b[2]), Math.max(1, b[3]), Math.max(2, 10 * k));
    return;
  }
  ctx.save();
  try {
    switch (item.kind) {
      case 'rect': {
        const b = box();
        if (!b) break;
        ctx.strokeStyle = c;
        ctx.lineWidth = L;
        ctx.strokeRect(b[0], b[1], b[2], b[3]);
        break;
      }
      case 'highlight': {
        const b = box();
        if (!b) break;
        ctx.globalAlpha = 0.35;
        ctx.fillStyle = c;
        ctx.fillRect(b[0], b[1], b[2], b[3]);
        break;
      }
      case 'mask': {
        const b = box();
        if (!b) break;
        ctx.fillStyle = item.color ?? '#000000';
        ctx.fillRect(b[0], b[1], b[2], b[3]);
        break;
      }
      case 'arrow': {
        const e = ends();
        if (!e) break;
        const [x1, y1, x2, y2] = e;
        const a = Math.atan2(y2 - y1, x2 - x1);
        const s = Math.max(3 * L, 0.12 * Math.hypot(x2 - x1, y2 - y1));
        ctx.strokeStyle = c;
        ctx.fillStyle = c;
        ctx.lineWidth = L;
        ctx.lineCap = 'round';
        ctx.beginPath();
        ctx.moveTo(x1, y1);
        ctx.lineTo(x2, y2);
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(x2, y2);
        ctx.lineTo(x2 - s * Math.cos(a - 0.5), y2 - s * Math.sin(a - 0.5));
        ctx.lineTo(x2 - s * Math.cos(a + 0.5), y2 - s * Math.sin(a + 0.5));
        ctx.closePath();
        ctx.fill();
        break;
      }
      case 'wave': {
        const e = ends();
        if (!e) break;
        const [x1, y1, x2, y2] = e;
        const len = Math.hypot(x2 - x1, y2 - y1);
        const D = len || 1;
        const ux = (x2 - x1) / D;
        const uy = (y2 - y1) / D;
        const amp = fin(item.amp) ? item.amp : Math.max(1, 0.55 * (fin(item.size) ? item.size : 2));
        const A = Math.min((amp * p.boxW) / p.imgW, 0.3 * D);
        const P = 42 * k;
        const step = Math.max(1, P / 14);
        ctx.strokeStyle = c;
        ctx.lineWidth = L;
        ctx.lineCap = 'round';
        ctx.beginPath();
        for (let t = 0; t <= D; t += step) {
          const off = A * Math.sin((2 * Math.PI * t) / P);
          const px = x1 + t * ux - off * uy;
          const py = y1 + t * uy + off * ux;
          if (t === 0) ctx.moveTo(px, py);
          else ctx.lineTo(px, py);
        }
        ctx.lineTo(x2, y2);
        ctx.stroke();
        break;
      }
      case 'pen': {
        const pts = annotationPoints(item);
        if (pts.length === 0) break;
        ctx.strokeStyle = c;
        ctx.lineWidth = L;
        ctx.lineCap = 'round';
        ctx.lineJoin = 'round';
        ctx.beginPath();
        pts.forEach((pt, i) => (i === 0 ? ctx.moveTo(X(pt.x), Y(pt.y)) : ctx.lineTo(X(pt.x), Y(pt.y))));
        ctx.stroke();
        break;
      }
      case 'text': {
        if (typeof item.text !== 'string' || item.text === '' || !fin(item.x) || !fin(item.y)) break;
        const F = fin(item.relSize) ? Math.max(1, item.relSize * p.boxW) : Math.max(1, (fin(item.size) ? item.size : 16) * k);
        // Set after `save()`, which does not carry the language over.
        if (p.lang !== undefined) (ctx as Canvas2D & { lang?: string }).lang = p.lang;
        ctx.font = `600 ${F}px ${TEXT_FAMILY}`;
        ctx.textBaseline = 'alphabetic';
        ctx.fillStyle = c;
        ctx.strokeStyle = 'rgba(0,0,0,.45)';
        ctx.lineWidth = Math.max(0.3, 0.03 * F);
        item.text.split('\n').forEach((line, i) => {
          if (line === '') return;
          const y = Y(item.y as number) + i * 1.2 * F;
          ctx.strokeText(line, X(item.x as number), y);
          ctx.fillText(line, X(item.x as number), y);
        });
        break;
      }
      default:
        break;
    }
  } finally {
    ctx.restore();
  }
}

/** Draws the items in order over whatever the canvas holds; "transform" items and empty entries are skipped. */
export function drawAnnotations(ctx: Canvas2D, items: readonly (AnnotationItem | null | undefined)[] | null | undefined, p: Placement): void {
  if (!items || items.length === 0) return;
  for (const item of items) {
    if (!item || typeof item !== 'object' || item.kind === 'transform') continue;
    drawAnnotationItem(ctx, item, p);
  }
}
