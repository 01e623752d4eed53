// The page canvas of the document tab: the laid-out pages at a zoom, continuous (each page in
// a lazy slot) or as spreads, with the selected block outlined and scrolled into view.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { PagePreview, PX_PER_PT } from '../../document/PagePreview';
import type { LaidOutPage, LayoutResult } from '../../document/layoutTypes';
import type { Selection } from './docTypes';

const READING_LINE = 32;
const NEAR_PX = 400;

/** A page's box that renders its page only while it is near the visible area. */
export function LazyPage({ page, zoom, eager, children }: { page: LaidOutPage; zoom: number; eager: boolean; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager || typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (eager || typeof IntersectionObserver === 'undefined' || !ref.current) return;
    const io = new IntersectionObserver((entries) => setNear(entries.some((e) => e.isIntersecting)), { rootMargin: `${NEAR_PX}px 0px` });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [eager]);
  useEffect(() => {
    if (!near) return;
    // Ask for the page's pictures so that they are cached when it shows.
    for (const it of page.items) if (it.t === 'image') new Image().src = it.src;
  }, [near, page]);
  const s = zoom * PX_PER_PT;
  return (
    <div ref={ref} className="dt-page" data-page={page.index} style={{ width: page.w * s, height: page.h * s }}>
      {near ? children : null}
    </div>
  );
}

function firstPageOf(layout: LayoutResult, blockId: string, shotId?: number): number {
  if (shotId !== undefined) {
    const p = layout.pages.find((pg) => pg.items.some((it) => it.blockId === blockId && 'shotId' in it && it.shotId === shotId && it.t === 'image'));
    if (p) return p.index;
  }
  return layout.pages.find((pg) => pg.items.some((it) => it.blockId === blockId))?.index ?? -1;
}

export interface DocCanvasProps {
  layout: LayoutResult | null;
  zoom: number;
  view: 'continuous' | 'spread';
  sel: Selection;
  onPick: (blockId: string) => void;
  onEdit: (blockId: string) => void;
  onScrollSelect: (blockId: string) => void;
  paused: boolean;
}

export function DocCanvas({ layout, zoom, view, sel, onPick, onEdit, onScrollSelect, paused }: DocCanvasProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const quietUntil = useRef(0);
  const frame = useRef(0);
  const picked = (blockId: string) => {
    if (blockId.startsWith('__')) return;
    quietUntil.current = Date.now() + 1200;
    onPick(blockId);
  };

  // Selecting in the outline scrolls the canvas to the block (or the key image).
  const target = sel.figure ? `${sel.figure.blockId}:${sel.figure.shotId}` : sel.blockId;
  useEffect(() => {
    if (!layout || !scroller.current || !target) return;
    if (Date.now() < quietUntil.current) return;
    const index = sel.figure ? firstPageOf(layout, sel.figure.blockId, sel.figure.shotId) : firstPageOf(layout, sel.blockId!);
    if (index < 0) return;
    const el = scroller.current.querySelector<HTMLElement>(`[data-page="${index}"]`);
    if (!el) return;
    quietUntil.current = Date.now() + 1200;
    const top = el.offsetTop - scroller.current.offsetTop;
    scroller.current.scrollTo?.({ top, behavior: 'smooth' });
    const t = setTimeout(() => el.scrollIntoView?.({ block: 'start', behavior: 'smooth' }), 120);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target]);

  const onScroll = () => {
    if (paused || !layout || Date.now() < quietUntil.current || frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const box = scroller.current;
      if (!box) return;
      const line = box.getBoundingClientRect().top + READING_LINE;
      const pages = Array.from(box.querySelectorAll<HTMLElement>('[data-page]'));
      let pageEl = pages[0];
      for (const p of pages) if (p.getBoundingClientRect().top <= line) pageEl = p;
      if (!pageEl) return;
      const page = layout.pages[Number(pageEl.dataset.page)];
      if (!page) return;
      const s = zoom * PX_PER_PT;
      const offset = line - pageEl.getBoundingClientRect().top;
      const items = page.items.filter((it) => !it.blockId.startsWith('__'));
      let hit = items[0];
      for (const it of items) if ('y' in it && it.y * s <= offset) hit = it;
      if (hit && hit.blockId !== sel.blockId) onScrollSelect(hit.blockId);
    });
  };

  if (!layout) return <div className="dt-canvas" />;
  const render = (page: LaidOutPage) => (
    <PagePreview page={page} zoom={zoom} selectedBlockId={sel.blockId} onPick={picked} onEdit={onEdit} />
  );
  let body: ReactNode;
  if (view === 'spread') {
    const rows: LaidOutPage[][] = [];
    layout.pages.forEach((p, i) => {
      if (i === 0 || i % 2 === 1) rows.push([p]);
      else rows[rows.length - 1].push(p);
    });
    body = rows.map((row) => (
      <div key={row[0].index} className="dt-spread">
        {row.map((p) => (
          <div key={p.index} className="dt-page" data-page={p.index}>
            {render(p)}
          </div>
        ))}
      </div>
    ));
  } else {
    body = layout.pages.map((p) => (
      <LazyPage key={p.index} page={p} zoom={zoom} eager={p.index < 2}>
        {render(p)}
      </LazyPage>
    ));
  }
  return (
    <div className="dt-canvas" ref={scroller} onScroll={onScroll} data-testid="doc-canvas">
      {body}
    </div>
  );
}
