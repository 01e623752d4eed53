// The player's pure rules: time texts, the step field, clip sequences with their seams, and the
// geometry of the shot strip and the dot bar.

/** H:MM:SS.d with the tenths cut, not rounded. */
export function formatLong(secs: number): string {
  const ds = Math.floor((Number.isFinite(secs) && secs > 0 ? secs : 0) * 10 + 1e-6);
  const h = Math.floor(ds / 36000);
  const m = Math.floor((ds % 36000) / 600);
  const s = Math.floor((ds % 600) / 10);
  return `${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}.${ds % 10}`;
}

/** The step field: its digits, the first three of them, clamped to 1..100; none gives 1. */
export function parseStepAmount(text: string): number {
  const digits = text.replace(/\D/g, '').slice(0, 3);
  if (digits === '') return 1;
  return Math.min(100, Math.max(1, Number(digits)));
}

export const playbackRates = [0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 8, 10] as const;

export interface ClipSequence {
  clips: string[];
  durations: number[];
  offsets: number[];
  total: number;
  /** At least two clips, every duration known and a total above 0. */
  active: boolean;
}

/**
 * The clips of a video with their offsets. A clip's duration is the playing element's for the
 * current clip, else the last one seen, else the stored one when finite and above 0.
 */
export function clipSequence(
  clips: string[],
  current: string,
  elementDuration: number,
  seen: Record<string, number>,
  stored: (path: string) => number | null | undefined,
): ClipSequence {
  const good = (d: unknown): d is number => typeof d === 'number' && Number.isFinite(d) && d > 0;
  const durations = clips.map((c) => {
    if (c === current && good(elementDuration)) return elementDuration;
    if (good(seen[c])) return seen[c];
    const s = stored(c);
    return good(s) ? s : NaN;
  });
  const offsets: number[] = [];
  let run = 0;
  for (const d of durations) {
    offsets.push(run);
    run += d;
  }
  const known = durations.every((d) => Number.isFinite(d));
  const total = clips.length > 0 && known ? offsets[offsets.length - 1]! + durations[durations.length - 1]! : 0;
  return { clips, durations, offsets, total, active: clips.length >= 2 && known && total > 0 };
}

export interface SeekTarget {
  clip: number;
  time: number;
}

/** Where a step of `step` seconds from `time` in clip `index` lands, across seams. */
export function stepTarget(seq: ClipSequence, index: number, time: number, step: number): SeekTarget {
  let i = index;
  let t = time + step;
  const half = Math.abs(step) / 2;
  if (t < 0) {
    while (t < 0 && i > 0) {
      i -= 1;
      t += seq.durations[i]!;
    }
    if (t < 0) t = 0;
  } else if (t >= seq.durations[i]! - half) {
    while (i < seq.clips.length - 1 && t >= seq.durations[i]! - half) {
      t -= seq.durations[i]!;
      i += 1;
    }
    if (t < 0) t = 0;
  }
  if (i === seq.clips.length - 1) t = Math.min(t, seq.durations[i]!);
  return { clip: i, time: t };
}

/** The clip and the time inside it of a logical time. */
export function seekTarget(seq: ClipSequence, logical: number): SeekTarget {
  const t = Math.min(seq.total, Math.max(0, logical));
  let i = seq.clips.findIndex((_, k) => seq.offsets[k]! + seq.durations[k]! > t);
  if (i < 0) i = seq.clips.length - 1;
  return { clip: i, time: Math.min(seq.durations[i]!, Math.max(0, t - seq.offsets[i]!)) };
}

/**
 * The frame rate a file gives, from the figure ffmpeg prints with two decimals: a figure that
 * stands for n·1000/1001 (29.97, 23.98, 59.94) is that fraction, so that frame numbers stay right
 * far into a long recording. None for a figure that is missing, not finite or not above 0.
 */
export function fileFrameRate(printed: unknown): number | null {
  if (typeof printed !== 'number' || !Number.isFinite(printed) || printed <= 0) return null;
  const n = Math.round(printed * 1.001);
  const fraction = (n * 1000) / 1001;
  const whole = Math.abs(printed - Math.round(printed)) < 0.001;
  return !whole && Math.abs(printed - fraction) < 0.006 ? fraction : printed;
}

// The web view keeps media times in whole microseconds and starts each frame at its time rounded
// to the nearest microsecond: a time half a microsecond before a frame's exact start shows that
// frame, and one a whole microsecond before its rounded start shows the frame before.
const FRAME_TOLERANCE_SECS = 0.5e-6;
// A frame step lands this far past the start of its frame, never on the start itself, so that no
// rounding of the time in the web view shows the frame before it.
const FRAME_LANDING_SECS = 1e-5;

/**
 * The number (from 0) of the frame shown at `time` at `rate` frames a second; with a known
 * `duration` at most the last frame (the picture at the very end is the last frame).
 */
export function frameAt(time: number, rate: number, duration = 0): number {
  if (!(rate > 0) || !Number.isFinite(time) || time <= 0) return 0;
  const n = Math.floor((time + FRAME_TOLERANCE_SECS) * rate);
  if (!(duration > 0) || !Number.isFinite(duration)) return n;
  return Math.min(n, Math.max(0, Math.ceil((duration - FRAME_TOLERANCE_SECS) * rate) - 1));
}

