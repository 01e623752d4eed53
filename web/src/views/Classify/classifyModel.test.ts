import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VideoView } from '../../index/types';
import {
  clickSort, createFocusSaver, emptySelection, fittedCardWidth, GRID_UNSIZED_CARDS, gridWindow, initialSort, listTimeText, noteLineKind, plainClick, readCardWidth,
  readColWidths, readListThumb, readPanes, readSideSplit, readView, selectAllToggle, shiftClick, shotShown, sortShots,
  stepListThumb, toggleClick, treeCounts, videoGroups, videoIndex, videoOfShot, type ClassifyFilter, type ClassifyShot,
  type SortState,
} from './classifyModel';

const shot = (id: number, fields: Partial<ClassifyShot> = {}): ClassifyShot => ({
  id, fileId: 10, name: `s${id}.png`, relPath: `p/shots/raw/s${id}.png`, thumbRelPath: null, timeSecs: null, logicalTime: null,
  videoName: '', videoId: '', featured: 0, focusPurpose: '', focusNote: '', updatedMs: 0, ...fields,
});

const video = (id: string, name: string, files: Record<string, number>): VideoView =>
  ({ id, name, path: Object.keys(files)[0] ?? '', files: Object.keys(files).length > 1 ? Object.keys(files) : [], fileIds: files }) as unknown as VideoView;

describe('the video of a shot', () => {
  const index = videoIndex([
    video('va', ' Alpha ', { '/m/a.mp4': 10 }),
    video('vb', '', { '/m/b1.mp4': 20, '/m/b2.mp4': 21 }),
  ]);

  it.each([
    [shot(1, { fileId: 10 }), { key: 'va', name: 'Alpha', order: 0 }],
    [shot(2, { fileId: 21 }), { key: 'vb', name: 'b1', order: 1 }],
    [shot(3, { fileId: 99, videoId: 'gone', videoName: 'Old clip' }), { key: 'gone', name: 'Old clip', order: 9999 }],
    [shot(4, { fileId: 99 }), { key: '—', name: '—', order: 9999 }],
  ])('%#: found by its file id, else its own names after all others', (s, expected) => {
    expect(videoOfShot(s, index)).toEqual(expected);
  });

  it('groups the shots per video in video order with counts', () => {
    const shots = [shot(1, { fileId: 99, videoName: 'X' }), shot(2, { fileId: 21 }), shot(3, { fileId: 10 }), shot(4, { fileId: 20 })];
    expect(videoGroups(shots, (s) => videoOfShot(s, index)).map((g) => [g.key, g.count])).toEqual([['va', 1], ['vb', 2], ['X', 1]]);
  });
});

describe('filters', () => {
  const tags: Record<number, number[]> = { 1: [5], 2: [5, 6], 3: [] };
  const notes: Record<number, { kind: string; purpose: string; body: string }[]> = {
    3: [{ kind: 'caption', purpose: 'evidence', body: 'The LOAN contract' }],
  };
  const facts = {
    videoKey: (s: ClassifyShot) => (s.fileId === 10 ? 'va' : 'vb'),
    tagsOf: (id: number) => tags[id] ?? [],
    notesOf: (id: number) => notes[id] ?? [],
    annotationCount: (id: number) => (id === 2 ? 3 : 0),
  };
  const shots = [shot(1, { name: 'Door@1.png', featured: 1 }), shot(2, { fileId: 20 }), shot(3)];
  const none: ClassifyFilter = { search: '', videoKeys: [], featuredOnly: false, annotatedOnly: false, tree: { kind: 'all' } };

  it.each([
    ['nothing', {}, [1, 2, 3]],
    ['a name, whatever the case', { search: '  door ' }, [1]],
    ['a caption in upper case by lower-case letters', { search: 'loan' }, [3]],
    ['a video', { videoKeys: ['vb'] }, [2]],
    ['key images', { featuredOnly: true }, [1]],
    ['annotated shots', { annotatedOnly: true }, [2]],
    ['untagged shots', { tree: { kind: 'untagged' } }, [3]],
    ['one tag', { tree: { kind: 'tag', id: 6 } }, [2]],
    ['a tag and a video together', { tree: { kind: 'tag', id: 5 }, videoKeys: ['va'] }, [1]],
  ] as const)('by %s', (_what, change, ids) => {
    expect(shots.filter((s) => shotShown(s, { ...none, ...change } as ClassifyFilter, facts)).map((s) => s.id)).toEqual(ids);
  });

  it('counts all, untagged and per tag', () => {
    const c = treeCounts(shots, facts.tagsOf);
    expect([c.all, c.untagged, c.perTag.get(5), c.perTag.get(6)]).toEqual([3, 1, 2, 1]);
  });
});

