// The annotation editor's pure rules: boxes, moves, resizes, hit tests, the items a drawing
// tool makes, and the vector shapes of the overlay. Coordinates are fractions of the image;
// W and H are the overlay's size at zoom 1 in pixels.
import { annotationPoints, type AnnotationItem, type AnnotationPoint } from '../../document/annotationItem';

export const TOOLS = ['none', 'select', 'rect', 'highlight', 'arrow', 'text', 'wave', 'pen', 'mosaic', 'mask'] as const;
export type Tool = (typeof TOOLS)[number];
export type Corner = 'nw' | 'ne' | 'sw' | 'se';

export const DEFAULT_COLOUR = '#ff3b30';
export const HIGHLIGHT_COLOUR = '#ffe066';
export const MASK_COLOUR = '#000000';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

const BOX_KINDS = new Set(['rect', 'highlight', 'mask', 'mosaic']);
export const isBoxKind = (kind: string): boolean => BOX_KINDS.has(kind);
const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown, d = 0): number => (fin(v) ? v : d);
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** The number of characters of a text item (code points), at least 1. */
const charCount = (item: AnnotationItem): number => Math.max(1, [...String(item.text ?? '')].length);

/** A text item's font size as a fraction: per mille above 1, 0.03 when absent, held to [0.006, 0.1]. */
export function textSizeFraction(size: unknown): number {
  let s = fin(size) ? size : 0.03;
  if (s > 1) s /= 1000;
  return clamp(s, 0.006, 0.1);
}

/** The item's box in fractions. */
export function annotationBox(item: AnnotationItem): Box {
  if (isBoxKind(item.kind)) return { x: num(item.x), y: num(item.y), w: num(item.w), h: num(item.h) };
  if (item.kind === 'arrow' || item.kind === 'wave') {
    const x1 = num(item.x1), y1 = num(item.y1), x2 = num(item.x2), y2 = num(item.y2);
    return { x: Math.min(x1, x2), y: Math.min(y1, y2), w: Math.abs(x2 - x1), h: Math.abs(y2 - y1) };
  }
  if (item.kind === 'pen') {
    const pts = annotationPoints(item);
    if (pts.length === 0) return { x: 0, y: 0, w: 0, h: 0 };
    const xs = pts.map((p) => p.x);
    const ys = pts.map((p) => p.y);
    const x = Math.min(...xs), y = Math.min(...ys);
    return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
  }
  if (item.kind === 'text') {
    const s = textSizeFraction(item.size);
    return { x: num(item.x), y: num(item.y) - s, w: charCount(item) * s * 0.62, h: 1.4 * s };
  }
  return { x: 0, y: 0, w: 0, h: 0 };
}

/** The item shifted by (dx, dy); kinds without a position are returned unchanged. */
export function moveAnnotation(item: AnnotationItem, dx: number, dy: number): AnnotationItem {
  if (isBoxKind(item.kind) || item.kind === 'text') return { ...item, x: num(item.x) + dx, y: num(item.y) + dy };
  if (item.kind === 'arrow' || item.kind === 'wave') {
    return { ...item, x1: num(item.x1) + dx, y1: num(item.y1) + dy, x2: num(item.x2) + dx, y2: num(item.y2) + dy };
  }
  if (item.kind === 'pen') return { ...item, points: annotationPoints(item).map((p) => ({ x: p.x + dx, y: p.y + dy })) };
  return item;
}

