// The tab's stored view state: grid or list, pane widths, the side split, the list's columns and
// thumbnail size and the grid's card width; each kept under its "nubix.classify.*" key.
import { useEffect, useRef, useState, type RefObject } from 'react';
import {
  fittedCardWidth, readCardWidth, readColWidths, readListThumb, readPanes, readSideSplit, readView, storeValue, VIEW_KEYS,
  type ClassifyView,
} from './classifyModel';

/** The view state; while no card width was chosen, the grid's cards are fitted to its width as the shots shown change. */
export function useViewLayout(gridRef: RefObject<HTMLDivElement | null>, shownCount: number) {
  const [view, setView] = useState<ClassifyView>(readView);
  const [panes, setPanes] = useState(readPanes);
  const [sideSplit, setSideSplit] = useState(readSideSplit);
  const [colWidths, setColWidths] = useState(readColWidths);
  const [listThumb, setListThumb] = useState(readListThumb);
  const [cardWidth, setCardWidth] = useState<number | null>(readCardWidth);
  const fittingRef = useRef(readCardWidth() === null);

  useEffect(() => storeValue(VIEW_KEYS.view, view), [view]);
  useEffect(() => storeValue(VIEW_KEYS.colWidths, colWidths), [colWidths]);
  useEffect(() => storeValue(VIEW_KEYS.listThumb, String(listThumb)), [listThumb]);
  useEffect(() => {
    if (cardWidth !== null) storeValue(VIEW_KEYS.cardWidth, String(cardWidth));
  }, [cardWidth]);
  useEffect(() => {
    if (!fittingRef.current || view !== 'grid') return;
    const width = gridRef.current?.clientWidth ?? 0;
    if (width > 0) setCardWidth(fittedCardWidth(width));
  }, [shownCount, view, gridRef]);

  /** The card width the user chose: fitting stops. */
  const chooseCardWidth = (change: (w: number | null) => number) => {
    fittingRef.current = false;
    setCardWidth(change);
  };

  return { view, setView, panes, setPanes, sideSplit, setSideSplit, colWidths, setColWidths, listThumb, setListThumb, cardWidth, chooseCardWidth };
}
