// The player's seek bar: the position over the whole video (over all clips of a sequence), the
// seams between clips, the shot marks, and the time under the pointer.
import { useRef, useState } from 'react';
import { formatLong, seekTarget, type ClipSequence } from './playerMath';
import { formatClock } from '../../time';
import { baseName } from '../../shots/shotHelpers';
import type { SeekMark } from '../../shots/shots';

export interface SeekBarProps {
  t: (k: string, p?: Record<string, unknown>) => string;
  seq: ClipSequence;
  clips: string[];
  clipIndex: number;
  time: number;
  total: number;
  marks: SeekMark[];
  posOf: (m: SeekMark) => number;
  highlight: number | null;
  onSeek: (t: number) => void;
  onMark: (m: SeekMark) => void;
}

export function SeekBar({ t, seq, clips, clipIndex, time, total, marks, posOf, highlight, onSeek, onMark }: SeekBarProps) {
  const barRef = useRef<HTMLDivElement | null>(null);
  const [tip, setTip] = useState<{ x: number; text: string } | null>(null);
  const at = (clientX: number) => {
    const r = barRef.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return 0;
    return (Math.min(Math.max(0, clientX - r.left), r.width) / r.width) * total;
  };
  const tipText = (logical: number) => {
    let text = formatClock(logical, 'hundredths');
    if (seq.active) {
      const target = seekTarget(seq, logical);
      text += ` ${target.clip !== clipIndex ? '→ ' : ''}${t('player.seek.segment.time', { index: target.clip + 1, time: formatClock(target.time, 'hundredths') })}`;
    }
    return text;
  };
  return (
    <div className="player-seek">
      <div
        ref={barRef}
        className="bar"
        role="slider"
        aria-label={t('player.seek.label')}
        aria-valuemin={0}
        aria-valuemax={total}
        aria-valuenow={time}
        tabIndex={-1}
        onPointerDown={(e) => {
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
          onSeek(at(e.clientX));
        }}
        onPointerMove={(e) => {
          if (e.buttons & 1) onSeek(at(e.clientX));
          else {
            const r = barRef.current?.getBoundingClientRect();
            setTip({ x: r ? e.clientX - r.left : 0, text: tipText(at(e.clientX)) });
          }
        }}
        onPointerLeave={() => setTip(null)}
      >
        <div className="fill" style={{ width: `${total > 0 ? (time / total) * 100 : 0}%` }} />
        {seq.active
          ? seq.offsets.slice(1).map((off, k) => (
              <span
                key={`seam-${k}`}
                className="seam"
                style={{ left: `${(off / total) * 100}%` }}
                title={t('player.seek.seam.title', { from: baseName(clips[k]!), to: baseName(clips[k + 1]!) })}
                onPointerDown={(e) => {
                  e.stopPropagation();
                  onSeek(off);
                }}
              />
            ))
          : null}
        {total > 0
          ? marks.map((m) => {
              const p = posOf(m);
              if (!Number.isFinite(p) || p < 0) return null;
              return (
                <span
                  key={`${m.id}-${m.name}`}
                  className={m.id === highlight ? 'mark big' : 'mark'}
                  style={{ left: `${(p / total) * 100}%` }}
                  title={`${t('player.seek.pin.title', { time: formatLong(p) })}\n${m.name}`}
                  onPointerDown={(e) => {
                    e.stopPropagation();
                    onMark(m);
                  }}
                />
              );
            })
          : null}
        {tip ? (
          <span className="tip" style={{ left: tip.x }}>
            {tip.text}
          </span>
        ) : null}
      </div>
      <span className="time">
        {formatClock(time, 'hundredths')} / {formatClock(total, 'hundredths')}
      </span>
    </div>
  );
}