/** The item fitted to the box from the corner opposite `corner` to `point`. */
export function resizeAnnotation(item: AnnotationItem, box: Box, corner: Corner, point: AnnotationPoint): AnnotationItem {
  const fx = corner.includes('w') ? box.x + box.w : box.x;
  const fy = corner.includes('n') ? box.y + box.h : box.y;
  const nx = Math.min(fx, point.x);
  const ny = Math.min(fy, point.y);
  const nw = Math.max(0.002, Math.abs(point.x - fx));
  const nh = Math.max(0.002, Math.abs(point.y - fy));
  const kx = box.w === 0 ? 1 : nw / box.w;
  const ky = box.h === 0 ? 1 : nh / box.h;
  const mx = (v: number) => nx + (v - box.x) * kx;
  const my = (v: number) => ny + (v - box.y) * ky;
  if (isBoxKind(item.kind)) return { ...item, x: nx, y: ny, w: nw, h: nh };
  if (item.kind === 'arrow' || item.kind === 'wave') {
    return { ...item, x1: mx(num(item.x1)), y1: my(num(item.y1)), x2: mx(num(item.x2)), y2: my(num(item.y2)) };
  }
  if (item.kind === 'pen') return { ...item, points: annotationPoints(item).map((p) => ({ x: mx(p.x), y: my(p.y) })) };
  if (item.kind === 'text') {
    const s = textSizeFraction(item.size);
    const k = Number.isFinite(kx) && kx > 0 ? clamp(kx, 0.7, 1.6) : 1;
    const R = Math.max(0.6 * s, Math.min(0.1, s * k));
    const width = charCount(item) * R * 0.62;
    return {
      ...item,
      x: corner.includes('w') ? fx - width : fx,
      y: corner.includes('n') ? fy - 0.4 * R : fy + R,
      size: R,
    };
  }
  return item;
}

/** Whether a resize result may be taken: finite x and y within [-0.3, 1.3], text at least 0.004 in size. */
export function resizeAcceptable(item: AnnotationItem): boolean {
  const ok = (v: number) => Number.isFinite(v) && v >= -0.3 && v <= 1.3;
  const box = isBoxKind(item.kind) || item.kind === 'text';
  if (!ok(box ? num(item.x, NaN) : 0) || !ok(box ? num(item.y, NaN) : 0)) return false;
  return item.kind !== 'text' || num(item.size) >= 0.004;
}

/** A pointer position over a rectangle as a point held to [0, 1]; an empty rectangle gives (0, 0). */
export function pointIn(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }): AnnotationPoint {
  if (!(rect.width > 0) || !(rect.height > 0)) return { x: 0, y: 0 };
  return { x: clamp((clientX - rect.left) / rect.width, 0, 1), y: clamp((clientY - rect.top) / rect.height, 0, 1) };
}

/** The item a drawing tool starts at p, with the current colour and size; none for other tools. */
export function startItem(tool: Tool, p: AnnotationPoint, colour: string, size: number, amp: number): AnnotationItem | null {
  switch (tool) {
    case 'rect':
    case 'highlight':
    case 'mosaic':
      return { kind: tool, color: colour, size, x: p.x, y: p.y, w: 0, h: 0 };
    case 'mask':
      return { kind: 'mask', color: colour === DEFAULT_COLOUR ? MASK_COLOUR : colour, size, x: p.x, y: p.y, w: 0, h: 0 };
    case 'arrow':
      return { kind: 'arrow', color: colour, size, x1: p.x, y1: p.y, x2: p.x, y2: p.y };
    case 'wave':
      return { kind: 'wave', color: colour, size, x1: p.x, y1: p.y, x2: p.x, y2: p.y, amp };
    case 'pen':
      return { kind: 'pen', color: colour, size, points: [p] };
    default:
      return null;
  }
}

/** The item being drawn after the pointer moved to q from the press point p. */
export function extendItem(item: AnnotationItem, p: AnnotationPoint, q: AnnotationPoint): AnnotationItem {
  if (isBoxKind(item.kind)) {
    return { ...item, x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), w: Math.abs(q.x - p.x), h: Math.abs(q.y - p.y) };
  }
  if (item.kind === 'arrow' || item.kind === 'wave') return { ...item, x2: q.x, y2: q.y };
  if (item.kind === 'pen') return { ...item, points: [...annotationPoints(item), q] };
  return item;
}

/** Whether a drawn item is kept on release: boxes over 0.01 each way, lines over 0.01 long, strokes of 3 points. */
export function keepDrawn(item: AnnotationItem): boolean {
  if (isBoxKind(item.kind)) return num(item.w) > 0.01 && num(item.h) > 0.01;
  if (item.kind === 'arrow' || item.kind === 'wave') {
    return Math.hypot(num(item.x2) - num(item.x1), num(item.y2) - num(item.y1)) > 0.01;
  }
  if (item.kind === 'pen') return annotationPoints(item).length > 2;
  return false;
}

