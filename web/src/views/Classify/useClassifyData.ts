// What the tab reads for the open evidence item: its shots, their annotations, notes and preset
// categories, and the media server's base; read again when shots or tags change elsewhere.
import { useCallback, useEffect, useRef, useState } from 'react';
import { appApi } from '../../index/appApi';
import { activeProjectView, caseInfoSnapshot } from '../../index/currentCase';
import { onWindowEvent } from '../../index/events';
import { mediaServerBaseCached } from '../../index/mediaClient';
import { loadLinks, loadTags, onTagsChanged, setCurrentEvidenceItem } from '../../index/tagStore';
import { annotationItemsOf, SHOTS_EVENT } from '../../shots/shotHelpers';
import type { ClassifyShot, ShotNoteLine } from './classifyModel';

/** The item's shots and what belongs to them; `bump` asks for the tags, links and notes to be drawn (and notes read) again. */
export function useClassifyData(showError: (e: unknown) => void) {
  const [item] = useState(() => activeProjectView());
  const [caseId] = useState(() => caseInfoSnapshot()?.id ?? '');
  const [shots, setShots] = useState<ClassifyShot[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [annotatedIds, setAnnotatedIds] = useState<Set<number>>(new Set());
  const [annotations, setAnnotations] = useState<Map<number, unknown[]>>(new Map());
  const [categories, setCategories] = useState<Map<string, number[]>>(new Map());
  const [notes, setNotes] = useState<Map<number, ShotNoteLine[]>>(new Map());
  const [version, setVersion] = useState(0);
  const [base, setBase] = useState('');
  const bump = useCallback(() => setVersion((v) => v + 1), []);
  const aliveRef = useRef(true);

  const readAnnotations = useCallback(() => {
    if (!item.id) return;
    appApi.shotAnnotatedIds(item.id).then(
      (ids) => aliveRef.current && setAnnotatedIds(new Set(Array.isArray(ids) ? (ids as number[]) : [])),
      (e) => console.warn('[classify] annotated ids not read', e),
    );
    appApi.shotAnnotationsAll(item.id).then(
      (rows) => {
        if (!aliveRef.current) return;
        const map = new Map<number, unknown[]>();
        for (const r of (Array.isArray(rows) ? rows : []) as { shotId: number; items: unknown }[]) map.set(r.shotId, annotationItemsOf(r.items));
        setAnnotations(map);
      },
      (e) => console.warn('[classify] annotations not read', e),
    );
  }, [item.id]);

  const readShots = useCallback(async () => {
    const list = await appApi.shotsList(item.id);
    if (aliveRef.current) setShots(Array.isArray(list) ? (list as ClassifyShot[]) : []);
  }, [item.id]);

  useEffect(() => {
    aliveRef.current = true;
    mediaServerBaseCached().then(
      (b) => aliveRef.current && setBase(b),
      (e) => console.warn('[classify] media server unknown', e),
    );
    if (!item.id) return;
    setCurrentEvidenceItem(item.id);
    void (async () => {
      try {
        await loadTags(caseId, true);
        await loadLinks([item.id], true);
        await readShots();
      } catch (e) {
        if (aliveRef.current) showError(e);
      } finally {
        if (aliveRef.current) setLoaded(true);
      }
      if (!aliveRef.current) return;
      readAnnotations();
      appApi.videoCategories(item.id).then(
        (pairs) => {
          if (!aliveRef.current) return;
          const map = new Map<string, number[]>();
          for (const [videoId, tagId] of Array.isArray(pairs) ? pairs : []) map.set(videoId, [...(map.get(videoId) ?? []), tagId]);
          setCategories(map);
        },
        (e) => console.warn('[classify] preset categories not read', e),
      );
    })();
    const offs = [
      onTagsChanged(bump),
      onWindowEvent(SHOTS_EVENT, () => {
        readShots().catch((e) => console.warn('[classify] shots not read again', e));
      }),
    ];
    window.addEventListener('focus', readAnnotations);
    return () => {
      aliveRef.current = false;
      offs.forEach((off) => off());
      window.removeEventListener('focus', readAnnotations);
    };
  }, [item.id, caseId, bump, readAnnotations, readShots, showError]);

  useEffect(() => {
    if (!item.id) return;
    let alive = true;
    appApi.shotNotesAll(item.id).then(
      (rows) => {
        if (!alive) return;
        const map = new Map<number, ShotNoteLine[]>();
        for (const r of rows) {
          const line = { kind: r.kind, purpose: r.purpose ?? '', body: r.body };
          map.set(r.shotId, [...(map.get(r.shotId) ?? []), line]);
        }
        setNotes(map);
      },
      (e) => console.warn('[classify] notes not read', e),
    );
    return () => {
      alive = false;
    };
  }, [item.id, version]);

  return { item, shots, setShots, loaded, annotatedIds, annotations, categories, notes, version, bump, base, aliveRef };
}
