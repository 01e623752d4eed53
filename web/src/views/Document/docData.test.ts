import { afterEach, describe, expect, it, vi } from 'vitest';
import { generateDocumentModel } from '../../document/generate';
import { layoutDocument } from '../../document/layout';
import { newDocumentModel } from '../../document/model';
import { defaultSettings, writeSettings, type AppSettings } from '../../lib/settings';
import type { VideoView } from '../../index/types';
import { annotationsFromRows, filesToProbe, layoutContext, notesFromRows, readDocProfile, sourceLists, trustRows } from './docData';
import type { Shot } from '../../shots/shots';

const images: VideoView = {
  id: 'v2', kind: 'images', path: '/in/a.png', files: ['/in/a.png', '/in/b.png'], name: 'Stills', position: 0, addedMs: 0, done: false,
  fileIds: { '/in/a.png': 7, '/in/b.png': 8 },
  filesMeta: { '/in/a.png': { sizeBytes: 10, width: 4, height: 3, hash: 'aa' }, '/in/b.png': { sizeBytes: 20 } },
};
const clip: VideoView = {
  id: 'v1', kind: 'video', path: '/in/clip.mp4', files: [], name: ' ', position: 0, addedMs: 0, done: false,
  fileIds: { '/in/clip.mp4': 5 }, filesMeta: { '/in/clip.mp4': { sizeBytes: 99, duration: 4 } },
};
const item = { videos: [clip, images] };

describe('the source tables', () => {
  it('probes only image files with missing facts, once each', () => {
    expect(filesToProbe(item, new Set())).toEqual(['/in/b.png']);
    expect(filesToProbe(item, new Set(['/in/b.png']))).toEqual([]);
  });

  it('stored facts win over probes; trust marks go to their file', () => {
    const trust = trustRows([[8, 'Sig', 'ok'], [5, 'Seal', 'v'], [99, 'Lost', 'x']], item);
    expect(trust).toEqual([
      { video: 'Stills', file: 'b.png', name: 'Sig', value: 'ok' },
      { video: ' ', file: 'clip.mp4', name: 'Seal', value: 'v' },
      { video: '', file: '', name: 'Lost', value: 'x' },
    ]);
    const { videos, images: imgs } = sourceLists(item, trust, new Map([['/in/b.png', { width: 8, height: 6, sizeBytes: 1, sha256: 'bb' }]]));
    expect(videos).toEqual([{ name: 'clip.mp4', files: [{ name: 'clip.mp4', sizeBytes: 99, durationSec: 4, hash: '', trust: [{ name: 'Seal', value: 'v' }] }] }]);
    expect(imgs[1]).toEqual({ name: 'b.png', width: 8, height: 6, sizeBytes: 20, sha256: 'bb', trust: [{ name: 'Sig', value: 'ok' }] });
  });
});

describe('notes and annotations', () => {
  it('names notes after their shot and keeps non-blank captions', () => {
    const shots = [{ id: 1, name: 'a.b.png' }] as Shot[];
    const { notes, captions } = notesFromRows(
      [{ shotId: 1, kind: 'caption', purpose: '', body: 'Door' }, { shotId: 2, kind: 'caption', purpose: '', body: ' ' }, { shotId: 2, kind: 'note', purpose: 'cross', body: 'x' }],
      shots,
    );
    expect(notes.map((n) => n.shotName)).toEqual(['a.b', '#2', '#2']);
    expect([...captions]).toEqual([[1, 'Door']]);
  });

  it.each([
    ['an array', [{ kind: 'rect' }], 1],
    ['JSON text of an object', JSON.stringify({ v: 1, items: [{ kind: 'text' }, { kind: 'mosaic' }] }), 2],
    ['text that does not parse', '{', 0],
    ['an empty list', [], 0],
  ])('reads annotation items given as %s', (_n, items, count) => {
    expect(annotationsFromRows([{ shotId: 3, items }]).get(3)?.length ?? 0).toBe(count);
  });
});

describe('the cover date of a generated document', () => {
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
  });

  it.each([
    [{ docProfile: 'us' }, '12/18/2026'],
    [{ docProfile: 'us', dateFormatOverride: 'YYYY.MM.DD' }, '2026.12.18'],
    [{ docProfile: 'de-DE' }, '18.12.2026'],
    [{ docProfile: 'cn-mainland' }, '2026-12-18'],
    [{ docProfile: 'custom', customDateFormat: 'DD-MM-YYYY' }, '18-12-2026'],
    [{ docProfile: 'custom' }, '18/12/2026'],
  ] as [Partial<AppSettings>, string][])('follows the settings %j: %s', (settings, want) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 18, 10, 30));
    writeSettings({ ...defaultSettings(), ...settings });
    const p = readDocProfile();
    const m = generateDocumentModel(newDocumentModel(p.paper, p.font), [], [], () => [], 'Item', 'Case', p.lang, p.dateFormat);
    const cover = m.sections[0].blocks[0];
    expect(cover).toMatchObject({ kind: 'cover', date: want });
    // The cover page prints the stored date.
    const laid = layoutDocument(m, layoutContext({ shots: [], notes: [], captions: new Map(), annotations: new Map(), infos: new Map(), trust: [], probes: new Map() }, { videos: [] }, p));
    expect(laid.pages[0].items.some((i) => i.t === 'text' && i.text === want)).toBe(true);
  });
});
