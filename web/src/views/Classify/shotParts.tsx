// The pieces every grid card, index row and the detail pane draw for a shot: its thumbnail, its
// check box, its tag glyphs and its delete button.
import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import { demoBlocked } from '../../index/demoMode';
import { resolveCasePath } from '../../index/casePaths';
import { linksOf, type ShotTagWithCount } from '../../index/tagStore';
import { fileUrl } from '../../shots/shots';
import { AnnotatedShotImage } from '../shared/AnnotatedShotImage';
import type { ClassifyShot } from './classifyModel';

export interface ShotParts {
  thumb: (s: ClassifyShot) => ReactNode;
  /** The selection check box, on a card's corner or inline in a row. */
  checkBox: (s: ClassifyShot, inline: boolean) => ReactNode;
  /** The shot's first `max` tags. */
  glyphsOf: (s: ClassifyShot, max: number) => ShotTagWithCount[];
  /** The button that asks to delete the shot (refused in demo mode). */
  deleteButton: (s: ClassifyShot) => ReactNode;
}

/** The shot pieces of one drawing; the texts they repeat are looked up once by the caller. */
export function shotParts(opts: {
  base: string;
  annotations: ReadonlyMap<number, unknown[]>;
  selected: ReadonlySet<number>;
  tagById: ReadonlyMap<number, ShotTagWithCount>;
  missingText: string;
  checkText: string;
  deleteText: string;
  demo: boolean;
  onCheck: (e: ReactMouseEvent, shotId: number) => void;
  onDelete: (s: ClassifyShot) => void;
}): ShotParts {
  const { base, annotations, selected, tagById, missingText, checkText, deleteText, demo, onCheck, onDelete } = opts;
  const imageOf = (s: ClassifyShot) => {
    const rel = s.thumbRelPath || s.relPath || '';
    return rel && base ? fileUrl(base, resolveCasePath(rel), s.updatedMs) : '';
  };
  return {
    thumb: (s) => {
      const src = imageOf(s);
      if (!s.relPath && !s.thumbRelPath) return <div className="cls-missing">{missingText}</div>;
      return src ? <AnnotatedShotImage src={src} alt={s.name} items={annotations.get(s.id)} lazy /> : <div className="cls-thumb-wait" />;
    },
    checkBox: (s, inline) => {
      const on = selected.has(s.id);
      return (
        <span
          role="checkbox"
          aria-checked={on}
          tabIndex={0}
          title={checkText}
          aria-label={checkText}
          className={`${inline ? 'cls-check-inline' : 'cls-check'}${on ? ' on' : ''}`}
          onClick={(e) => onCheck(e, s.id)}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          {on ? '✓' : ''}
        </span>
      );
    },
    glyphsOf: (s, max) => linksOf(s.id).tagIds.map((id) => tagById.get(id)).filter((x): x is ShotTagWithCount => !!x).slice(0, max),
    deleteButton: (s) => (
      <button
        type="button"
        className={`cls-del${demo ? ' demo-off' : ''}`}
        title={deleteText}
        aria-label={deleteText}
        onClick={(e) => {
          e.stopPropagation();
          if (demoBlocked()) return;
          onDelete(s);
        }}
      >
        🗑
      </button>
    ),
  };
}
