import { describe, expect, it } from 'vitest';
import {
  autoDotStep, cellLook, cellTimeLabel, clipSequence, detailWidth, dotOverflow, dotTipX, fileFrameRate, formatLong,
  frameAt, frameLanding, logicalPos, nextFps, parseStepAmount, seekTarget, stepSeconds, stepTarget, storedDotStep, stripOffset, cellInView, cellWidth, stripShare, wheelCells,
} from './playerMath';
import { isImageSetVideo } from '../../shots/shots';
import { formatClock as clockText } from '../../time';

const formatClock = (secs: number) => clockText(secs, 'hundredths');

describe('time texts', () => {
  it.each([
    [0, '0:00.00', '0:00:00.0'],
    [-3, '0:00.00', '0:00:00.0'],
    [NaN, '0:00.00', '0:00:00.0'],
    [59.999, '1:00.00', '0:00:59.9'],
    [75.456, '1:15.46', '0:01:15.4'],
    [3723.19, '62:03.19', '1:02:03.1'],
  ])('%s s reads %s and %s', (secs, clock, long) => {
    expect(formatClock(secs)).toBe(clock);
    expect(formatLong(secs)).toBe(long);
  });
});

describe('step field', () => {
  it.each([
    ['0', 1], ['250', 100], ['1a2', 12], ['', 1], ['abc', 1], ['7', 7], ['12345', 100], ['099', 99],
  ])('%j gives %i', (text, n) => expect(parseStepAmount(text)).toBe(n));

  it.each([
    [1, 30, 1, '秒', undefined, 1],
    [-1, 30, 3, '帧', undefined, -0.1],
    [1, 25, 5, '秒', 1, 0.04],
    [-1, 0, 1, '秒', 1, -1 / 30],
  ] as const)('direction %i at %i fps, %i %s, frames %s: %f s', (dir, fps, amount, unit, frames, secs) => {
    expect(stepSeconds(dir, fps, amount, unit, frames)).toBeCloseTo(secs, 9);
  });

  it('estimates fps only from gaps between 0 and 1 s', () => {
    expect(nextFps(30, 0.04)).toBeCloseTo(29.5, 9);
    expect(nextFps(30, 0)).toBe(30);
    expect(nextFps(30, 1.5)).toBe(30);
  });
});

