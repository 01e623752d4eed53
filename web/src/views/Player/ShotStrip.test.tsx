import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { t } from '../../i18n';
import type { ShotTagWithCount } from '../../index/tagStore';
import type { StripEntry } from '../../shots/shots';
import { ShotStrip } from './ShotStrip';

const entry = (id: number, time: number): StripEntry => ({
  id, name: `clip@${time.toFixed(2)}.png`, time, logicPos: null, videoName: 'clip', url: `u${id}`, path: `/c/${id}.png`,
  thumbRelPath: null, thumbUrl: `thumb${id}`, featured: 0, focusPurpose: '', focusNote: '',
});
const door: ShotTagWithCount = { id: 1, name: 'Door', nameLong: '', color: '', shortcut: null, sortOrder: 1, createdMs: 0, updatedMs: 0, shotCount: 1 };

function strip(open: boolean) {
  const calls = { focus: [] as number[], seek: [] as number[], del: [] as number[] };
  render(
    <ShotStrip
      t={t} entries={[entry(1, 1), entry(2, 2.5)]} open={open} onOpen={() => {}} focusIndex={0} selectedId={null}
      imageSet={false} hint={false} annotations={{}} posOf={(e) => e.time + 10} tagsOf={(id) => (id === 2 ? [door] : [])}
      onFocus={(i) => calls.focus.push(i)} onCell={() => {}} onOpenViewer={() => {}}
      onSeekEntry={(e) => calls.seek.push(e.id)} onDelete={(e) => calls.del.push(e.id)} onThumbError={() => {}}
      lowLag={false} onLowLag={() => {}} onResetShare={() => {}}
    />,
  );
  return calls;
}
const dot = (n: number) => document.querySelectorAll<HTMLElement>('.dot-bar .dot')[n - 1]!;
const tip = () => document.querySelector('.dot-tip');

describe('the tip of a dot', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('shows index and logical time at once while the strip is open, and closes 260 ms after the pointer left', () => {
    strip(true);
    fireEvent.pointerEnter(dot(2));
    expect(tip()?.textContent).toBe('2 @ 0:00:12.5');
    expect(tip()!.querySelector('button')).toBeNull();
    fireEvent.pointerLeave(dot(2));
    act(() => vi.advanceTimersByTime(250));
    expect(tip()).not.toBeNull();
    act(() => vi.advanceTimersByTime(10));
    expect(tip()).toBeNull();
  });

  it('waits a second while the strip is collapsed, then offers thumbnail, times, tags, locate and delete', () => {
    const calls = strip(false);
    fireEvent.pointerEnter(dot(2));
    act(() => vi.advanceTimersByTime(999));
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const shown = tip()!;
    expect(shown.querySelector('img')?.getAttribute('src')).toBe('thumb2');
    expect(shown.textContent).toContain('2 · @ 0:00:02.5 · 逻辑 0:00:12.5');
    expect(shown.textContent).toContain('Door');
    // Moving from the dot onto the tip keeps it open.
    fireEvent.pointerLeave(dot(2));
    fireEvent.pointerEnter(shown);
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByText('Locate'));
    expect(calls).toEqual({ focus: [1], seek: [2], del: [] });
    expect(tip()).toBeNull();

    fireEvent.pointerEnter(dot(1));
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByText('Delete'));
    expect(calls.del).toEqual([1]);
  });

  it('leaving the dot before the delay shows no tip', () => {
    strip(false);
    fireEvent.pointerEnter(dot(1));
    act(() => vi.advanceTimersByTime(500));
    fireEvent.pointerLeave(dot(1));
    act(() => vi.advanceTimersByTime(2000));
    expect(tip()).toBeNull();
  });
});
