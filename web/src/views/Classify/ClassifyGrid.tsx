// The grid of shot cards. Only the rows near the grid box's visible part are drawn (`gridWindow`);
// the rows above and below are empty space of their height. A card's thumbnail is drawn once the
// card comes near the visible part.
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { useI18n } from '../../i18n';
import { TagGlyph } from '../shared/TagGlyph';
import type { ClassifyShot, gridWindow } from './classifyModel';
import type { NearWatcher } from './nearView';
import type { ShotParts } from './shotParts';

/** A grid card's thumbnail box: its image is drawn once the card comes near the visible part of the grid, and then stays. */
function CardThumb({ near: watcher, children }: { near: NearWatcher; children: ReactNode }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    if (near || !ref.current) return;
    return watcher.watch(ref.current, () => setNear(true));
  }, [near, watcher]);
  return (
    <div className="cls-thumb" ref={ref}>
      {near ? children : null}
    </div>
  );
}

export interface ClassifyGridProps {
  gridRef: RefObject<HTMLDivElement | null>;
  hidden: boolean;
  cardWidth: number;
  shown: readonly ClassifyShot[];
  drawn: ReturnType<typeof gridWindow>;
  gap: number;
  selected: ReadonlySet<number>;
  /** Exactly one shot is selected: its card is the active one. */
  oneSelected: boolean;
  annotatedIds: ReadonlySet<number>;
  loaded: boolean;
  nearGrid: NearWatcher;
  parts: ShotParts;
  onClickShot: (e: ReactMouseEvent, shotId: number) => void;
  onOpenViewer: (shot: ClassifyShot) => void;
}

export function ClassifyGrid(props: ClassifyGridProps) {
  const { gridRef, hidden, cardWidth, shown, drawn, gap, selected, oneSelected, annotatedIds, loaded, nearGrid, parts } = props;
  const { onClickShot, onOpenViewer } = props;
  const { t } = useI18n();
  // Texts every card repeats, looked up once per drawing.
  const annotatedText = t('cls.card.annotated');
  return (
    <div className="cls-grid" ref={gridRef} hidden={hidden} style={{ '--cls-col': `${cardWidth}px` } as CSSProperties}>
      {drawn.rowsBefore > 0 ? <div className="cls-grid-space" style={{ height: drawn.rowsBefore * drawn.pitch - gap }} /> : null}
      {shown.slice(drawn.from, drawn.to).map((s) => {
        const only = oneSelected && selected.has(s.id);
        const glyphs = parts.glyphsOf(s, 3);
        return (
          <div
            key={s.id}
            role="button"
            tabIndex={0}
            data-shot-id={s.id}
            className={`cls-card${selected.has(s.id) ? ' sel' : ''}${only ? ' active' : ''}`}
            title={s.videoName ? `${s.name}\n${s.videoName}` : s.name}
            onClick={(e) => onClickShot(e, s.id)}
            onDoubleClick={() => onOpenViewer(s)}
          >
            <CardThumb near={nearGrid}>{parts.thumb(s)}</CardThumb>
            {parts.checkBox(s, false)}
            {annotatedIds.has(s.id) ? (
              <span className="cls-pen" title={annotatedText}>
                ✎
              </span>
            ) : null}
            <div className="cls-card-foot">
              <span className="cls-glyphs">
                {glyphs.length > 0 ? glyphs.map((tag) => <TagGlyph key={tag.id} tag={tag} title={tag.name} />) : <span className="cls-dot hollow" />}
              </span>
              <span className="cls-name">{s.name}</span>
              {parts.deleteButton(s)}
            </div>
          </div>
        );
      })}
      {drawn.rowsAfter > 0 ? <div className="cls-grid-space" style={{ height: drawn.rowsAfter * drawn.pitch - gap }} /> : null}
      {loaded && shown.length === 0 ? (
        <div className="cls-empty">
          <div className="title">{t('cls.empty.title')}</div>
          <div className="hint">{t('cls.empty.hint')}</div>
        </div>
      ) : null}
    </div>
  );
}