describe('frames', () => {
  it.each([
    [25, 25],
    [30, 30],
    [24, 24],
    [12.5, 12.5],
    [29.97, 30000 / 1001],
    [23.98, 24000 / 1001],
    [59.94, 60000 / 1001],
    [14.99, 15000 / 1001],
    [29.5, 29.5],
  ])('a file that prints %f fps runs at %f', (printed, exact) => {
    expect(fileFrameRate(printed)).toBe(exact);
  });

  it.each([null, undefined, 0, -25, NaN, Infinity, '30'])('a file that prints %j gives no rate', (printed) => {
    expect(fileFrameRate(printed)).toBeNull();
  });

  // Times in frame k at each rate: its exact start, its start as the web view keeps it (the whole
  // microsecond nearest to it), the middle of the frame and the last moment before the next; and
  // a microsecond before that kept start, where the web view still shows frame k - 1.
  const frames = [1, 2, 7, 50, 180, 1001, 107892];
  const cases = [25, 30, 29.97, 24].flatMap((printed) =>
    frames.flatMap((k) => {
      const rate = fileFrameRate(printed)!;
      const start = k / rate;
      const kept = Math.round(start * 1e6) / 1e6;
      return [
        [printed, 'its exact start', start, k],
        [printed, 'its start in whole microseconds', kept, k],
        [printed, 'its middle', (k + 0.5) / rate, k],
        [printed, 'a tenth of a millisecond before the next', (k + 1) / rate - 1e-4, k],
        [printed, 'a microsecond before its start in whole microseconds', kept - 1e-6, k - 1],
      ] as const;
    }),
  );
  it.each(cases)('at %f fps, frame k at %s is frame %i', (printed, _where, time, k) => {
    expect(frameAt(time, fileFrameRate(printed)!)).toBe(k);
  });

  it('reads 2/30 s as the web view keeps it (0.066666 s, before frame 2 starts at 0.066667 s) as frame 1', () => {
    expect(frameAt(0.066666, 30)).toBe(1);
    expect(frameAt(0.066667, 30)).toBe(2);
    expect(frameAt(0.033333, 30)).toBe(1);
  });

  it('reads the frames of the recordings that showed the fault', () => {
    expect(frameAt(6, 30)).toBe(180);
    expect(frameAt(12.016, 25)).toBe(300);
    // An hour into a 29.97 fps recording its printed figure would be a frame behind.
    expect(frameAt(107892 / fileFrameRate(29.97)!, fileFrameRate(29.97)!)).toBe(107892);
    expect(Math.floor((107892 / fileFrameRate(29.97)!) * 29.97)).toBe(107891);
  });

  it.each([
    ['before the start', -1, 30, 0, 0],
    ['at 0', 0, 30, 10, 0],
    ['at the end: the last frame', 10, 30, 10, 299],
    ['past the end', 11, 30, 10, 299],
    ['one frame before the end', 10 - 1 / 30, 30, 10, 299],
    ['two frames before the end', 10 - 2 / 30, 30, 10, 298],
    ['at the end of a duration between frames', 4.03, 25, 4.03, 100],
    ['without a rate', 5, 0, 10, 0],
    ['at a time that is not a number', NaN, 25, 10, 0],
  ])('%s', (_name, time, rate, duration, frame) => {
    expect(frameAt(time, rate, duration)).toBe(frame);
  });

  // [rate as printed, time, duration, frames stepped, frame reached]
  it.each([
    [25, 2, 0, 1, 51],
    [25, 1.02, 0, 1, 26],
    [25, 1.02, 0, -1, 24],
    [30, 6, 0, 1, 181],
    [30, 6, 0, 2, 182],
    // 182/30 s cut to 6.066666 s still shows frame 181 (frame 182 starts at 6.066667 s).
    [30, Math.floor((182 / 30) * 1e6) / 1e6, 0, 1, 182],
    [29.97, 1001 * (1001 / 30000), 0, 1, 1002],
    [29.97, 1001 * (1001 / 30000), 0, -1, 1000],
    [24, 3.5, 0, 5, 89],
    [24, 3.5, 0, -5, 79],
    [30, 10, 10, -1, 298],
  ])('at %f fps from %f s (duration %f) a step of %i frames reaches frame %i', (printed, time, duration, n, frame) => {
    const rate = fileFrameRate(printed)!;
    const landing = time + stepSeconds(Math.sign(n), rate, 1, '秒', Math.abs(n), { time, duration });
    expect(frameAt(landing, rate, duration)).toBe(frame);
    // Just past the frame's start: the time shown and a shot's name are those of the frame.
    expect(landing - frame / rate).toBeGreaterThan(2e-6);
    expect(landing - frame / rate).toBeLessThan(1e-4);
  });

  it('steps in the unit of frames by the amount, from the frame shown', () => {
    const from = { time: 6.01, duration: 0 };
    expect(frameAt(6.01 + stepSeconds(1, 30, 3, '帧', undefined, from), 30)).toBe(183);
    expect(frameAt(6.01 + stepSeconds(-1, 30, 3, '帧', undefined, from), 30)).toBe(177);
    expect(stepSeconds(1, 30, 3, '秒', undefined, from)).toBe(3);
  });

  it('crosses a seam one frame at a time, both ways', () => {
    // Two clips of 2 s at 25 fps (frames 0..49 each).
    const seq = clipSequence(['/v/a.mp4', '/v/b.mp4'], '/v/a.mp4', 2, { '/v/b.mp4': 2 }, () => null);
    const step = (clip: number, time: number, n: number) =>
      stepTarget(seq, clip, time, stepSeconds(Math.sign(n), 25, 1, '秒', Math.abs(n), { time, duration: 2 }));
    const last = frameLanding(0, 25, 49);
    const forward = step(0, last, 1);
    expect([forward.clip, frameAt(forward.time, 25, 2)]).toEqual([1, 0]);
    const back = step(1, forward.time, -1);
    expect([back.clip, frameAt(back.time, 25, 2)]).toEqual([0, 49]);
    const inside = step(0, frameLanding(0, 25, 47), 1);
    expect([inside.clip, frameAt(inside.time, 25, 2)]).toEqual([0, 48]);
  });
});