/** The text item a committed text box gives, or none when its text is blank. */
export function textItem(raw: string, p: AnnotationPoint, colour: string, size: number, layerWidth: number): AnnotationItem | null {
  const text = raw.trim();
  if (!text) return null;
  return { kind: 'text', x: p.x, y: p.y, text, color: colour, size, relSize: size / Math.max(1, layerWidth) };
}

/** A point turned by deg degrees (clockwise on screen) about c. */
export function rotatePoint(p: AnnotationPoint, c: AnnotationPoint, deg: number): AnnotationPoint {
  const a = (deg * Math.PI) / 180;
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  return { x: c.x + dx * Math.cos(a) - dy * Math.sin(a), y: c.y + dx * Math.sin(a) + dy * Math.cos(a) };
}

function segmentDistance(p: AnnotationPoint, a: AnnotationPoint, b: AnnotationPoint): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0, 1);
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The index of the topmost item under p (tolerance 8 pixels of a layer this wide), or -1. */
export function hitTest(items: readonly AnnotationItem[], p: AnnotationPoint, layerWidth: number): number {
  const t = 8 / Math.max(1, layerWidth);
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i];
    if (isBoxKind(it.kind)) {
      const b = annotationBox(it);
      if (p.x >= b.x - t && p.x <= b.x + b.w + t && p.y >= b.y - t && p.y <= b.y + b.h + t) return i;
    } else if (it.kind === 'arrow' || it.kind === 'wave') {
      const d = segmentDistance(p, { x: num(it.x1), y: num(it.y1) }, { x: num(it.x2), y: num(it.y2) });
      if (d < 1.5 * t) return i;
    } else if (it.kind === 'pen') {
      const pts = annotationPoints(it);
      for (let k = 1; k < pts.length; k++) if (segmentDistance(p, pts[k - 1], pts[k]) < 1.5 * t) return i;
    } else if (it.kind === 'text') {
      if (Math.abs(p.x - num(it.x)) < 6 * t && Math.abs(p.y - num(it.y)) < 4 * t) return i;
    }
  }
  return -1;
}

export type Handle = Corner | 'rotate';

/**
 * The handle of the selected item under p: p is turned back by the item's rotation, a corner
 * hits within 12 pixels both ways, the rotation handle within 12 pixels of its point 30
 * pixels above the top edge. Pixels are those of an overlay of size (sw, sh) on screen.
 */
export function handleAt(item: AnnotationItem, p: AnnotationPoint, sw: number, sh: number): Handle | null {
  const W = sw > 0 ? sw : 1000;
  const H = sh > 0 ? sh : 1000;
  const b = annotationBox(item);
  const c = { x: (b.x + b.w / 2) * W, y: (b.y + b.h / 2) * H };
  const q = rotatePoint({ x: p.x * W, y: p.y * H }, c, -num(item.rot));
  const corners: [Corner, number, number][] = [
    ['nw', b.x, b.y], ['ne', b.x + b.w, b.y], ['sw', b.x, b.y + b.h], ['se', b.x + b.w, b.y + b.h],
  ];
  for (const [name, cx, cy] of corners) {
    if (Math.abs(q.x - cx * W) <= 12 && Math.abs(q.y - cy * H) <= 12) return name;
  }
  if (Math.hypot(q.x - c.x, q.y - (b.y * H - 30)) <= 12) return 'rotate';
  return null;
}

/** The change of the pointer's angle about c from a to b, in degrees. */
export function angleChange(c: AnnotationPoint, a: AnnotationPoint, b: AnnotationPoint): number {
  const from = Math.atan2(a.y - c.y, a.x - c.x);
  const to = Math.atan2(b.y - c.y, b.x - c.x);
  return ((to - from) * 180) / Math.PI;
}

export const round1 = (v: number): number => Math.round(v * 10) / 10;