describe('sorts', () => {
  const order: Record<number, number> = { 10: 0, 20: 1 };
  const videoOrder = (s: ClassifyShot) => order[s.fileId] ?? 9999;
  const shots = [
    shot(1, { fileId: 20, timeSecs: 5 }),
    shot(2, { fileId: 10, timeSecs: 9 }),
    shot(3, { fileId: 10, timeSecs: 2 }),
    shot(4, { fileId: 99, timeSecs: 1 }),
    shot(5, { fileId: 10, timeSecs: 2 }),
    shot(6, { fileId: 20, logicalTime: 7, timeSecs: 1 }),
  ];
  const ids = (sort: SortState) => sortShots(shots, sort, videoOrder).map((s) => s.id);

  it.each([
    ['by video ascending: videos in order, unknown last, equal times by id', { key: 'video', dirs: { video: 'asc', time: 'desc' } }, [3, 5, 2, 1, 6, 4]],
    ['by video descending: videos still in order, times and ids reversed inside', { key: 'video', dirs: { video: 'desc', time: 'desc' } }, [2, 5, 3, 6, 1, 4]],
    ['by time descending, the timeline time first', { key: 'time', dirs: { video: 'asc', time: 'desc' } }, [2, 6, 1, 3, 5, 4]],
    ['by time ascending, equal times by video order then loaded order', { key: 'time', dirs: { video: 'asc', time: 'asc' } }, [4, 3, 5, 1, 6, 2]],
  ] as const)('%s', (_what, sort, expected) => {
    expect(ids(sort as SortState)).toEqual(expected);
  });

  it('flips the active key and activates the other with the direction it had', () => {
    const flipped = clickSort(initialSort, 'video');
    expect(flipped).toEqual({ key: 'video', dirs: { video: 'desc', time: 'desc' } });
    expect(clickSort(flipped, 'time')).toEqual({ key: 'time', dirs: { video: 'desc', time: 'desc' } });
  });
});

describe('selection by clicks', () => {
  const shown = [11, 12, 13, 14, 15];

  it('a Shift-click without an anchor selects only the clicked shot', () => {
    expect(shiftClick(emptySelection, shown, 3).ids).toEqual([14]);
  });

  it('after a plain click on the third shot, a Shift-click on the first selects the first three', () => {
    expect(shiftClick(plainClick(shown, 2), shown, 0).ids).toEqual([11, 12, 13]);
  });

  it('Ctrl-clicks add and remove and move the anchor (also a removed shot); a Shift-click then spans from it', () => {
    let sel = toggleClick(plainClick(shown, 0), shown, 3);
    expect(sel.ids).toEqual([11, 14]);
    expect(shiftClick(sel, shown, 4).ids).toEqual([14, 15]);
    sel = toggleClick(sel, shown, 0);
    expect(sel.ids).toEqual([14]);
    expect(shiftClick(sel, shown, 2).ids).toEqual([11, 12, 13]);
  });

  it('a Shift-click acts as a plain click when the anchor is no longer shown', () => {
    const sel = plainClick([99, ...shown], 0);
    expect(shiftClick(sel, shown, 1)).toEqual({ ids: [12], anchorId: 12, anchorIndex: 1 });
  });

  it.each([[-1], [1.5], [99]])('a clicked index %s that is no whole shown index falls back to the anchor end', (index) => {
    expect(shiftClick(plainClick(shown, 2), shown, index).ids).toEqual([13]);
  });

  it('select all takes every shown shot in shown order, and the same button then empties the selection', () => {
    const all = selectAllToggle(plainClick(shown, 4), shown);
    expect(all.ids).toEqual(shown);
    expect(selectAllToggle(all, shown).ids).toEqual([]);
  });

  it('a selection survives a filter: select all of a filtered list, clear the filter, the selection is unchanged', () => {
    const filtered = [12, 14];
    const sel = selectAllToggle(emptySelection, filtered);
    expect(sel.ids).toEqual([12, 14]);
    expect(shown.filter((id) => sel.ids.includes(id))).toEqual([12, 14]);
  });
});

