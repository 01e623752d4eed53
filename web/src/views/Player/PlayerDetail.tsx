// The shot detail panel at the right of the player: the selected shot with its image, star and
// editor, or, without a selection, the preset tags. Its width is dragged at its left edge.
import { useRef } from 'react';
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { AnnotatedShotImage } from '../shared/AnnotatedShotImage';
import { DETAIL_MAX, DETAIL_MIN } from './playerMath';
import { ShotDetailEditor } from '../shared/ShotDetailEditor';
import { tagKeyLabel } from '../../shots/shotHelpers';
import type { StripEntry } from '../../shots/shots';

export interface PlayerDetailProps {
  t: (k: string, p?: Record<string, unknown>) => string;
  width: number;
  onWidth: (w: number) => void;
  /** The drag of the edge ended at `w`. */
  onWidthDone: (w: number) => void;
  selected: StripEntry | null;
  annotations: Record<number, unknown[]>;
  lockedTagIds: number[];
  tags: ShotTagWithCount[];
  presets: number[];
  onClose: () => void;
  onOpenViewer: (shotId: number) => void;
  onFeatured: (shotId: number, featured: boolean) => void;
  onFocus: (shotId: number, purpose: string, note: string) => void;
  onChanged: () => void;
  onTogglePreset: (tagId: number) => void;
}

export function PlayerDetail(p: PlayerDetailProps) {
  const { t, selected } = p;
  const drag = useRef<{ x: number; w: number } | null>(null);
  return (
    <aside className="player-detail" style={{ width: p.width }} aria-label={t('player.detail.title')}>
      <div
        className="detail-resize"
        title={t('player.detail.resize.title')}
        onPointerDown={(e) => {
          drag.current = { x: e.clientX, w: p.width };
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (d) p.onWidth(Math.min(DETAIL_MAX, Math.max(DETAIL_MIN, d.w - (e.clientX - d.x))));
        }}
        onPointerUp={() => {
          drag.current = null;
          p.onWidthDone(p.width);
        }}
      />
      <header>
        <strong>{t('player.detail.title')}</strong>
        {selected ? (
          <button type="button" onClick={p.onClose}>
            {t('player.detail.close')}
          </button>
        ) : null}
      </header>
      {selected ? (
        <>
          <div className="detail-name">{selected.name}</div>
          <div className="detail-image" onDoubleClick={() => p.onOpenViewer(selected.id)}>
            <AnnotatedShotImage src={selected.url} alt={selected.name} items={p.annotations[selected.id]} />
            <button
              type="button"
              className={selected.featured ? 'te-star on' : 'te-star'}
              title={t(selected.featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
              onClick={() => p.onFeatured(selected.id, !selected.featured)}
            >
              ★
            </button>
          </div>
          {selected.id > 0 ? (
            <ShotDetailEditor
              shotId={selected.id}
              lockedTagIds={p.lockedTagIds}
              featured={Boolean(selected.featured)}
              onFeaturedChange={(v) => p.onFeatured(selected.id, v)}
              focusPurpose={selected.focusPurpose}
              focusNote={selected.focusNote}
              onFocusChange={(purpose, note) => p.onFocus(selected.id, purpose, note)}
              onChanged={p.onChanged}
            />
          ) : null}
        </>
      ) : (
        <div className="detail-presets">
          {p.tags.map((tag, i) => (
            <button
              key={tag.id}
              type="button"
              className={p.presets.includes(tag.id) ? 'tag-chip on' : 'tag-chip'}
              aria-pressed={p.presets.includes(tag.id)}
              onClick={() => p.onTogglePreset(tag.id)}
            >
              <TagGlyph tag={tag} size={10} />
              <span className="key">{tagKeyLabel(tag.shortcut, i)}</span>
              <span>{tag.name}</span>
            </button>
          ))}
          <p>{t('player.tagbar.hint')}</p>
          <p>{t('player.detail.hint')}</p>
        </div>
      )}
    </aside>
  );
}
