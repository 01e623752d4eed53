// The index list: one row per shot shown (number, thumbnail with its marks, video, tags, time, notes
// and focus texts, actions), with columns resized by their grips and the thumbnail size stepped.
import type { CSSProperties, Dispatch, MouseEvent as ReactMouseEvent, SetStateAction } from 'react';
import { useI18n } from '../../i18n';
import { tagColor } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import {
  COL_MIN, listTimeText, noteLineKind, shotSortTime, stepListThumb, THUMB_STEP, type ClassifyShot, type ShotNoteLine, type VideoOfShot,
} from './classifyModel';
import { startDrag } from './pointerDrag';
import type { ShotParts } from './shotParts';

const COL_KEYS = ['num', 'thumb', 'video', 'tags', 'time', 'notes', 'action'] as const;

export interface IndexListProps {
  shown: readonly ClassifyShot[];
  selected: ReadonlySet<number>;
  notes: ReadonlyMap<number, ShotNoteLine[]>;
  annotations: ReadonlyMap<number, unknown[]>;
  videoOf: (s: ClassifyShot) => VideoOfShot;
  listThumb: number;
  onListThumb: (thumb: number) => void;
  colWidths: number[];
  onColWidths: Dispatch<SetStateAction<number[]>>;
  parts: ShotParts;
  onClickShot: (e: ReactMouseEvent, shotId: number) => void;
  onOpenViewer: (shot: ClassifyShot) => void;
  onOpenInPlayer: (shot: ClassifyShot) => void;
}

export function IndexList(props: IndexListProps) {
  const { shown, selected, notes, annotations, videoOf, listThumb, onListThumb, colWidths, onColWidths, parts } = props;
  const { onClickShot, onOpenViewer, onOpenInPlayer } = props;
  const { t } = useI18n();
  const gridTemplate = colWidths.map((w) => `${w}px`).join(' ');
  const stepThumb = (delta: number) => {
    const next = stepListThumb(listThumb, colWidths, delta);
    onListThumb(next.thumb);
    onColWidths(next.colWidths);
  };
  return (
    <div className="idx-table" role="table" style={{ '--idx-thumb': `${listThumb}px` } as CSSProperties}>
      <div className="idx-row idx-head" role="row" style={{ gridTemplateColumns: gridTemplate }}>
        {COL_KEYS.map((key, i) => (
          <div key={key} className={`idx-cell c-${key}`} role="columnheader">
            {t(`cls.col.${key}`)}
            {key === 'thumb' ? (
              <span className="idx-thumb-btns">
                <button type="button" title={t('cls.thumb.smaller')} aria-label={t('cls.thumb.smaller')} onClick={() => stepThumb(-THUMB_STEP)}>
                  −
                </button>
                <button type="button" title={t('cls.thumb.bigger')} aria-label={t('cls.thumb.bigger')} onClick={() => stepThumb(THUMB_STEP)}>
                  +
                </button>
              </span>
            ) : null}
            <span
              className="idx-grip"
              title={t('cls.split.col')}
              onPointerDown={(e) => {
                const w0 = colWidths[i] ?? COL_MIN;
                startDrag(e, 'col-resizing', (dx) =>
                  onColWidths((cols) => cols.map((w, k) => (k === i ? Math.max(COL_MIN, w0 + dx) : w))),
                );
              }}
            />
          </div>
        ))}
      </div>
      {shown.map((s, n) => {
        const rowTags = parts.glyphsOf(s, 2);
        const lines = notes.get(s.id) ?? [];
        const items = annotations.get(s.id)?.length ?? 0;
        return (
          <div
            key={s.id}
            data-shot-id={s.id}
            className={`idx-row${selected.has(s.id) ? ' sel' : ''}`}
            role="row"
            style={{ gridTemplateColumns: gridTemplate }}
            onClick={(e) => onClickShot(e, s.id)}
            onDoubleClick={() => onOpenViewer(s)}
          >
            <div className="idx-cell c-num" role="cell">{n + 1}</div>
            <div className="idx-cell c-thumb" role="cell">
              <div className="idx-thumb">{parts.thumb(s)}</div>
              {s.featured ? <span className="idx-mark star" title={t('cls.mark.featured')}>★</span> : null}
              {items > 0 ? <span className="idx-mark pen" title={t('cls.mark.annotated', { n: items })}>✎</span> : null}
            </div>
            <div className="idx-cell c-video" role="cell">{videoOf(s).name}</div>
            <div className="idx-cell c-tags" role="cell">
              {rowTags.map((tag) => (
                <span key={tag.id} className="idx-chip" style={{ borderColor: tagColor(tag), color: tagColor(tag) }}>
                  <TagGlyph tag={tag} size={11} />
                  {tag.name}
                </span>
              ))}
            </div>
            <div className="idx-cell c-time" role="cell">{listTimeText(shotSortTime(s))}</div>
            <div className="idx-cell c-notes" role="cell">
              {lines.map((line, k) => {
                const kind = noteLineKind(line);
                return (
                  <div key={k} className={`idx-note t-${kind}`}>
                    <b>{t(`note.tag.${kind}`)}</b> {line.body}
                  </div>
                );
              })}
              {s.focusPurpose.trim() !== '' ? (
                <div className="idx-note t-focus">
                  <b>{t('cls.focus.purpose.tag')}</b> {s.focusPurpose}
                </div>
              ) : null}
              {s.focusNote.trim() !== '' ? (
                <div className="idx-note t-focus">
                  <b>{t('cls.focus.note.tag')}</b> {s.focusNote}
                </div>
              ) : null}
            </div>
            <div className="idx-cell c-action" role="cell">
              <button type="button" title={t('cls.action.play')} aria-label={t('cls.action.play')} onClick={(e) => {
                e.stopPropagation();
                onOpenInPlayer(s);
              }}>
                ▶
              </button>
              <button type="button" title={t('cls.action.fullscreen')} aria-label={t('cls.action.fullscreen')} onClick={(e) => {
                e.stopPropagation();
                onOpenViewer(s);
              }}>
                ⛶
              </button>
              {parts.checkBox(s, true)}
              {parts.deleteButton(s)}
            </div>
          </div>
        );
      })}
    </div>
  );
}
