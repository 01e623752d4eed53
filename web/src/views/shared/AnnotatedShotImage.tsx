// A shot's image with its annotation items drawn over it: mosaics pixelated on a canvas, every
// other kind as an SVG in the image's own pixel coordinates.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import './shotParts.css';

type Item = Record<string, unknown>;

const DEFAULT_COLOUR = '#ff3b30';

/** A colour as it may reach an attribute: "#" and six hex digits, else the fallback. */
export function safeColour(value: unknown, fallback = DEFAULT_COLOUR): string {
  return typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value : fallback;
}

const num = (v: unknown, d = 0): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : d;
};

export function strokeWidth(item: Item, W: number, shownWidth: number): number {
  return Math.max(1, num(item.size, 3) * Math.max(1, W / 800), shownWidth > 0 ? (1.2 * W) / shownWidth : 1);
}

export function wavePoints(item: Item, W: number, H: number): [number, number][] {
  const x1 = num(item.x1) * W;
  const y1 = num(item.y1) * H;
  const x2 = num(item.x2) * W;
  const y2 = num(item.y2) * H;
  const raw = Math.hypot(x2 - x1, y2 - y1);
  const L = raw > 0 ? raw : 1;
  const ux = (x2 - x1) / L;
  const uy = (y2 - y1) / L;
  const s = W / 800;
  const A = Math.min(num(item.amp, Math.max(1, 0.55 * num(item.size, 3))) * s, 0.3 * L);
  const wavelength = 42 * s;
  const step = Math.max(1, 3 * s);
  const out: [number, number][] = [];
  for (let t = 0; t <= L; t += step) {
    const o = A * Math.sin((2 * Math.PI * t) / wavelength);
    out.push([x1 + ux * t - uy * o, y1 + uy * t + ux * o]);
  }
  out.push([x2, y2]);
  return out;
}

export function penPoints(item: Item, W: number, H: number): [number, number][] {
  const pts = Array.isArray(item.points) ? item.points : [];
  const out: [number, number][] = [];
  for (const p of pts) {
    let a: number;
    let b: number;
    if (Array.isArray(p)) {
      a = Number(p[0]);
      b = Number(p[1]);
    } else if (p && typeof p === 'object') {
      a = Number((p as { x?: unknown }).x);
      b = Number((p as { y?: unknown }).y);
    } else continue;
    if (Number.isFinite(a) && Number.isFinite(b)) out.push([a * W, b * H]);
  }
  return out;
}

export const textLines = (item: Item): string[] => String(item.text ?? '').split(/\r?\n/).map((l) => (l === '' ? ' ' : l));

const DRAWN = new Set(['mask', 'rect', 'highlight', 'arrow', 'wave', 'text', 'pen']);

/** The items the SVG layer draws. */
export function svgItems(items: unknown): Item[] {
  if (!Array.isArray(items)) return [];
  return items.filter((i): i is Item => !!i && typeof i === 'object' && DRAWN.has(String((i as Item).kind)));
}

const poly = (pts: [number, number][]) => pts.map(([x, y]) => `${x},${y}`).join(' ');

function Shape({ item, W, H, sw }: { item: Item; W: number; H: number; sw: number }) {
  const colour = safeColour(item.color);
  const x = num(item.x) * W;
  const y = num(item.y) * H;
  const w = num(item.w) * W;
  const h = num(item.h) * H;
  switch (item.kind) {
    case 'mask':
      return <rect x={x} y={y} width={w} height={h} fill={safeColour(item.color, '#000000')} />;
    case 'rect':
      return <rect x={x} y={y} width={w} height={h} fill="none" stroke={colour} strokeWidth={sw} />;
    case 'highlight':
      return <rect x={x} y={y} width={w} height={h} fill={colour} fillOpacity={0.35} stroke={colour} strokeWidth={sw} />;
    case 'arrow':
      return (
        <line x1={num(item.x1) * W} y1={num(item.y1) * H} x2={num(item.x2) * W} y2={num(item.y2) * H} stroke={colour} strokeWidth={sw} strokeLinecap="round" />
      );
    case 'wave':
      return <polyline points={poly(wavePoints(item, W, H))} fill="none" stroke={colour} strokeWidth={sw} strokeLinecap="round" strokeLinejoin="round" />;
    case 'pen': {
      const pts = penPoints(item, W, H);
      if (pts.length === 0) return null;
      return <polyline points={poly(pts)} fill="none" stroke={colour} strokeWidth={sw} strokeLinecap="round" strokeLinejoin="round" />;
    }
    case 'text': {
      const F = Math.min(240, Math.max(1, (num(item.size, 16) * W) / 800));
      return (
        <text x={x} y={y} fontSize={F} fontWeight={600} fill={colour} stroke="rgba(0,0,0,.65)" strokeWidth={Math.max(0.5, 0.06 * F)} paintOrder="stroke">
          {textLines(item).map((line, i) => (
            <tspan key={i} x={x} y={y + i * 1.2 * F}>
              {line}
            </tspan>
          ))}
        </text>
      );
    }
    default:
      return null;
  }
}