describe('clip sequences', () => {
  const clips = ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'];
  const seq = clipSequence(clips, '/v/b.mp4', 10, { '/v/a.mp4': 10 }, (p) => (p === '/v/c.mp4' ? 5 : null));

  it('takes durations from the element, then those seen, then the stored ones', () => {
    expect(seq).toMatchObject({ durations: [10, 10, 5], offsets: [0, 10, 20], total: 25, active: true });
    expect(clipSequence(clips, '/v/b.mp4', 10, {}, () => null).active).toBe(false);
    expect(clipSequence(['/v/a.mp4'], '/v/a.mp4', 10, {}, () => null).active).toBe(false);
    expect(clipSequence(clips, '', NaN, {}, (p) => (p === '/v/a.mp4' ? Infinity : 3)).active).toBe(false);
  });

  it.each([
    ['forward over a seam', 0, 9.7, 1, 1, 0.7],
    ['back over a seam', 1, 0.2, -1, 0, 9.2],
    ['back past the first clip', 0, 0.3, -1, 0, 0],
    ['inside a clip', 1, 4, 1, 1, 5],
    ['over two seams', 0, 9, 12, 2, 1],
    ['past the end of the last clip', 2, 4.8, 3, 2, 5],
    ['half a step before a seam', 0, 9.4, 0.2, 0, 9.6],
    ['within half a step of a seam', 0, 9.85, 0.2, 1, 0.05],
  ])('%s', (_name, clip, time, step, toClip, toTime) => {
    const got = stepTarget(seq, clip, time, step);
    expect(got.clip).toBe(toClip);
    expect(got.time).toBeCloseTo(toTime, 9);
  });

  it.each([
    [-5, 0, 0],
    [0, 0, 0],
    [10, 1, 0],
    [22.5, 2, 2.5],
    [99, 2, 5],
  ])('logical %f is clip %i at %f', (logical, clip, time) => {
    expect(seekTarget(seq, logical)).toEqual({ clip, time });
  });

  it('places shots by their clip; a shot of no clip has no place', () => {
    const stem = (p: string) => p.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
    expect(logicalPos(seq, '/v/b.mp4', { time: 2, videoName: 'c' }, stem)).toBe(22);
    expect(logicalPos(seq, '/v/b.mp4', { time: 2, videoName: '' }, stem)).toBe(12);
    expect(logicalPos(seq, '/v/b.mp4', { time: 2, videoName: 'zz' }, stem)).toBeNaN();
    const single = clipSequence(['/v/a.mp4'], '/v/a.mp4', 10, {}, () => null);
    expect(logicalPos(single, '/v/a.mp4', { time: 2, videoName: 'zz' }, stem)).toBe(2);
  });
});

