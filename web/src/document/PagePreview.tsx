// One laid-out page as it will print, drawn with positioned elements at a zoom, with the
// selected block outlined. Every position comes from the layout; nothing is laid out here.
import type { CSSProperties, MouseEvent } from 'react';
import type { LaidOutPage, PageItem } from './layoutTypes';
import { fontStack } from './text';
import './pagePreview.css';

export interface PagePreviewProps {
  page: LaidOutPage;
  zoom: number;
  selectedBlockId?: string | null;
  onPick?: (blockId: string) => void;
  onEdit?: (blockId: string) => void;
}

/** Pixels per point at zoom 1 (96 / 72). */
export const PX_PER_PT = 1.3333333333333333;

const SELECTED = '#1d4ed8';

/** The box an item counts with for the selection outline, in points. */
export function itemBounds(it: PageItem): { x0: number; y0: number; x1: number; y1: number } {
  switch (it.t) {
    case 'path': {
      const xs = it.points.map((p) => p.x);
      const ys = it.points.map((p) => p.y);
      return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
    }
    case 'label':
      return { x0: it.x, y0: it.y, x1: it.x + it.size * Math.max(1, Array.from(it.text).length) * 0.6, y1: it.y + it.size * 1.3 };
    case 'text':
      return { x0: it.x, y0: it.y, x1: it.x + it.w, y1: it.y + it.size * 1.3 };
    case 'line':
      return { x0: Math.min(it.x1, it.x2), y0: Math.min(it.y1, it.y2), x1: Math.max(it.x1, it.x2), y1: Math.max(it.y1, it.y2) + 1 };
    default:
      return { x0: it.x, y0: it.y, x1: it.x + it.w, y1: it.y + it.h };
  }
}

/** The bounding box of a block's items on a page, or null when it has none there. */
export function blockBounds(page: LaidOutPage, blockId: string): { x0: number; y0: number; x1: number; y1: number } | null {
  let b: { x0: number; y0: number; x1: number; y1: number } | null = null;
  for (const it of page.items) {
    if (it.blockId !== blockId) continue;
    const r = itemBounds(it);
    b = b ? { x0: Math.min(b.x0, r.x0), y0: Math.min(b.y0, r.y0), x1: Math.max(b.x1, r.x1), y1: Math.max(b.y1, r.y1) } : r;
  }
  return b;
}

export function PagePreview({ page, zoom, selectedBlockId, onPick, onEdit }: PagePreviewProps) {
  const s = zoom * PX_PER_PT;
  const box = (x: number, y: number, w: number, h: number): CSSProperties => ({ position: 'absolute', left: x * s, top: y * s, width: w * s, height: h * s });
  // Where a text or label starts and the font it is set in; the size in points.
  const lettering = (x: number, y: number, size: number, family: 'sans' | 'serif', weight: number): CSSProperties => ({
    position: 'absolute', left: x * s, top: y * s, fontFamily: fontStack(family), fontWeight: weight, fontSize: size * s,
  });
  const handlers = (blockId: string) => ({
    'data-block-id': blockId,
    onClick: onPick ? (e: MouseEvent) => (e.stopPropagation(), onPick(blockId)) : undefined,
    onDoubleClick: onEdit ? (e: MouseEvent) => (e.stopPropagation(), onEdit(blockId)) : undefined,
  });
  const cursor = onPick ? 'pointer' : undefined;
  const vectors = page.items.filter((i): i is Extract<PageItem, { t: 'line' | 'path' }> => i.t === 'line' || i.t === 'path');
  const outline = selectedBlockId ? blockBounds(page, selectedBlockId) : null;

  const elements = page.items.map((it, i) => {
    const selected = selectedBlockId !== undefined && selectedBlockId !== null && it.blockId === selectedBlockId;
    const z = i + 1;
    switch (it.t) {
      case 'image':
        return (
          <img
            key={i}
            {...handlers(it.blockId)}
            src={it.src}
            alt=""
            loading="lazy"
            decoding="async"
            draggable={false}
            style={{ ...box(it.x, it.y, it.w, it.h), objectFit: 'contain', zIndex: z, cursor }}
          />
        );
      case 'pending': {
        const spin = 0.14 * Math.min(it.w, it.h) * s;
        return (
          <div key={i} className="doc-ph" {...handlers(it.blockId)} style={{ ...box(it.x, it.y, it.w, it.h), zIndex: z, cursor }}>
            <div className="doc-ph-spin" style={{ width: spin, height: spin }} />
          </div>
        );
      }
      case 'text':
      case 'label': {
        const color = selected ? SELECTED : it.color;
        const style: CSSProperties =
          it.t === 'text'
            ? {
                ...lettering(it.x, it.y + 0.2 * it.size, it.size, it.font === 'sans' ? 'sans' : 'serif', it.font === 'bold' ? 700 : 400),
                width: it.w * s,
                lineHeight: `${it.size * s}px`,
                textAlign: it.align,
                whiteSpace: 'pre-wrap',
                cursor,
              }
            : { ...lettering(it.x, it.y, it.size, 'sans', 600), lineHeight: 1.2, whiteSpace: 'pre', textShadow: '0 1px 2px rgba(0,0,0,.5)', pointerEvents: 'none' };
        return (
          <div key={i} {...handlers(it.blockId)} style={{ ...style, color, zIndex: z }}>
            {it.text}
          </div>
        );
      }
      case 'mosaic':
        return (
          <div
            key={i}
            {...handlers(it.blockId)}
            style={{
              ...box(it.x, it.y, it.w, it.h),
              background: 'repeating-conic-gradient(#8b97a6 0% 25%, #6b7a8c 0% 50%) 0 0 / 8px 8px',
              opacity: 0.9,
              pointerEvents: 'none',
              zIndex: z,
            }}
          />
        );
      case 'rect':
        return (
          <div
            key={i}
            {...handlers(it.blockId)}
            style={{
              ...box(it.x, it.y, it.w, it.h),
              boxSizing: 'border-box',
              ...(it.fill === 'solid'
                ? { background: it.color, opacity: it.opacity }
                : { background: 'transparent', border: `1px solid ${selected ? SELECTED : it.color}` }),
              zIndex: z,
              cursor,
            }}
          />
        );
      default:
        return null;
    }
  });

  return (
    <div className="doc-page-html" style={{ position: 'relative', width: page.w * s, height: page.h * s, background: '#fff', overflow: 'hidden' }}>
      {elements}
      {vectors.length > 0 && (
        <svg
          className="doc-page-lines"
          viewBox={`0 0 ${page.w} ${page.h}`}
          width={page.w * s}
          height={page.h * s}
          style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none', zIndex: page.items.length + 1 }}
        >
          {vectors.map((v, i) =>
            v.t === 'line' ? (
              <line key={i} x1={v.x1} y1={v.y1} x2={v.x2} y2={v.y2} stroke={v.color} strokeWidth={v.lineWidth} />
            ) : (
              <polyline
                key={i}
                points={v.points.map((p) => `${p.x},${p.y}`).join(' ')}
                fill="none"
                stroke={v.color}
                strokeWidth={v.lineWidth}
                strokeLinecap="round"
                strokeLinejoin="round"
              />
            ),
          )}
        </svg>
      )}
      {outline && (
        <div
          className="doc-block-outline"
          style={{
            ...box(outline.x0 - 3, outline.y0 - 3, outline.x1 - outline.x0 + 6, outline.y1 - outline.y0 + 6),
            boxSizing: 'border-box',
            border: '1px dashed #2f6feb',
            pointerEvents: 'none',
            zIndex: page.items.length + 2,
          }}
        />
      )}
    </div>
  );
}
