import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDemoMode } from '../index/demoMode';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import {
  annotationItemsOf, baseName, deleteShot, fileAttrText, loadFloatPos, previewSize, remainText, saveFloatPos,
  shotFileName, shotTimeOf, stemName, tagKeyLabel,
} from './shotHelpers';

const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}${JSON.stringify(p)}` : key);

describe('names and times', () => {
  it.each([
    ['/a/b/clip.01.mp4', 'clip.01.mp4', 'clip.01'],
    ['C:\\v\\x.mkv', 'x.mkv', 'x'],
    ['noext', 'noext', 'noext'],
    ['/a/b/', '/a/b/', '/a/b/'],
  ])('%s: base %s, stem %s', (p, base, stem) => {
    expect(baseName(p)).toBe(base);
    expect(stemName(p)).toBe(stem);
  });

  it.each([
    [{ timeSecs: 3.25, name: 'x@9.png' }, 3.25],
    [{ timeSecs: null, name: 'clip@75.5.PNG' }, 75.5],
    [{ timeSecs: null, name: 'clip.png' }, 0],
    [{ timeSecs: null, name: 'clip@1e3.png' }, 0],
    [{ timeSecs: 0, name: 'clip@5.png' }, 0],
  ])('shot %j is at %f s', (shot, secs) => expect(shotTimeOf(shot)).toBe(secs));

  it.each([
    ['/v/clip.mp4', 12.5, 'clip@12.50.png'],
    ['/v/a.b.mkv', 0, 'a.b@0.00.png'],
    ['/v/x.mp4', 3.999, 'x@4.00.png'],
  ])('%s at %f is %s', (p, s, name) => expect(shotFileName(p, s)).toBe(name));

  it.each([
    [3, 7, '3'],
    [null, 0, '1'],
    [0, 8, '9'],
    [null, 9, 'a'],
    [null, 10, 'b'],
    [undefined, 35, 'a'],
  ])('shortcut %s at position %i is labelled %s', (s, pos, label) => expect(tagKeyLabel(s, pos)).toBe(label));

  it.each([
    [59.6, 'player.remain.mins{"mins":1,"secs":0}'],
    [59.4, 'player.remain.secs{"secs":59}'],
    [-5, 'player.remain.secs{"secs":0}'],
    [3725, 'player.remain.mins{"mins":62,"secs":5}'],
  ])('%f s remain: %s', (s, text) => expect(remainText(s, t)).toBe(text));
});

describe('annotation items in any stored form', () => {
  const items = [{ kind: 'rect' }];
  it.each([
    [items, items],
    [JSON.stringify(items), items],
    [JSON.stringify({ v: 1, items }), []],
    [{ shotId: 3, items, updatedMs: 1 }, items],
    [{ items: 'x' }, []],
    ['{bad', []],
    [null, []],
    [42, []],
  ])('%j gives %j', (value, want) => expect(annotationItemsOf(value)).toEqual(want));
});

describe('file facts text', () => {
  it('lists only the facts present and non-zero', () => {
    expect(fileAttrText('a.mp4', null, t)).toBe('a.mp4\nplayer.fileattr.none');
    const text = fileAttrText('a.mp4', { sizeBytes: 3 * 1024 * 1024, duration: 0, width: 1920, height: null, codec: 'h264', hash: 'abcdef0123456789ffff' }, t);
    expect(text.split('\n')).toEqual(['a.mp4', 'player.fileattr.size{"size":"3.0"}', 'player.fileattr.codec{"codec":"h264"}', 'SHA-256：abcdef0123456789…']);
  });

  it('sizes previews 480 wide', () => {
    expect(previewSize(1920, 1080)).toEqual({ width: 480, height: 270 });
    expect(previewSize(0, 0)).toEqual({ width: 480, height: 1 });
  });
});

describe('floating panel position', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['{"x":10,"y":20}', { x: 10, y: 20 }],
    ['{"x":"10","y":20}', null],
    ['{bad', null],
    [null, null],
  ])('%j reads %j', (stored, want) => {
    if (stored !== null) localStorage.setItem('nubix.floatPos', stored);
    expect(loadFloatPos()).toEqual(want);
  });

  it('writes a position back as JSON', () => {
    saveFloatPos({ x: 1, y: 2 });
    expect(loadFloatPos()).toEqual({ x: 1, y: 2 });
  });
});

describe('deleteShot', () => {
  let fake: FakeBridge;
  let events: number;
  const onShots = () => (events += 1);
  beforeEach(() => {
    setDemoMode(false);
    events = 0;
    window.addEventListener('nubix:shots', onShots);
    fake = installFakeBridge().on('shot_remove_image_set', false).on('shot_remove', null).on('remove_file', null);
  });
  afterEach(() => window.removeEventListener('nubix:shots', onShots));

  const order = () => fake.calls.map((c) => c.cmd);

  it('removes the record before the image and tells the views', async () => {
    await expect(deleteShot('/c/p/shots/raw/a@1.00.png', 'p/shots/raw/a@1.00.png')).resolves.toBe('normal');
    expect(order()).toEqual(['shot_remove_image_set', 'shot_remove', 'remove_file']);
    expect(fake.calls[1]!.args).toEqual({ rel_path: 'p/shots/raw/a@1.00.png' });
    expect(events).toBe(1);
  });

  it('removes an image-set shot without the plain removal', async () => {
    fake.on('shot_remove_image_set', true);
    await expect(deleteShot('/c/img.png', 'img.png')).resolves.toBe('image-set');
    expect(order()).toEqual(['shot_remove_image_set', 'remove_file']);
  });

  it('keeps the image and rejects when the record cannot be removed', async () => {
    fake.on('shot_remove', () => Promise.reject({ code: 'DB.WRITE_FAILED', detail: 'locked' }));
    await expect(deleteShot('/c/a.png', 'a.png')).rejects.toMatchObject({ code: 'DB.WRITE_FAILED' });
    expect(order()).not.toContain('remove_file');
  });

  it('rejects when an existing image cannot be removed, after the record went', async () => {
    fake.on('remove_file', () => Promise.reject({ code: 'FILE.REMOVE_FAILED', detail: 'Permission denied (os error 13)' }));
    await expect(deleteShot('/c/a.png', 'a.png')).rejects.toMatchObject({ code: 'FILE.REMOVE_FAILED' });
    expect(events).toBe(1);
  });

  it('does nothing in presentation mode', async () => {
    setDemoMode(true);
    const blocked = vi.fn();
    window.addEventListener('nubix:demo-blocked', blocked);
    await expect(deleteShot('/c/a.png', 'a.png')).rejects.toThrow('DEMO_BLOCKED');
    window.removeEventListener('nubix:demo-blocked', blocked);
    expect(fake.calls).toEqual([]);
    expect(blocked).toHaveBeenCalled();
    setDemoMode(false);
  });
});
