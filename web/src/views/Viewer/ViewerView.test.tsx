import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnnotationItem } from '../../document/annotationItem';
import { setDemoMode } from '../../index/demoMode';
import { resetMediaServerBase } from '../../index/mediaClient';
import { deferred, installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { AnnotationEditor } from './annotationEditor';
import { TARGET_KEY } from './viewerModel';
import ViewerView, { VIEWER_CLOSE_REQUEST, VIEWER_OPEN } from './ViewerView';

const shots = [
  { id: 11, name: 'b.png', relPath: 'shots/b.png', timeSecs: 2 },
  { id: 10, name: 'a.png', relPath: 'shots/a.png', timeSecs: 1 },
  { id: 12, name: 'c.png', relPath: '/abs/c.png', timeSecs: 3 },
];
const rect: AnnotationItem = { kind: 'rect', x: 0.1, y: 0.1, w: 0.2, h: 0.2 };

let bridge: FakeBridge;
let saveFails = false;
beforeEach(() => {
  saveFails = false;
  resetMediaServerBase();
  bridge = installFakeBridge();
  bridge.windowLabel = 'viewer';
  bridge
    .on('viewer_target', ['p2', 12])
    .on('case_dir_get', '/cases/c1')
    .on('shots_list', ({ project_id }) => (project_id === 'missing' ? Promise.reject({ code: 'DB.NOT_OPEN', detail: 'x' }) : project_id === 'empty' ? [] : shots))
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('shot_caption_get', ({ shot_id }) => (shot_id === 10 ? { body: 'Gate at night' } : null))
    .on('shot_notes_list', [
      { id: 1, purpose: 'evidence', body: 'for the document' },
      { id: 2, purpose: 'internal', body: 'private remark' },
      { id: 3, purpose: 'demo', body: 'say this' },
    ])
    .on('shot_annotation_get', { v: 1, items: [rect], updatedMs: 1 })
    .on('shot_source_info', { shotId: 10, videoName: 'Cam 1', fileName: 'cam1.mp4', timeSecs: 1.234, hash: null, duration: 61.25, width: 1920, height: 1080 })
    .on('shot_annotation_save', () => (saveFails ? Promise.reject({ code: 'DB.TIMEOUT', detail: 'busy' }) : { v: 1, items: [] }))
    .on('plugin:window|close', null);
  localStorage.setItem(TARGET_KEY, JSON.stringify({ projectId: 'p1', shotId: 10 }));
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  setDemoMode(false);
});

async function open(props: { projectId?: string; shotId?: number } = {}) {
  const editor = new AnnotationEditor();
  const view = render(<ViewerView projectId={props.projectId ?? ''} shotId={props.shotId ?? 0} editor={editor} />);
  await waitUntilIdle();
  return { editor, view };
}
const position = () => document.querySelector('.sv-pos')?.textContent;
const name = () => document.querySelector('.sv-name')?.textContent;
const closes = () => bridge.callsOf('plugin:window|close').length;

describe('finding the target', () => {
  it('shows the stored target over the backend\'s, in time order, with the image under the case folder', async () => {
    await open();
    expect(bridge.callsOf('shots_list')).toEqual([{ project_id: 'p1' }]);
    expect([name(), position()]).toEqual(['a.png', '1 / 3']);
    const img = document.querySelector('img.sv-image') as HTMLImageElement;
    expect(img.src).toBe(`http://127.0.0.1:9/k/stream?path=${encodeURIComponent('/cases/c1/shots/a.png')}`);
  });

  it('an unreadable stored value leaves the backend\'s target', async () => {
    localStorage.setItem(TARGET_KEY, '{');
    await open();
    expect(bridge.callsOf('shots_list')).toEqual([{ project_id: 'p2' }]);
    expect([name(), position()]).toEqual(['c.png', '3 / 3']);
  });

  it.each([
    ['no target anywhere', '', "Don't know which screenshot to show — double-click one again on the “Classify / Index” tab"],
    ['a failing list', 'missing', 'x'],
  ])('%s shows its text in place of the viewer', async (_, projectId, text) => {
    localStorage.clear();
    bridge.on('viewer_target', null);
    await open({ projectId });
    expect(document.querySelector('.sv-error')?.textContent).toContain(text);
  });

  it('an item without shots keeps the loading notice, whose retry lists again', async () => {
    await open({ projectId: 'empty' });
    expect(screen.getByText('Loading screenshots…')).toBeTruthy();
    fireEvent.click(screen.getByText('Retry'));
    await waitUntil(() => bridge.callsOf('shots_list').length >= 2, 'shots_list asked again');
    expect(bridge.callsOf('shots_list')).toHaveLength(2);
  });
});

describe('the shown shot', () => {
  it('the info panel lists caption, notes of three purposes (never internal) and the source facts', async () => {
    await open();
    expect(document.querySelector('.sv-caption')?.textContent).toBe('Gate at night');
    fireEvent.click(screen.getByText('Info'));
    const panel = document.querySelector('.sv-info')!.textContent!;
    expect(panel).toContain('In document (1)for the document');
    expect(panel).toContain('Cross-examination (0)None');
    expect(panel).toContain('Demo (1)say this');
    expect(panel).not.toContain('private remark');
    expect(panel).toContain('1.23s');
    expect(panel).toContain('1920×1080');
    expect(panel).toContain('61.3s');
    expect(panel).toContain('SHA-256—');
  });

  it('zoom buttons step by 0.25 within [0.5, 10]; the keys by 1.25; reset goes back', async () => {
    await open();
    const zoom = () => document.querySelector('.sv-zoom')?.textContent;
    fireEvent.click(screen.getByLabelText('Zoom out'));
    fireEvent.click(screen.getByLabelText('Zoom out'));
    fireEvent.click(screen.getByLabelText('Zoom out'));
    expect(zoom()).toBe('50%');
    fireEvent.keyDown(window, { key: '=' });
    expect(zoom()).toBe('63%');
    fireEvent.keyDown(window, { key: '-' });
    expect(zoom()).toBe('50%');
    fireEvent.click(screen.getByLabelText('Reset zoom'));
    expect(zoom()).toBe('100%');
  });
});

describe('moving and closing save the marks first', () => {
  it('next after an edit saves, then moves; a failed save stays on the shot and shows the error', async () => {
    const { editor } = await open();
    act(() => editor.change([rect, rect]));
    saveFails = true;
    fireEvent.click(screen.getByText('Next'));
    await waitUntil(() => document.querySelector('.sv-save-error'), 'the error of the save');
    expect(position()).toBe('1 / 3');
    expect(document.querySelector('.sv-save-error')?.textContent).toContain('busy');
    saveFails = false;
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await waitUntil(() => position() === '2 / 3', 'the next shot');
    expect(bridge.callsOf('shot_annotation_save')).toEqual([
      { shot_id: 10, items: [rect, rect] }, { shot_id: 10, items: [rect, rect] },
    ]);
    expect(position()).toBe('2 / 3');
    expect(editor.get().undo).toEqual([]);
  });

  it('on the last shot the right arrow saves and stays; next is disabled', async () => {
    localStorage.setItem(TARGET_KEY, JSON.stringify({ projectId: 'p1', shotId: 12 }));
    const { editor } = await open();
    expect((screen.getByText('Next') as HTMLButtonElement).disabled).toBe(true);
    act(() => editor.change([]));
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await waitUntilIdle();
    expect(position()).toBe('3 / 3');
    expect(bridge.callsOf('shot_annotation_save')).toEqual([{ shot_id: 12, items: [] }]);
  });

  it('"viewer:open" saves pending marks before it moves; a failed save keeps the shot', async () => {
    const { editor } = await open();
    act(() => editor.change([]));
    saveFails = true;
    act(() => bridge.emit(VIEWER_OPEN, 12));
    await waitUntilIdle();
    expect(position()).toBe('1 / 3');
    saveFails = false;
    act(() => bridge.emit(VIEWER_OPEN, 12));
    await waitUntil(() => position() === '3 / 3', 'the shot asked for');
    expect(position()).toBe('3 / 3');
    expect(bridge.callsOf('shot_annotation_save')).toHaveLength(2);
  });

  it.each([
    ['the close button', () => fireEvent.click(screen.getByText('Close'))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['the window manager', () => bridge.emit(VIEWER_CLOSE_REQUEST, null)],
  ])('%s: saves, then closes; when the save fails the user keeps the window or drops the marks', async (_, ask) => {
    const { editor } = await open();
    act(() => editor.change([rect, rect]));
    saveFails = true;
    act(() => ask());
    await waitUntil(() => screen.queryByRole('alertdialog'), 'the question after the failed save');
    expect(closes()).toBe(0);
    expect(screen.getByRole('alertdialog').textContent).toContain('busy');
    fireEvent.click(screen.getByText('Keep window'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(closes()).toBe(0);
    expect(editor.get().dirty).toBe(true);

    act(() => ask());
    await waitUntil(() => screen.queryByText('Discard marks and close'), 'the question after the failed save');
    fireEvent.click(screen.getByText('Discard marks and close'));
    await waitUntil(() => closes() > 0, 'the window closed');
    expect(closes()).toBe(1);
    expect(editor.get().dirty).toBe(false);

    saveFails = false;
    act(() => editor.change([rect]));
    act(() => ask());
    await waitUntil(() => closes() >= 2, 'the window closed');
    expect(closes()).toBe(2);
    expect(bridge.callsOf('shot_annotation_save').at(-1)).toEqual({ shot_id: 10, items: [rect] });
  });

  it('a close asked for twice while the save runs closes once', async () => {
    const { editor } = await open();
    const pending = deferred<unknown>();
    bridge.on('shot_annotation_save', () => pending.promise);
    act(() => editor.change([]));
    act(() => bridge.emit(VIEWER_CLOSE_REQUEST, null));
    act(() => bridge.emit(VIEWER_CLOSE_REQUEST, null));
    pending.resolve(null);
    await waitUntilIdle();
    expect(closes()).toBe(1);
    expect(bridge.callsOf('shot_annotation_save')).toHaveLength(1);
  });

  it('in presentation mode closing does not save, and the tools are off', async () => {
    const { editor } = await open();
    act(() => editor.setTool('rect'));
    act(() => setDemoMode(true));
    expect(editor.get().tool).toBe('none');
    expect((document.querySelector('[data-tool="rect"]') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Close'));
    await waitUntil(() => closes() > 0, 'the window closed');
    expect(closes()).toBe(1);
    expect(bridge.callsOf('shot_annotation_save')).toEqual([]);
  });

  it('{mod}+S saves now; {mod}+Z and {mod}+Y step through the history', async () => {
    const { editor } = await open();
    act(() => editor.change([rect, rect]));
    fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(editor.get().items).toEqual([rect]);
    fireEvent.keyDown(window, { key: 'y', ctrlKey: true });
    expect(editor.get().items).toEqual([rect, rect]);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitUntil(() => bridge.callsOf('shot_annotation_save').length > 0, 'the save');
    expect(bridge.callsOf('shot_annotation_save')).toEqual([{ shot_id: 10, items: [rect, rect] }]);
  });
});

it('the toolbar: choosing a tool opens its options; "Done" saves and ends the tool', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { editor } = await open();
  fireEvent.click(document.querySelector('[data-tool="wave"]')!);
  expect(screen.getByText('Medium')).toBeTruthy();
  fireEvent.click(screen.getByText('Large'));
  expect(editor.get().amp).toBe(3.5);
  expect(screen.getByText('Saved')).toBeTruthy();
  act(() => editor.change([]));
  expect(screen.getByText('Unsaved')).toBeTruthy();
  fireEvent.click(screen.getByText('Done'));
  await waitUntil(() => editor.get().tool === 'none' && screen.queryByText('Saved'), 'the tool ended and the marks saved');
  expect(editor.get().tool).toBe('none');
  expect(screen.getByText('Saved')).toBeTruthy();
  vi.restoreAllMocks();
});