/** Where a step of `frames` whole frames (negative: back) from `time` lands: just past that frame's start. */
export function frameLanding(time: number, rate: number, frames: number, duration = 0): number {
  return (frameAt(time, rate, duration) + frames) / rate + FRAME_LANDING_SECS;
}

/**
 * The step in seconds: whole frames when given or when the unit is frames, else the amount in
 * seconds. Given the element's time (and duration), a frame step goes from the frame shown there
 * to the frame it reaches, whatever the time inside the frame.
 */
export function stepSeconds(
  direction: number,
  fps: number,
  amount: number,
  unit: '秒' | '帧',
  frames?: number,
  from?: { time: number; duration: number },
): number {
  const f = fps > 0 ? fps : 30;
  const whole = frames ?? (unit === '帧' ? amount : undefined);
  if (whole === undefined) return amount * direction;
  if (!from) return (whole * direction) / f;
  return frameLanding(from.time, f, whole * direction, from.duration) - from.time;
}

/** A new fps estimate from the media-time gap between two presented frames. */
export function nextFps(fps: number, gap: number): number {
  return gap > 0 && gap < 1 ? 0.9 * fps + 0.1 / gap : fps;
}

/** Where a shot sits on the seek bar: its clip's offset plus its time in a sequence. */
export function logicalPos(
  seq: ClipSequence,
  currentClip: string,
  shot: { time: number; videoName: string },
  stem: (p: string) => string,
): number {
  if (!seq.active) return shot.time;
  const name = shot.videoName || stem(currentClip);
  const k = seq.clips.findIndex((c) => stem(c) === name);
  return k < 0 ? NaN : seq.offsets[k]! + shot.time;
}

// Strip and dot bar.

export const DETAIL_MIN = 220;
export const DETAIL_MAX = 560;

/** The stored detail-panel width, clamped; 268 when missing, not a number or 0. */
export function detailWidth(stored: string | null): number {
  const n = Number(stored);
  if (!stored || !Number.isFinite(n) || n === 0) return 268;
  return Math.min(DETAIL_MAX, Math.max(DETAIL_MIN, n));
}

/** The stored dot spacing when it is 6..40, else 0 (not usable). */
export function storedDotStep(stored: string | null): number {
  const n = Number(stored);
  return stored && Number.isFinite(n) && n >= 6 && n <= 40 ? n : 0;
}

export function autoDotStep(visibleWidth: number): number {
  return Math.max(6, Math.min(40, Math.floor((visibleWidth - 20) / 60)));
}

export function dotOverflow(scroll: number, visible: number, count: number, spacing: number): { left: number; right: number } {
  const track = count * spacing + 20;
  return {
    left: Math.max(0, Math.floor((scroll - 10) / spacing)),
    right: Math.max(0, Math.ceil((track - scroll - visible - 10) / spacing)),
  };
}

/** The centre of a dot's tip: the dot's centre, kept 270 px from either edge of the window. */
export function dotTipX(dotCentre: number, windowWidth: number): number {
  return Math.max(270, Math.min(dotCentre, windowWidth - 270));
}

export function cellWidth(stripHeight: number, stripWidth: number): number {
  return Math.min(560, Math.max(240, Math.round(stripHeight * 1.25)), stripWidth || 560);
}

/** The shift of the row of cells that puts the focused cell in the middle of a view `viewWidth` wide. */
export function stripOffset(viewWidth: number, cell: number, gap: number, focus: number): number {
  return Math.round(viewWidth / 2 - (focus * (cell + gap) + cell / 2));
}

/**
 * Whether cell i, drawn at the given scale about its centre, stands wholly inside a strip view
 * of the given width, the row moved by shift.
 */
export function cellInView(viewWidth: number, cell: number, gap: number, shift: number, i: number, scale = 1): boolean {
  const inset = (cell * (1 - scale)) / 2;
  const left = shift + i * (cell + gap) + inset;
  return left >= -0.5 && left + cell - 2 * inset <= viewWidth + 0.5;
}

export function cellLook(distance: number): { opacity: number; scale: number } {
  const d = Math.abs(distance);
  return { opacity: d === 0 ? 1 : Math.max(0.08, 1 - 0.35 * d), scale: Math.max(0.9, 1 - 0.05 * d) };
}

/** The cells moved by one wheel event. */
export function wheelCells(delta: number): number {
  return Math.max(1, Math.min(10, Math.round(Math.abs(delta) / 60)));
}

/** The strip's share of the player column from the divider's position, clamped to 0.2..2/3. */
export function stripShare(pointer: number, start: number, size: number, divider: number): number {
  const share = 1 - (pointer - start - divider / 2) / Math.max(1, size - divider);
  return Math.min(2 / 3, Math.max(0.2, share));
}

/** The time label of a strip cell. */
export function cellTimeLabel(logical: number, fileTime: number, imageIndex: number | null): string {
  if (imageIndex !== null) return `#${imageIndex + 1}`;
  const shown = Number.isFinite(logical) ? logical : fileTime;
  let label = `@${shown.toFixed(2)}s`;
  if (Math.abs(shown - fileTime) > 0.005) label += ` / @${fileTime.toFixed(2)}s`;
  return label;
}