describe('stored view state', () => {
  beforeEach(() => localStorage.clear());

  it('gives the defaults without stored values', () => {
    expect([readView(), readPanes(), readSideSplit(), readColWidths(), readListThumb(), readCardWidth()]).toEqual([
      'grid', { side: 208, detail: 300 }, 0.6, [34, 96, 150, 110, 76, 300, 92], 56, null,
    ]);
  });

  it.each([
    ['nubix.classify.view', 'list', readView, 'list'],
    ['nubix.classify.view', 'table', readView, 'grid'],
    ['nubix.classify.panes', '{"side":900,"detail":12}', readPanes, { side: 900, detail: 12 }],
    ['nubix.classify.panes', '{"side":"200","detail":300}', readPanes, { side: 208, detail: 300 }],
    ['nubix.classify.panes', '{bad', readPanes, { side: 208, detail: 300 }],
    ['nubix.classify.sidesplit', '0.25', readSideSplit, 0.25],
    ['nubix.classify.sidesplit', '0.9', readSideSplit, 0.6],
    ['nubix.classify.sidesplit', 'NaN', readSideSplit, 0.6],
    ['nubix.classify.colw', '[1,2,3,4,5,6,7]', readColWidths, [1, 2, 3, 4, 5, 6, 7]],
    ['nubix.classify.colw', '[40,96,150,110,76,300]', readColWidths, [34, 96, 150, 110, 76, 300, 92]],
    ['nubix.classify.listthumb', '260', readListThumb, 260],
    ['nubix.classify.listthumb', '261', readListThumb, 56],
    ['nubix.classify.listthumb', '', readListThumb, 56],
    ['nubix.classify.col', '110', readCardWidth, 110],
    ['nubix.classify.col', '641', readCardWidth, null],
  ] as const)('%s = %s reads as %j', (key, stored, read, expected) => {
    localStorage.setItem(key, stored);
    expect((read as () => unknown)()).toEqual(expected);
  });

  it.each([
    [400, 120],
    [700, 220],
    [3000, 640],
  ])('a grid %i pixels wide fits cards of %i', (width, card) => {
    expect(fittedCardWidth(width)).toBe(card);
  });

  it('steps the list thumbnail within its bounds, the thumbnail column following down to 60', () => {
    expect(stepListThumb(56, [34, 96, 1, 1, 1, 1, 1], 20)).toEqual({ thumb: 76, colWidths: [34, 116, 1, 1, 1, 1, 1] });
    expect(stepListThumb(250, [34, 96, 1, 1, 1, 1, 1], 20).thumb).toBe(260);
    expect(stepListThumb(40, [34, 62, 1, 1, 1, 1, 1], -20)).toEqual({ thumb: 36, colWidths: [34, 60, 1, 1, 1, 1, 1] });
  });
});

describe('list times', () => {
  it.each([
    [59.996, '01:00.00'],
    [61.5, '01:01.50'],
    [3725, '62:05.00'],
    [-3, '00:00.00'],
    [null, '—'],
  ])('%s s reads %s', (time, text) => {
    expect(listTimeText(time)).toBe(text);
  });
});