describe('strip and dot bar', () => {
  it.each([
    ['100', 220], ['9999', 560], [null, 268], ['abc', 268], ['0', 268], ['300', 300],
  ])('a stored detail width %j opens at %i', (stored, w) => expect(detailWidth(stored)).toBe(w));

  it.each([['50', 0], ['5', 0], ['6', 6], ['40', 40], [null, 0], ['x', 0]])('a stored dot step %j reads %i', (s, n) =>
    expect(storedDotStep(s)).toBe(n));

  it('spaces dots by the bar width within 6..40', () => {
    expect(autoDotStep(620)).toBe(10);
    expect(autoDotStep(100)).toBe(6);
    expect(autoDotStep(5000)).toBe(40);
  });

  it.each([
    [100, 1600, 270],
    [800, 1600, 800],
    [1500, 1600, 1330],
  ])('a dot at %i px in a %i px window has its tip at %i px', (x, w, at) => expect(dotTipX(x, w)).toBe(at));

  it('counts the dots hidden on each side', () => {
    expect(dotOverflow(0, 200, 100, 10)).toEqual({ left: 0, right: 81 });
    expect(dotOverflow(510, 200, 100, 10)).toEqual({ left: 50, right: 30 });
  });

  it('fades and shrinks cells by their distance from the focused one', () => {
    expect(cellLook(0)).toEqual({ opacity: 1, scale: 1 });
    expect(cellLook(2).opacity).toBeCloseTo(0.3, 9);
    expect(cellLook(2).scale).toBeCloseTo(0.9, 9);
    expect(cellLook(8)).toEqual({ opacity: 0.08, scale: 0.9 });
  });

  it('moves by wheel deltas and clamps the divider', () => {
    expect([wheelCells(10), wheelCells(120), wheelCells(5000)]).toEqual([1, 2, 10]);
    expect(stripShare(0, 0, 600, 8)).toBeCloseTo(2 / 3, 9);
    expect(stripShare(600, 0, 600, 8)).toBe(0.2);
    expect(stripShare(300, 0, 600, 8)).toBeCloseTo(0.5, 9);
  });

  it.each([
    [12.5, 12.5, null, '@12.50s'],
    [22.5, 2.5, null, '@22.50s / @2.50s'],
    [NaN, 3, null, '@3.00s'],
    [0, 0, 4, '#5'],
  ])('a cell at %f (file %f) is labelled %s', (logical, file, index, label) => {
    expect(cellTimeLabel(logical, file, index)).toBe(label);
  });

  it.each([
    [{ kind: 'images', files: [], path: '' }, true],
    [{ kind: 'video', files: ['/a.PNG', '/b.jpeg'], path: '/a.PNG' }, true],
    [{ kind: 'video', files: ['/a.png', '/b.mp4'], path: '/a.png' }, false],
    [{ kind: 'video', files: [], path: '/a.mp4' }, false],
  ])('%j is an image set: %s', (v, yes) => expect(isImageSetVideo(v)).toBe(yes));
});

describe('the row of cells', () => {
  it.each([
    [150, 1000, 240], [400, 1000, 500], [600, 1000, 560], [400, 200, 200], [400, 0, 500],
  ])('a strip %i px high and %i px wide has cells %i px wide', (h, w, cell) => expect(cellWidth(h, w)).toBe(cell));

  it.each([
    ['the first cell in the middle of a 1000 px view', 1000, 240, 0, 380],
    ['the fourth: three cells and gaps further left', 1000, 240, 3, 380 - 3 * 248],
    ['a view narrower than a cell keeps the cell centred', 200, 200, 0, 0],
  ])('%s', (_name, view, cell, focus, shift) => expect(stripOffset(view, cell, 8, focus)).toBe(shift));

  // A 1000 px view with 240 px cells and 8 px gaps.
  it.each([
    ['the centred first cell', 380, 0, true],
    ['its right neighbour, ending at 868', 380, 1, true],
    ['the next, cut by the right edge', 380, 2, false],
    ['the first cell, with the fourth centred', 380 - 3 * 248, 0, false],
    ['the third, with the fourth centred', 380 - 3 * 248, 2, true],
  ])('%s: in view %s', (_name, shift, i, yes) => expect(cellInView(1000, 240, 8, shift, i)).toBe(yes));

  it('a cell drawn smaller about its centre may stand whole where its box does not', () => {
    // The third cell's box is 876 to 1116 px; at 0.5 its drawing is 936 to 1056, still cut;
    // in a 1060 px view the drawing is whole while the box is not.
    expect(cellInView(1000, 240, 8, 380, 2, 0.5)).toBe(false);
    expect(cellInView(1060, 240, 8, 380, 2, 1)).toBe(false);
    expect(cellInView(1060, 240, 8, 380, 2, 0.5)).toBe(true);
  });
});
