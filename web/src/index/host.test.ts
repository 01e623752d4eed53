import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import {
  appVersion, emitEvent, onFileDrop, openDialog, resolveDirectory, saveDialog, setWebviewZoom, windowClose,
  windowIsMaximized, windowMinimize, windowStartDragging, windowToggleMaximize, type FileDropEvent,
} from './host';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});

describe('host commands', () => {
  it.each([
    [() => windowMinimize(), 'plugin:window|minimize', {}],
    [() => windowToggleMaximize(), 'plugin:window|toggle_maximize', {}],
    [() => windowIsMaximized(), 'plugin:window|is_maximized', {}],
    [() => windowClose(), 'plugin:window|close', {}],
    [() => windowStartDragging(), 'plugin:window|start_dragging', {}],
    [() => setWebviewZoom(0.8), 'plugin:webview|set_webview_zoom', { value: 0.8 }],
    [() => appVersion(), 'plugin:app|version', {}],
    [() => openDialog({ directory: true, defaultPath: '/c' }), 'plugin:dialog|open', { directory: true, defaultPath: '/c' }],
    [() => saveDialog({ filters: [{ name: 'Word', extensions: ['docx'] }] }), 'plugin:dialog|save',
      { filters: [{ name: 'Word', extensions: ['docx'] }] }],
    [() => emitEvent('nubix:x', { a: 1 }), 'plugin:event|emit', { event: 'nubix:x', payload: { a: 1 } }],
    [() => resolveDirectory('document'), 'plugin:path|resolve_directory', { directory: 'document' }],
    [() => resolveDirectory('home', 'x'), 'plugin:path|resolve_directory', { directory: 'home', path: 'x' }],
  ])('%#: %s', async (run, cmd, args) => {
    fake.on(cmd as string, null);
    await (run as () => Promise<unknown>)();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it('delivers dropped files as enter, over, drop and leave until unsubscribed', async () => {
    const seen: FileDropEvent[] = [];
    const off = await onFileDrop((e) => seen.push(e));
    fake.emit('drag-enter', { paths: ['/a.mp4'], position: { x: 1, y: 2 } });
    fake.emit('drag-over', { position: { x: 3, y: 4 } });
    fake.emit('drag-drop', { paths: ['/a.mp4', '/b.mp4'], position: { x: 3, y: 4 } });
    fake.emit('drag-leave', null);
    expect(seen.map((e) => [e.type, e.paths])).toEqual([
      ['enter', ['/a.mp4']], ['over', []], ['drop', ['/a.mp4', '/b.mp4']], ['leave', []],
    ]);
    off();
    fake.emit('drag-drop', { paths: ['/c.mp4'] });
    expect(seen).toHaveLength(4);
  });
});
