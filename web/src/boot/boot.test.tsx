import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLocale } from '../i18n';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import { reportBootErrors } from './bootErrors';
import { chooseView } from './chooseView';
import { contextMenuAllowed, installKeyBlocker, isDeveloperKey } from './guards';
import { deepCopy } from './polyfills';
import { RenderErrorBoundary } from './RenderErrorBoundary';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false);
});
afterEach(() => {
  cleanup();
  setUiLocale('en-US');
});

describe('early errors', () => {
  it('reports the first five of the kept ten, joined', async () => {
    const list = Array.from({ length: 10 }, (_, i) => `e${i + 1}`);
    reportBootErrors(list);
    await waitUntil(() => fake.callsOf('diag_report').length > 0, 'the report of the early errors');
    expect(fake.callsOf('diag_report')).toEqual([{ code: 'BOOT_JS_ERROR', detail: 'e1 | e2 | e3 | e4 | e5' }]);
  });

  it('an empty list sends nothing', async () => {
    reportBootErrors([]);
    reportBootErrors(undefined);
    await waitUntilIdle();
    expect(fake.calls).toEqual([]);
  });
});

describe('view choice', () => {
  it.each([
    ['', 'main', { kind: 'shell' }],
    ['', 'viewer', { kind: 'viewer', projectId: '', shotId: 0 }],
    ['?view=viewer&project=p1&shot=42', 'main', { kind: 'viewer', projectId: 'p1', shotId: 42 }],
    ['?view=other', 'main', { kind: 'shell' }],
  ])('query %j in window %s', (search, label, view) => {
    expect(chooseView(search, () => label)).toEqual(view);
  });

  it('a label that cannot be read counts as the main window', () => {
    expect(chooseView('', () => {
      throw new Error('no bridge');
    })).toEqual({ kind: 'shell' });
  });
});

describe('input guards', () => {
  it.each([
    [{ key: 'F12' }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'j', ctrlKey: true, altKey: true }, true],
    [{ key: 'c', metaKey: true, altKey: true }, true],
    [{ key: 'u', ctrlKey: true }, true],
    [{ key: 'U', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'i', ctrlKey: true }, false],
    [{ key: 'c', ctrlKey: true }, false],
  ])('%j blocked: %s', (k, blocked) => {
    expect(isDeveloperKey({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...k })).toBe(blocked);
  });

  it('a blocked key reaches no other handler of the page', () => {
    installKeyBlocker(window);
    const seen = vi.fn();
    window.addEventListener('keydown', seen, true);
    document.addEventListener('keydown', seen);
    const blocked = new KeyboardEvent('keydown', { key: 'F12', cancelable: true, bubbles: true });
    document.body.dispatchEvent(blocked);
    expect(blocked.defaultPrevented).toBe(true);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', ctrlKey: true, bubbles: true }));
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it('allows the context menu only where text is edited', () => {
    document.body.innerHTML =
      '<input id="i"><textarea id="t"></textarea><div contenteditable="true"><b id="in">x</b></div><p id="p">y</p>';
    const el = (id: string) => document.getElementById(id);
    expect(contextMenuAllowed(el('i'))).toBe(true);
    expect(contextMenuAllowed(el('t'))).toBe(true);
    expect(contextMenuAllowed(el('in'))).toBe(true);
    expect(contextMenuAllowed(el('in')!.firstChild)).toBe(true);
    expect(contextMenuAllowed(el('p'))).toBe(false);
  });
});

describe('deepCopy', () => {
  it('copies values and keeps shared and cyclic references', () => {
    const shared = { n: 1 };
    const src: Record<string, unknown> = {
      a: [shared, shared],
      d: new Date(5),
      m: new Map([[shared, new Set([shared])]]),
      bytes: new Uint8Array([1, 2]),
      view: new DataView(new Uint8Array([9, 8, 7]).buffer, 1, 2),
      re: /x/gi,
    };
    src.self = src;
    const out = deepCopy(src);
    expect(out).not.toBe(src);
    expect(out.self).toBe(out);
    const [a0, a1] = out.a as object[];
    expect(a0).toBe(a1);
    expect(a0).not.toBe(shared);
    const [[key, set]] = [...(out.m as Map<object, Set<object>>)];
    expect(key).toBe(a0);
    expect([...set!][0]).toBe(a0);
    expect((out.d as Date).getTime()).toBe(5);
    expect(out.bytes).toEqual(new Uint8Array([1, 2]));
    expect(out.bytes).not.toBe(src.bytes);
    expect((out.view as DataView).getUint8(0)).toBe(8);
    expect(String(out.re)).toBe('/x/gi');
  });
});

describe('RenderErrorBoundary', () => {
  function Broken(): never {
    throw new Error('x'.repeat(500));
  }

  it.each([
    ['zh-CN', '出错了', '重新加载'],
    ['en-US', 'Something went wrong', 'Reload'],
  ] as const)('shows the crash panel in %s and reports once, cut to 300 characters', async (locale, title, reload) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setUiLocale(locale);
    render(
      <RenderErrorBoundary>
        <Broken />
      </RenderErrorBoundary>,
    );
    expect(screen.getByRole('button').textContent).toBe(reload);
    expect(screen.getByRole('heading').textContent).toBe(title);
    await waitUntil(() => fake.callsOf('diag_report').length > 0, 'the report of the crash');
    const reports = fake.callsOf('diag_report');
    expect(reports).toHaveLength(1);
    expect(reports[0]!.code).toBe('UI_RENDER_ERROR');
    expect((reports[0]!.detail as string).length).toBe(300);
  });
});
