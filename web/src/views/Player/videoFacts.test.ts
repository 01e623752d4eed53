import { describe, expect, it } from 'vitest';
import { VideoFacts } from './videoFacts';

describe('video facts', () => {
  it('asks once per file for the playlist and the frame line together, and keeps the answer', async () => {
    const asked: string[] = [];
    const facts = new VideoFacts(async (p) => {
      asked.push(p);
      return { duration: 10, fps: p.endsWith('ntsc.mp4') ? 29.97 : 25 };
    });
    const [m, r] = await Promise.all([facts.of('/v/a.mp4'), facts.rateOf('/v/a.mp4')]);
    expect(m).toEqual({ duration: 10, fps: 25 });
    expect(r).toBe(25);
    expect(await facts.rateOf('/v/a.mp4')).toBe(25);
    expect(await facts.rateOf('/v/ntsc.mp4')).toBe(30000 / 1001);
    expect(asked).toEqual(['/v/a.mp4', '/v/ntsc.mp4']);
  });

  it('answers no rate for a failure or a file without one, and asks again after a failure', async () => {
    let fail = true;
    let calls = 0;
    const facts = new VideoFacts(async (p) => {
      calls += 1;
      if (p === '/v/still.mp4') return { duration: 3, fps: null };
      if (fail) throw { code: 'VIDEO.PROBE_FAILED', detail: 'x' };
      return { fps: 24 };
    });
    expect(await facts.rateOf('/v/still.mp4')).toBeNull();
    expect(await facts.rateOf('/v/a.mp4')).toBeNull();
    fail = false;
    expect(await facts.rateOf('/v/a.mp4')).toBe(24);
    expect(await facts.rateOf('/v/still.mp4')).toBeNull();
    expect(calls).toBe(3);
  });
});