describe('the delayed save of focus texts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves 600 ms after the last change of a shot, a newer change replacing the pending one', () => {
    const send = vi.fn();
    const saver = createFocusSaver(send);
    saver.schedule(1, 'a', '');
    vi.advanceTimersByTime(500);
    saver.schedule(1, 'ab', 'n');
    vi.advanceTimersByTime(599);
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(send.mock.calls).toEqual([[1, 'ab', 'n']]);
  });

  it('sends a pending save at once when another shot is changed or the selection moves on, never dropping it', () => {
    const send = vi.fn();
    const saver = createFocusSaver(send);
    saver.schedule(1, 'one', '');
    saver.schedule(2, 'two', '');
    expect(send.mock.calls).toEqual([[1, 'one', '']]);
    saver.flush();
    expect(send.mock.calls).toEqual([[1, 'one', ''], [2, 'two', '']]);
    vi.advanceTimersByTime(1000);
    saver.flush();
    expect(send).toHaveBeenCalledTimes(2);
  });
});

describe('the drawn part of the grid', () => {
  // A box 616 px wide fits 3 cards of 190 px with gaps of 10 and padding of 8; rows are 110 px
  // apart (100 high), and the box shows 330 px: three rows.
  const port = { scrollTop: 0, width: 616, height: 330, col: 190, rowHeight: 100, gap: 10, pad: 8 };

  it.each([
    ['at the top: the rows in sight and one box height below', 3000, {}, { from: 0, to: 18, rowsBefore: 0, rowsAfter: 994 }],
    ['scrolled to row 100: a box height above and below', 3000, { scrollTop: 8 + 100 * 110 }, { from: 291, to: 321, rowsBefore: 97, rowsAfter: 893 }],
    ['at the end', 3000, { scrollTop: 1000 * 110 + 8 - 330 }, { from: 2982, to: 3000, rowsBefore: 994, rowsAfter: 0 }],
    ['scrolled past the end (a list that just became shorter)', 10, { scrollTop: 50_000 }, { from: 9, to: 10, rowsBefore: 3, rowsAfter: 0 }],
    ['a short list', 5, {}, { from: 0, to: 5, rowsBefore: 0, rowsAfter: 0 }],
    ['no shots', 0, {}, { from: 0, to: 0, rowsBefore: 0, rowsAfter: 0 }],
    ['a box narrower than one card still has one column', 40, { width: 100 }, { from: 0, to: 6, rowsBefore: 0, rowsAfter: 34 }],
    ['a box without a size (hidden) draws the first cards', 3000, { width: 0, height: 0 }, { from: 0, to: GRID_UNSIZED_CARDS, rowsBefore: 0, rowsAfter: 0 }],
  ])('%s', (_what, count, over, want) => {
    const w = gridWindow(count, { ...port, ...over });
    expect({ from: w.from, to: w.to, rowsBefore: w.rowsBefore, rowsAfter: w.rowsAfter }).toEqual(want);
    expect(w.pitch).toBe(110);
  });

  it('keeps the whole grid\'s height: the rows left out and the drawn ones add up to every row', () => {
    for (const scrollTop of [0, 123, 4567, 33_000, 109_000]) {
      const w = gridWindow(2999, { ...port, scrollTop });
      expect(w.rowsBefore + Math.ceil((w.to - w.from) / 3) + w.rowsAfter).toBe(1000);
      expect(w.from % 3).toBe(0);
    }
  });
});

describe('the kind of a note line', () => {
  it.each([
    ['a caption whatever its purpose', { kind: 'caption', purpose: 'evidence' }, 'caption'],
    ['a note of a known purpose', { kind: 'note', purpose: 'cross' }, 'cross'],
    ['a note that claims the caption purpose', { kind: 'note', purpose: 'caption' }, 'internal'],
    ['a note of an unknown or empty purpose', { kind: 'note', purpose: 'other' }, 'internal'],
    ['a note without a purpose', { kind: 'note', purpose: '' }, 'internal'],
  ])('%s', (_name, line, kind) => {
    expect(noteLineKind({ ...line, body: 'b' })).toBe(kind);
  });
});
