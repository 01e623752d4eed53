import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../../testing/fakeBridge';
import { DraftSaver, SAVE_DELAY_MS } from './draftSaver';

interface Sent {
  text: string;
  expected: number | null;
  done: Deferred<number>;
}

function setup() {
  const sent: Sent[] = [];
  const snapshots: string[] = [];
  const errors: unknown[] = [];
  const saved: number[] = [];
  let snapshotFails = false;
  const saver = new DraftSaver({
    save: (text, expected) => {
      const done = deferred<number>();
      sent.push({ text, expected, done });
      return done.promise;
    },
    snapshot: async (text) => {
      if (snapshotFails) throw new Error('snapshot failed');
      snapshots.push(text);
    },
    onState: () => {},
    onSaved: (r) => saved.push(r),
    onError: (e) => errors.push(e),
  });
  return { saver, sent, snapshots, errors, saved, failSnapshot: (v: boolean) => (snapshotFails = v) };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the background save', () => {
  it('two edits within the delay send one save of the newest model', async () => {
    const { saver, sent } = setup();
    saver.schedule({ n: 1 });
    vi.advanceTimersByTime(SAVE_DELAY_MS - 100);
    saver.schedule({ n: 2 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    expect(sent.map((s) => [s.text, s.expected])).toEqual([['{"n":2}', null]]);
  });

  it('saves go one at a time and the newest model lands last', async () => {
    const { saver, sent, saved } = setup();
    saver.schedule({ n: 1 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    saver.schedule({ n: 2 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    saver.schedule({ n: 3 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    expect(sent).toHaveLength(1);
    sent[0].done.resolve(1);
    await flush();
    expect(sent.map((s) => s.text)).toEqual(['{"n":1}', '{"n":3}']);
    sent[1].done.resolve(2);
    await flush();
    expect(saved).toEqual([1, 2]);
  });

  it('keeps the replaced stored text before the first save only', async () => {
    const { saver, sent, snapshots } = setup();
    saver.keepBeforeSave('old text');
    saver.schedule({ n: 1 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    sent[0].done.resolve(1);
    saver.schedule({ n: 2 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    expect(snapshots).toEqual(['old text']);
    expect(sent).toHaveLength(2);
  });

  it('a failed snapshot stops the save and is reported; the next save tries again', async () => {
    const { saver, sent, snapshots, errors, failSnapshot } = setup();
    failSnapshot(true);
    saver.keepBeforeSave('old text');
    saver.schedule({ n: 1 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    expect(sent).toHaveLength(0);
    expect(errors).toHaveLength(1);
    failSnapshot(false);
    saver.schedule({ n: 2 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    expect(snapshots).toEqual(['old text']);
    expect(sent).toHaveLength(1);
  });

  it('sends nothing while blocked by a failed read', async () => {
    const { saver, sent } = setup();
    saver.schedule({ n: 1 });
    saver.setBlocked(true);
    expect(saver.schedule({ n: 2 })).toBe(false);
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
    expect(await saver.saveNow({ n: 3 }, 1)).toBeNull();
    expect(sent).toHaveLength(0);
  });

  it('the refresh save carries the revision and waits for a save in flight', async () => {
    const { saver, sent } = setup();
    saver.schedule({ n: 1 });
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    await flush();
    const now = saver.saveNow({ n: 2 }, 5);
    await flush();
    expect(sent).toHaveLength(1);
    sent[0].done.resolve(5);
    await flush();
    expect(sent[1]).toMatchObject({ text: '{"n":2}', expected: 5 });
    sent[1].done.resolve(6);
    expect(await now).toBe(6);
  });
});
