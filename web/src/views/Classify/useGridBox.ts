// The grid box as the windowed grid needs it: its scroll position, size, spacing and a drawn
// card's height, read again on scroll (once a frame) and on resize; and the watcher that draws a
// card's thumbnail once the card comes near the visible part.
import { useCallback, useEffect, useRef, useState } from 'react';
import { createNearWatcher } from './nearView';

// Grid thumbnails are drawn once their card is near the visible part. The observer's root is the
// grid box, so no scrolled ancestor clips the margin: a thumbnail comes a little before its card
// scrolls into sight (within a grid's height), not for every card the grid keeps drawn around it.
const THUMB_NEAR_MARGIN = '100% 0px';

// The grid's spacing as the style sheet sets it, until the grid box is measured.
const GRID_GAP = 10;
const GRID_PAD = 8;

export type GridBox = { scrollTop: number; width: number; height: number; gap: number; pad: number; rowHeight: number | null };

/** The grid box's element, its last reading, how to read it again, and the near-view watcher of its cards. */
export function useGridBox() {
  const gridRef = useRef<HTMLDivElement | null>(null);
  const [nearGrid] = useState(() => createNearWatcher(() => gridRef.current, THUMB_NEAR_MARGIN));
  useEffect(() => () => nearGrid.stop(), [nearGrid]);
  // Only the cards near the grid box's visible part are in the page; the rows above and below
  // them are empty space of their height, so the scroll bar stays that of the whole grid.
  const [gridBox, setGridBox] = useState<GridBox>({ scrollTop: 0, width: 0, height: 0, gap: GRID_GAP, pad: GRID_PAD, rowHeight: null });
  const readGridBox = useCallback(() => {
    const el = gridRef.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const gap = parseFloat(style.rowGap);
    const pad = parseFloat(style.paddingTop);
    const card = el.querySelector<HTMLElement>('.cls-card');
    const measured = card ? card.getBoundingClientRect().height : 0;
    setGridBox((b) => {
      const next = {
        scrollTop: el.scrollTop,
        width: el.clientWidth,
        height: el.clientHeight,
        gap: Number.isFinite(gap) ? gap : GRID_GAP,
        pad: Number.isFinite(pad) ? pad : GRID_PAD,
        rowHeight: measured > 0 ? measured : b.rowHeight,
      };
      const same = (Object.keys(next) as (keyof GridBox)[]).every((k) => next[k] === b[k]);
      return same ? b : next;
    });
  }, []);
  useEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    let frame = 0;
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(() => {
        frame = 0;
        readGridBox();
      });
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => readGridBox());
    resized?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resized?.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [readGridBox]);
  return { gridRef, gridBox, readGridBox, nearGrid };
}
