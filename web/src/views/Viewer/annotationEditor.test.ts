import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnnotationItem } from '../../document/annotationItem';
import { deferred } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { AnnotationEditor, AUTOSAVE_MS, clampFontSize, HISTORY_LIMIT } from './annotationEditor';

const mark = (n: number): AnnotationItem => ({ kind: 'rect', x: n / 100, y: 0, w: 0.1, h: 0.1 });
const list = (...ns: number[]) => ns.map(mark);

function editorWith(send = vi.fn((_id: number, _items: AnnotationItem[]) => Promise.resolve(null))) {
  const editor = new AnnotationEditor(send);
  editor.showShot(7);
  editor.load(7, { v: 1, items: [] });
  return { editor, send };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('undo and redo', () => {
  it('51 changes leave 50 undo steps; the oldest list is gone', () => {
    const { editor } = editorWith();
    for (let i = 1; i <= 51; i++) editor.change(list(i));
    expect(editor.get().undo).toHaveLength(HISTORY_LIMIT);
    for (let i = 0; i < 60; i++) editor.undoStep();
    expect(editor.get().items).toEqual(list(1));
    expect(editor.get().redo).toHaveLength(HISTORY_LIMIT);
  });

  it('a change after an undo empties the redo list', () => {
    const { editor } = editorWith();
    editor.change(list(1));
    editor.change(list(1, 2));
    editor.undoStep();
    expect(editor.get().redo).toEqual([list(1, 2)]);
    editor.redoStep();
    expect(editor.get().items).toEqual(list(1, 2));
    editor.undoStep();
    editor.change(list(1, 3));
    expect(editor.get().redo).toEqual([]);
  });

  it('clear is no undo step: undo restores the list before the last change preceding it', () => {
    const { editor } = editorWith();
    editor.change(list(1));
    editor.change(list(1, 2));
    editor.clear();
    expect(editor.get()).toMatchObject({ items: [], dirty: true });
    editor.undoStep();
    expect(editor.get().items).toEqual(list(1));
  });

  it('another shot starts with empty history; a stored list loses its "transform" items', () => {
    const { editor } = editorWith();
    editor.change(list(1));
    editor.showShot(8);
    expect(editor.get()).toMatchObject({ items: [], undo: [], redo: [], dirty: false, tool: 'none' });
    editor.load(8, { v: 1, items: [mark(5), { kind: 'transform', m: [1, 0, 0, 1] }] });
    expect(editor.get().items).toEqual(list(5));
    // An answer for a shot no longer shown changes nothing.
    editor.load(7, { items: list(9) });
    expect(editor.get().items).toEqual(list(5));
    editor.load(8, null);
    expect(editor.get().items).toEqual([]);
  });

  it('deleting the selection is undoable and clears it', () => {
    const { editor } = editorWith();
    editor.change(list(1, 2, 3));
    editor.select(1);
    editor.deleteSelected();
    expect(editor.get()).toMatchObject({ items: list(1, 3), selected: null });
    editor.undoStep();
    expect(editor.get().items).toEqual(list(1, 2, 3));
  });
});

describe('saving', () => {
  it('two changes 1 s apart give one save, 1.2 s after the second', async () => {
    const { editor, send } = editorWith();
    editor.change(list(1));
    vi.advanceTimersByTime(1000);
    editor.change(list(1, 2));
    vi.advanceTimersByTime(AUTOSAVE_MS - 1);
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await waitUntil(() => !editor.get().dirty, 'the save to end');
    expect(send.mock.calls).toEqual([[7, list(1, 2)]]);
    expect(editor.get().dirty).toBe(false);
    vi.advanceTimersByTime(10 * AUTOSAVE_MS);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('nothing dirty, or no shot: saving succeeds without a call', async () => {
    const send = vi.fn(() => Promise.resolve(null));
    const editor = new AnnotationEditor(send);
    await expect(editor.save()).resolves.toBe(true);
    editor.showShot(3);
    await expect(editor.save()).resolves.toBe(true);
    expect(send).not.toHaveBeenCalled();
  });

  it('a failed save keeps the marks dirty and shows the error; the next change tries again', async () => {
    const send = vi.fn().mockRejectedValueOnce({ code: 'ANNOTATION.TOO_LARGE', detail: '标注数据 300 KB，超过 256 KB 上限' }).mockResolvedValue(null);
    const { editor } = editorWith(send);
    editor.change(list(1));
    await expect(editor.save()).resolves.toBe(false);
    expect(editor.get().dirty).toBe(true);
    expect(editor.get().error).toContain('256 KB');
    editor.change(list(1, 2));
    vi.advanceTimersByTime(AUTOSAVE_MS);
    await waitUntil(() => !editor.get().dirty, 'the save to end');
    expect(send).toHaveBeenLastCalledWith(7, list(1, 2));
    expect(editor.get().dirty).toBe(false);
  });

  it('a change made while a save is under way is saved too; the flag clears only then', async () => {
    const first = deferred<null>();
    const send = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue(null);
    const { editor } = editorWith(send);
    editor.change(list(1));
    const saving = editor.save();
    await waitUntil(() => send.mock.calls.length > 0, 'the first save sent');
    editor.change(list(1, 2));
    first.resolve(null);
    await expect(saving).resolves.toBe(true);
    expect(send.mock.calls).toEqual([[7, list(1)], [7, list(1, 2)]]);
    expect(editor.get().dirty).toBe(false);
  });

  it('saves never overlap: a save asked for during another waits and then sends the newest list', async () => {
    const first = deferred<null>();
    const send = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue(null);
    const { editor } = editorWith(send);
    editor.change(list(1));
    const a = editor.save();
    const b = editor.save();
    await waitUntilIdle();
    expect(send).toHaveBeenCalledTimes(1);
    first.resolve(null);
    await expect(Promise.all([a, b])).resolves.toEqual([true, true]);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('an "transform" item of the stored list is gone after the next save', async () => {
    const { editor, send } = editorWith();
    editor.load(7, { items: [{ kind: 'transform' }, mark(1)] });
    editor.change([...editor.get().items, mark(2)]);
    await editor.save();
    expect(send).toHaveBeenCalledWith(7, list(1, 2));
  });
});

it.each([[300, 240], [3, 8], [15.6, 16], [Number.NaN, 16]])('a font size typed as %s is held at %s', (typed, held) => {
  expect(clampFontSize(typed)).toBe(held);
});

it('choosing the current tool again turns it off; the colour input sets the highlighter colour only for the highlighter', () => {
  const { editor } = editorWith();
  editor.chooseTool('rect');
  editor.setCurrentColour('#00ff00');
  editor.chooseTool('highlight');
  editor.setCurrentColour('#b2f2bb');
  expect(editor.get()).toMatchObject({ tool: 'highlight', colour: '#00ff00', highlightColour: '#b2f2bb' });
  editor.chooseTool('highlight');
  expect(editor.get().tool).toBe('none');
});
