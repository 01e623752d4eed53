// The player's toolbar, docked under the picture or floating: moving through the video, the
// capture mode and the capture button, zoom, step and rate, the black-screen fix and the layout
// switches. Controls that need a video are disabled while none is loaded. Also the bar of the
// full-screen layout, which shares the moving buttons.
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { parseStepAmount, playbackRates } from './playerMath';
import { formatClock } from '../../time';

export type CaptureMode = 'single' | 'continuous';
export type StepUnit = '秒' | '帧';

export interface PlayerToolbarProps {
  t: (k: string, p?: Record<string, unknown>) => string;
  imageSet: boolean;
  /** The current file's video is loaded (its metadata arrived). */
  videoReady: boolean;
  hasFile: boolean;
  playing: boolean;
  preparing: boolean;
  floating: boolean;
  layoutRow: boolean;
  immersive: boolean;
  captureMode: CaptureMode;
  zoom: number;
  stepText: string;
  unit: StepUnit;
  rate: number;
  onToStart: () => void;
  onStep: (direction: 1 | -1) => void;
  onTogglePlay: () => void;
  onToEnd: () => void;
  onCaptureMode: (m: CaptureMode) => void;
  onCapture: () => void;
  onZoom: (z: number) => void;
  onStepText: (text: string) => void;
  onUnit: (u: StepUnit) => void;
  onRate: (r: number) => void;
  onBlackFix: () => void;
  onFloat: () => void;
  onLayout: () => void;
  onImmersive: () => void;
}

type MoveProps = Pick<PlayerToolbarProps, 't' | 'imageSet' | 'videoReady' | 'playing' | 'onToStart' | 'onStep' | 'onTogglePlay' | 'onToEnd'>;

/** To the start, a step back, play or pause, a step forward, to the end. */
function MoveButtons({ t, imageSet, videoReady, playing, onToStart, onStep, onTogglePlay, onToEnd }: MoveProps) {
  const noVideo = !videoReady;
  // Image sets step through their images; videos need to be loaded to move at all.
  const stepOff = !imageSet && noVideo;
  return (
    <span className="group">
      <button type="button" title={t('player.toolbar.to.seg.start')} disabled={imageSet || noVideo} onClick={onToStart}>⏮</button>
      <button type="button" title={t(imageSet ? 'player.toolbar.prev.image' : 'player.toolbar.back')} disabled={stepOff} onClick={() => onStep(-1)}>◀</button>
      <button type="button" className="play" title={t('player.toolbar.play.pause.title')} disabled={imageSet || noVideo} onClick={onTogglePlay}>
        {t(playing ? 'player.toolbar.pause' : 'player.toolbar.play')}
      </button>
      <button type="button" title={t(imageSet ? 'player.toolbar.next.image' : 'player.toolbar.forward')} disabled={stepOff} onClick={() => onStep(1)}>▶</button>
      <button type="button" title={t('player.toolbar.to.seg.end')} disabled={imageSet || noVideo} onClick={onToEnd}>⏭</button>
    </span>
  );
}

