// What is drawn over the player's picture: the keyboard hint at the top and the tag bar at the
// bottom, which share the picture's height and never cover each other, and the progress of a
// preparation. Their buttons are light on dark, readable over any picture.
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { remainText, tagKeyLabel } from '../../shots/shotHelpers';
import type { StripEntry } from '../../shots/shots';

type T = (k: string, p?: Record<string, unknown>) => string;

export interface PictureOverlaysProps {
  t: T;
  hint: boolean;
  onHintClose: () => void;
  imageSet: boolean;
  tagBar: boolean;
  tags: ShotTagWithCount[];
  /** Whether a chip is on: the shot's tag, or a preset tag without a shot. */
  isOn: (tagId: number) => boolean;
  lockedTagIds: number[];
  onChip: (tagId: number) => void;
  /** The shot the star and the viewer button stand for. */
  shot: StripEntry | null;
  playing: boolean;
  onStar: (shot: StripEntry) => void;
  onAnnotate: (shot: StripEntry) => void;
}

export function PictureOverlays(p: PictureOverlaysProps) {
  const { t, shot } = p;
  return (
    <div className="player-overlays">
      {p.hint ? (
        <div className="player-hint" role="note">
          <div className="head">
            <strong>{t('player.hint.title')}</strong>
            <button type="button" onClick={p.onHintClose}>
              {t('player.hint.close')}
            </button>
          </div>
          <div className="rows">
            <div>{t('player.hint.key.space')} · {t('player.hint.play.pause')}</div>
            <div>{t('player.hint.key.enter')} · {t('player.hint.capture')}</div>
            <div>→ · {t('player.hint.forward')}</div>
            <div>← · {t('player.hint.backward')}</div>
            {!p.imageSet ? <div>{t('player.hint.key.tab')} · {t('player.hint.switch.mode')}</div> : null}
            <small>{t('player.hint.sub')}</small>
          </div>
        </div>
      ) : null}
      {p.tagBar ? (
        <div className="player-tagbar" role="group" aria-label={t('player.tagbar.label')}>
          <span className="label">{t('player.tagbar.label')}</span>
          {p.tags.length === 0 ? <span className="empty">{t('player.tagbar.empty')}</span> : null}
          {p.tags.map((tag, i) => {
            const on = p.isOn(tag.id);
            return (
              <button key={tag.id} type="button" className={on ? 'tag-chip on' : 'tag-chip'} aria-pressed={on} onClick={() => p.onChip(tag.id)}>
                <TagGlyph tag={tag} size={10} />
                <span className="key">{tagKeyLabel(tag.shortcut, i)}</span>
                <span>{tag.name}</span>
                {p.lockedTagIds.includes(tag.id) ? <span title={t('player.tagbar.locked')}>🔒</span> : null}
              </button>
            );
          })}
          {shot && shot.id > 0 ? (
            <button
              type="button"
              className={shot.featured ? 'corner-star on' : 'corner-star'}
              title={t(shot.featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
              onClick={() => p.onStar(shot)}
            >
              ★
            </button>
          ) : null}
          {!p.playing && shot && shot.id > 0 ? (
            <button type="button" title={t('player.annot.enter')} onClick={() => p.onAnnotate(shot)}>
              {t('player.annot.enter.short')}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export interface Progress {
  kind: string;
  percent: number;
  remainingSecs: number;
}

/** The progress of a preparation (remux or transcode) with its stop button. */
export function PreparingOverlay({ t, title, progress, clips, body, onStop }: { t: T; title: string; progress: Progress | null; clips: boolean; body: string; onStop: () => void }) {
  return (
    <div className="player-progress" role="status">
      <strong>{title}</strong>
      {progress && !clips ? (
        <>
          <div className="bar">
            <div style={{ width: `${Math.max(0, Math.min(100, progress.percent))}%` }} />
          </div>
          <div>{t('player.transcode.remain', { percent: Math.round(progress.percent), remain: remainText(progress.remainingSecs, t) })}</div>
        </>
      ) : null}
      <p>{body}</p>
      <button type="button" onClick={onStop}>
        {t('player.transcode.abort')}
      </button>
    </div>
  );
}