/** `lazy`: the image is fetched and decoded only when it comes near the view (long grids). */
export function AnnotatedShotImage({ src, alt, items, onError, lazy = false }: { src: string; alt: string; items?: unknown; onError?: () => void; lazy?: boolean }) {
  const imgRef = useRef<HTMLImageElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [size, setSize] = useState<{ W: number; H: number } | null>(null);
  const [shown, setShown] = useState(0);

  // The natural size, read on load and for a short while after the source changes.
  useEffect(() => {
    setSize(null);
    let raf = 0;
    const until = performance.now() + 2000;
    const poll = () => {
      const img = imgRef.current;
      if (img && img.naturalWidth > 0 && img.naturalHeight > 0) {
        setSize({ W: img.naturalWidth, H: img.naturalHeight });
        return;
      }
      // A lazy image may wait off screen for long; its load event alone brings the size.
      if (!lazy && performance.now() < until) raf = requestAnimationFrame(poll);
    };
    raf = requestAnimationFrame(poll);
    return () => cancelAnimationFrame(raf);
  }, [src, lazy]);

  const measure = () => {
    const img = imgRef.current;
    if (!img) return;
    const { clientWidth: cw, clientHeight: ch, naturalWidth: nw, naturalHeight: nh } = img;
    setShown(cw === 0 || ch === 0 || nw === 0 || nh === 0 ? cw : Math.min(cw, (ch * nw) / nh));
  };

  useEffect(() => {
    const img = imgRef.current;
    if (!img || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(img);
    return () => ro.disconnect();
  }, []);

  const mosaics = Array.isArray(items) ? items.filter((i): i is Item => !!i && typeof i === 'object' && (i as Item).kind === 'mosaic') : [];

  useLayoutEffect(() => {
    const img = imgRef.current;
    const canvas = canvasRef.current;
    if (!img || !canvas || !size) return;
    const ctx = canvas.getContext('2d');
    const parent = (img.offsetParent as HTMLElement | null) ?? img.parentElement;
    if (!ctx || !parent) return;
    const ir = img.getBoundingClientRect();
    const pr = parent.getBoundingClientRect();
    if (ir.width <= 0 || ir.height <= 0) return;
    const { W, H } = size;
    const k = Math.min(ir.width / W, ir.height / H);
    const dw = W * k;
    const dh = H * k;
    const r = window.devicePixelRatio || 1;
    canvas.style.left = `${ir.left - pr.left + (ir.width - dw) / 2}px`;
    canvas.style.top = `${ir.top - pr.top + (ir.height - dh) / 2}px`;
    canvas.style.width = `${dw}px`;
    canvas.style.height = `${dh}px`;
    canvas.width = Math.round(dw * r);
    canvas.height = Math.round(dh * r);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.imageSmoothingEnabled = false;
    for (const m of mosaics) {
      const tw = num(m.w) * dw * r;
      const th = num(m.h) * dh * r;
      if (tw < 2 || th < 2) continue;
      const block = Math.max(2, Math.round((10 * dw * r) / Math.max(1, W)));
      const cx = Math.max(1, Math.round(tw / block));
      const cy = Math.max(1, Math.round(th / block));
      const small = document.createElement('canvas');
      small.width = cx;
      small.height = cy;
      const sctx = small.getContext('2d');
      if (!sctx) continue;
      sctx.imageSmoothingEnabled = true;
      try {
        sctx.drawImage(img, num(m.x) * W, num(m.y) * H, Math.max(1, num(m.w) * W), Math.max(1, num(m.h) * H), 0, 0, cx, cy);
        ctx.drawImage(small, num(m.x) * dw * r, num(m.y) * dh * r, tw, th);
      } catch {
        // An image the canvas may not read draws no mosaic; the others still draw.
      }
    }
    // Redrawn when the items, the size or the shown width change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items, size, shown]);

  const drawn = svgItems(items);
  return (
    <div className="annotated-image">
      <img
        ref={imgRef}
        loading={lazy ? 'lazy' : undefined}
        decoding={lazy ? 'async' : undefined}
        crossOrigin="anonymous"
        src={src}
        alt={alt}
        draggable={false}
        onLoad={() => {
          const img = imgRef.current;
          if (img && img.naturalWidth > 0) setSize({ W: img.naturalWidth, H: img.naturalHeight });
          measure();
        }}
        onError={onError}
      />
      <canvas ref={canvasRef} className="cls-thumb-mosaic" />
      {size && drawn.length > 0 ? (
        <svg className="cls-thumb-annot" viewBox={`0 0 ${size.W} ${size.H}`} preserveAspectRatio="xMidYMid meet" aria-hidden="true">
          {drawn.map((item, i) => (
            <Shape key={i} item={item} W={size.W} H={size.H} sw={strokeWidth(item, size.W, shown)} />
          ))}
        </svg>
      ) : null}
    </div>
  );
}