export function PlayerToolbar(p: PlayerToolbarProps) {
  const { t, imageSet } = p;
  const noVideo = !p.videoReady;
  const stepOff = !imageSet && noVideo;
  return (
    <div className="player-toolbar" role="toolbar" aria-label={t('player.toolbar.label')}>
      <MoveButtons {...p} />
      <span className="group" role="group" aria-label={t('player.capture.mode.label')}>
        {(['single', 'continuous'] as const).map((m) => (
          <button
            key={m}
            type="button"
            disabled={imageSet}
            aria-pressed={p.captureMode === m}
            title={t(`player.capture.mode.${m}.title`)}
            onClick={() => p.onCaptureMode(m)}
          >
            {t(`player.capture.mode.${m}`)}
          </button>
        ))}
      </span>
      <button
        type="button"
        className="primary capture"
        disabled={imageSet || noVideo}
        title={imageSet ? t('player.capture.disabled.images') : t('player.capture.title')}
        onClick={p.onCapture}
      >
        {t('player.capture.short')}
      </button>
      <span className="group">
        <button type="button" title={t('player.toolbar.zoom.out')} disabled={stepOff} onClick={() => p.onZoom(Math.max(0.5, p.zoom / 1.25))}>−</button>
        <span className="zoom" title={t('player.toolbar.zoom.current')}>{Math.round(p.zoom * 100)}%</span>
        <button type="button" title={t('player.toolbar.zoom.in')} disabled={stepOff} onClick={() => p.onZoom(Math.min(10, p.zoom * 1.25))}>+</button>
      </span>
      <span className="group">
        <label title={t('player.toolbar.step.title')}>
          {t('player.toolbar.step')}
          <input
            value={p.stepText}
            maxLength={3}
            disabled={imageSet}
            onChange={(e) => p.onStepText(e.target.value)}
            onBlur={() => p.onStepText(String(parseStepAmount(p.stepText)))}
          />
        </label>
        <select aria-label={t('player.toolbar.step')} value={p.unit} disabled={imageSet} onChange={(e) => p.onUnit(e.target.value as StepUnit)}>
          <option value="帧">{t('player.step.frame')}</option>
          <option value="秒">{t('player.step.second')}</option>
        </select>
        <select aria-label={t('player.toolbar.rate')} value={p.rate} disabled={imageSet} onChange={(e) => p.onRate(Number(e.target.value))}>
          {playbackRates.map((r) => (
            <option key={r} value={r}>
              {r}×
            </option>
          ))}
        </select>
      </span>
      <button
        type="button"
        title={t('player.toolbar.blackfix.title')}
        disabled={p.preparing || !p.hasFile || (imageSet && !p.floating)}
        onClick={p.onBlackFix}
      >
        {t('player.toolbar.blackfix')}
      </button>
      <span className="group">
        <button type="button" title={t('player.toolbar.float.title')} onClick={p.onFloat}>
          {t(p.floating ? 'player.toolbar.dock' : 'player.toolbar.float')}
        </button>
        <button type="button" title={t(p.layoutRow ? 'player.layout.to.column.title' : 'player.layout.to.row.title')} onClick={p.onLayout}>
          {t(p.layoutRow ? 'player.layout.column' : 'player.layout.row')}
        </button>
        <button type="button" aria-pressed={p.immersive} onClick={p.onImmersive}>
          {t(p.immersive ? 'player.immersive.exit' : 'player.immersive.enter')}
        </button>
      </span>
    </div>
  );
}

export interface FullLayoutBarProps extends MoveProps {
  time: number;
  total: number;
  presetTags: ShotTagWithCount[];
  lowLag: boolean;
  onCapture: () => void;
  onLowLag: () => void;
  onExit: () => void;
}

/** The bar of the full-screen layout: the time, the preset tags (read only), moving, capture, low lag. */
export function FullLayoutBar(p: FullLayoutBarProps) {
  const { t } = p;
  return (
    <div className="player-fs-bar" role="toolbar" aria-label={t('player.toolbar.label')}>
      <span className="time">
        {formatClock(p.time, 'hundredths')} / {formatClock(p.total, 'hundredths')}
      </span>
      <span className="presets" title={t('player.detail.fs.readonly')}>
        {p.presetTags.map((tag) => (
          <span key={tag.id} className="tag-chip on">
            <TagGlyph tag={tag} size={10} />
            {tag.name}
          </span>
        ))}
      </span>
      <MoveButtons {...p} />
      <button type="button" className="primary" disabled={p.imageSet || !p.videoReady} title={t('player.capture.title')} onClick={p.onCapture}>
        {t('player.capture.short')}
      </button>
      <button type="button" aria-pressed={p.lowLag} onClick={p.onLowLag}>
        {t('player.corner.lag.short')}
        {p.lowLag ? ' ✓' : ''}
      </button>
      <button type="button" onClick={p.onExit}>
        {t('player.detail.fs.exit')}
      </button>
    </div>
  );
}