/** What a drag or transform of a scene shape ends with: its position, scale and rotation. */
export interface ShapeTransform {
  px: number;
  py: number;
  sx: number;
  sy: number;
  r: number;
  /** The shape's own width and height in pixels (box kinds). */
  width: number;
  height: number;
}

/** The item after its select-mode shape was dragged or transformed on a layer of W by H pixels. */
export function applyShapeTransform(item: AnnotationItem, s: ShapeTransform, W: number, H: number): AnnotationItem {
  const r = round1(s.r);
  const ox = s.px / Math.max(1, W);
  const oy = s.py / Math.max(1, H);
  if (isBoxKind(item.kind)) {
    return { ...item, x: ox, y: oy, w: (s.width * s.sx) / Math.max(1, W), h: (s.height * s.sy) / Math.max(1, H), rot: r };
  }
  if (item.kind === 'text') return { ...item, x: ox, y: oy, rot: r, size: num(item.size, 16) * ((s.sx + s.sy) / 2) };
  if (item.kind === 'pen') {
    return { ...item, rot: r, points: annotationPoints(item).map((p) => ({ x: ox + p.x * s.sx, y: oy + p.y * s.sy })) };
  }
  if (item.kind === 'arrow' || item.kind === 'wave') {
    return {
      ...item, rot: r,
      x1: ox + num(item.x1) * s.sx, y1: oy + num(item.y1) * s.sy, x2: ox + num(item.x2) * s.sx, y2: oy + num(item.y2) * s.sy,
    };
  }
  return item;
}

/** The pixel width of a stroke: the item's size, at least 1.5. */
export const strokeOf = (item: AnnotationItem): number => Math.max(1.5, num(item.size, 3));

/** The wave's polyline in pixels on a W by H layer. */
export function wavePolyline(item: AnnotationItem, W: number, H: number): [number, number][] {
  const x1 = num(item.x1) * W, y1 = num(item.y1) * H, x2 = num(item.x2) * W, y2 = num(item.y2) * H;
  const raw = Math.hypot(x2 - x1, y2 - y1);
  const L = raw > 0 ? raw : 1;
  const ux = (x2 - x1) / L;
  const uy = (y2 - y1) / L;
  const A = Math.min(fin(item.amp) ? item.amp : Math.max(1, 0.55 * strokeOf(item)), 0.3 * L);
  const out: [number, number][] = [];
  for (let t = 0; t <= L; t += 3) {
    const o = A * Math.sin((2 * Math.PI * t) / 42);
    out.push([x1 + t * ux - o * uy, y1 + t * uy + o * ux]);
  }
  out.push([x2, y2]);
  return out;
}

/** The arrow's shaft end and head triangle in pixels on a W by H layer. */
export function arrowShape(item: AnnotationItem, W: number, H: number): { shaft: [number, number, number, number]; head: [number, number][] } {
  const x1 = num(item.x1) * W, y1 = num(item.y1) * H, x2 = num(item.x2) * W, y2 = num(item.y2) * H;
  const width = strokeOf(item);
  const a = Math.atan2(y2 - y1, x2 - x1);
  const L = Math.hypot(x2 - x1, y2 - y1);
  const m = Math.min(Math.max(15, 5 * width), Math.max(7, 0.5 * L));
  const b = Math.max(5, 0.75 * m);
  const sin = Math.sin(a);
  const cos = Math.cos(a);
  return {
    shaft: [x1, y1, x2 - 0.8 * m * cos, y2 - 0.8 * m * sin],
    head: [
      [x2, y2],
      [x2 - m * Math.cos(a - 0.55) + b * sin, y2 - m * Math.sin(a - 0.55) - b * cos],
      [x2 - m * Math.cos(a + 0.55) - b * sin, y2 - m * Math.sin(a + 0.55) + b * cos],
    ],
  };
}

/** A stored list as the editor takes it: items when it is a list, without "transform" entries. */
export function editableItems(value: unknown): AnnotationItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (v): v is AnnotationItem =>
      !!v && typeof v === 'object' && !Array.isArray(v) && typeof (v as { kind?: unknown }).kind === 'string' && (v as { kind: string }).kind !== 'transform',
  );
}
