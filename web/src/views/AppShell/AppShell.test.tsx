import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLocale } from '../../i18n';
import { adoptOpenedCase, resetCurrentCase } from '../../index/currentCase';
import { setWorkspaceTab } from '../../index/workspaceTabs';
import { caseInfo, project, snapshot } from '../../testing/caseFixtures';
import { installFakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import { raise } from '../../index/events';
import AppShell from './AppShell';

// The Settings view's code arrives only when the test lets it, as a slow disk would deliver it.
const settingsCode = vi.hoisted(() => {
  let arrive!: () => void;
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  return { arrived, arrive };
});
vi.mock('../Settings/SettingsView', async (importOriginal) => {
  await settingsCode.arrived;
  return importOriginal();
});

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('nubix.agreement.v4-en', '1');
  localStorage.setItem('nubix.setup.done.v1', '1');
  resetCurrentCase();
  setWorkspaceTab('settings');
  installFakeBridge()
    .on('plugin:app|version', '2.1.3')
    .on('plugin:window|set_title', null)
    .on('plugin:webview|set_webview_zoom', null)
    .on('plugin:path|resolve_directory', '/home/u/Documents')
    .on('diag_server_base', null)
    .on('file_exists', true)
    .on('case_scan', [])
    .on('check_dir_writable', null)
    .on('transcode_default_preset', 'medium')
    .on('diag_consent_get', false);
});
afterEach(() => {
  cleanup();
  setUiLocale('en-US');
});

async function mount() {
  const view = render(<AppShell />);
  await waitUntilIdle();
  return view;
}

const root = (c: HTMLElement) => c.querySelector('.app')!;
const tab = (label: RegExp) => screen.getByRole('button', { name: label });

describe('AppShell', () => {
  it('starts on the cases module, expanded, at zoom 1, not presenting, without a workspace group', async () => {
    const { container } = await mount();
    expect(root(container).className).toBe('app');
    expect(container.querySelector('.titlebar-module')!.textContent).toBe('Cases');
    expect(container.querySelector('.app-side-group')).toBeNull();
    expect(container.querySelector('.titlebar-case')).toBeNull();
    expect((container.querySelector('.zoom-ctl select') as HTMLSelectElement).value).toBe('1');
    expect(container.querySelector('.side-auto.on')).not.toBeNull();
    expect(localStorage.getItem('nubix.trust.title.')).toBeNull();
  });

  it('with a case open, auto-hide folds the sidebar for the player and unfolds it for the case tab', async () => {
    const { container } = await mount();
    act(() => adoptOpenedCase(snapshot([project('p1')], { case: caseInfo({ name: 'Rivera v. Stone' }) }), '/cases/A'));
    expect(container.querySelector('.titlebar-case')!.textContent).toBe('Rivera v. Stone');
    fireEvent.click(tab(/Play \/ Capture/));
    expect(root(container).classList.contains('side-collapsed')).toBe(true);
    fireEvent.click(tab(/Case dashboard/));
    expect(root(container).classList.contains('side-collapsed')).toBe(false);

    // Expanding by hand switches auto-hide off: tab changes no longer fold the sidebar.
    fireEvent.click(tab(/Play \/ Capture/));
    fireEvent.click(container.querySelector('.titlebar-side-toggle')!);
    expect(localStorage.getItem('nubix.side.autohide')).toBe('0');
    fireEvent.click(tab(/Classify/));
    expect(root(container).classList.contains('side-collapsed')).toBe(false);
    // Its first draw of the workspace brings in the case views' code, slow on a busy machine.
  }, 20_000);

  it('in presentation mode the duplicates tab is disabled and shows the toast', async () => {
    localStorage.setItem('nubix.demo', '1');
    const { container } = await mount();
    act(() => adoptOpenedCase(snapshot([project('p1')]), '/cases/A'));
    const dedup = tab(/Duplicates/);
    expect(dedup.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(dedup);
    expect(container.querySelector('.demo-toast')!.textContent).toBe('Presentation mode: editing is off');
    expect(root(container).classList.contains('demo')).toBe(true);
  });

  it.each([
    [2, '125%'],
    [0.3, '60%'],
    ['x', '100%'],
    [0.856, '86%'],
  ])('a stored zoom of %s shows as %s', async (stored, shown) => {
    localStorage.setItem('nubix.settings', JSON.stringify({ uiZoom: stored }));
    const { container } = await mount();
    const select = container.querySelector('.zoom-ctl select') as HTMLSelectElement;
    expect(select.selectedOptions[0]!.textContent).toBe(shown);
  });

  it('a settings section asked for while the Settings view is still loading is shown once it is there', async () => {
    await mount();
    Element.prototype.scrollIntoView = vi.fn();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      act(() => raise('nubix:goto-app-settings', { section: 'privacy' }));
      // Long past any hand-over on a timer, the view's code is still on its way.
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(document.querySelector('.se-rail')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
    settingsCode.arrive();
    await waitFor(() => expect(document.querySelector('.se-rail-btn.active')?.textContent).toBe('Privacy'), { timeout: 20_000 });
    expect(document.getElementById('se-privacy')!.scrollIntoView).toHaveBeenCalled();
  });

  it('the auto-hide pill speaks the interface language and tells whether it is on', async () => {
    setUiLocale('zh-CN');
    const { container } = await mount();
    const pill = container.querySelector('.side-auto')!;
    expect([pill.textContent, pill.getAttribute('aria-pressed')]).toEqual(['自动', 'true']);
    fireEvent.click(pill);
    expect(pill.getAttribute('aria-pressed')).toBe('false');
    expect(localStorage.getItem('nubix.side.autohide')).toBe('0');
  });

  it('draws the last two letters of the Chinese product name in gold', async () => {
    setUiLocale('zh-CN');
    const { container } = await mount();
    expect(container.querySelector('.brand-name')!.textContent).toBe('Stillmaker');
    expect(container.querySelector('.brand-name .gold')!.textContent).toBe('er');
  });
});
