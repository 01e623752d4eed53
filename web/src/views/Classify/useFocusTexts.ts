// The focus texts being typed: drafts shown at once, saved after a pause, and a pending save sent
// at once when the selection moves on or the tab closes.
import { useEffect, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import { appApi } from '../../index/appApi';
import { demoBlocked } from '../../index/demoMode';
import { createFocusSaver, type ClassifyShot } from './classifyModel';

export type FocusDraft = { purpose: string; note: string };

/** The drafts per shot and `changeFocus` for the detail pane's editor. */
export function useFocusTexts(opts: {
  singleId: number | null;
  aliveRef: MutableRefObject<boolean>;
  setShots: Dispatch<SetStateAction<ClassifyShot[]>>;
  showError: (e: unknown) => void;
  bump: () => void;
}) {
  const { singleId, aliveRef, setShots, showError, bump } = opts;
  const [focusDrafts, setFocusDrafts] = useState<Map<number, FocusDraft>>(new Map());
  const saverRef = useRef(
    createFocusSaver((shotId, purpose, note) => {
      appApi.shotSetFocus(shotId, purpose, note).then(
        () => {
          if (!aliveRef.current) return;
          setShots((prev) => prev.map((s) => (s.id === shotId ? { ...s, focusPurpose: purpose, focusNote: note } : s)));
          setFocusDrafts((prev) => {
            const next = new Map(prev);
            const d = next.get(shotId);
            if (d && d.purpose === purpose && d.note === note) next.delete(shotId);
            return next;
          });
        },
        (e) => {
          if (!aliveRef.current) {
            console.error('[classify] focus texts not saved', e);
            return;
          }
          setFocusDrafts((prev) => {
            const next = new Map(prev);
            next.delete(shotId);
            return next;
          });
          showError(e);
        },
      );
    }),
  );
  useEffect(() => {
    saverRef.current.flush();
  }, [singleId]);
  useEffect(() => () => saverRef.current.flush(), []);

  const changeFocus = (shotId: number, purpose: string, note: string) => {
    if (demoBlocked()) return;
    setFocusDrafts((prev) => new Map(prev).set(shotId, { purpose, note }));
    saverRef.current.schedule(shotId, purpose, note);
    bump();
  };

  return { focusDrafts, changeFocus };
}
