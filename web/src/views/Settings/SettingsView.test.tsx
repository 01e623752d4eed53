import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY } from '../../lib/settings';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import SettingsView from './SettingsView';

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  fake = installFakeBridge()
    .on('plugin:app|version', '2.1.3')
    .on('plugin:path|resolve_directory', '/home/u/Documents')
    .on('file_exists', true)
    .on('check_dir_writable', null)
    .on('transcode_default_preset', 'medium')
    .on('diag_consent_get', null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '{}');
async function mount(record: object = {}) {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify(record));
  const view = render(<SettingsView />);
  await waitUntilIdle();
  return view;
}
const select = (label: string) => screen.getByText(label, { selector: '.se-label' }).parentElement!.querySelector('select')!;

describe('SettingsView', () => {
  it('shows the recommended preset for "auto" and keeps "auto" when it is chosen', async () => {
    await mount({ transcodePreset: 'ultra' });
    const preset = select('Transcoding resource usage');
    expect(preset.value).toBe('medium');
    expect(preset.selectedOptions[0]!.textContent).toBe('Medium (default)');
    fireEvent.change(preset, { target: { value: 'low' } });
    expect(stored().transcodePreset).toBe('low');
    fireEvent.change(preset, { target: { value: 'medium' } });
    expect(stored().transcodePreset).toBe('auto');
    expect(screen.getByText('✓ Saved')).toBeTruthy();
  });

  it('keeps a change made elsewhere while the view is open', async () => {
    await mount({ lawFirm: 'A' });
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ lawFirm: 'A', uiZoom: 0.8, caseRoot: '/elsewhere' }));
    fireEvent.change(screen.getByPlaceholderText('Default lawyer, e.g. “Zhang”'), { target: { value: 'Lee' } });
    expect(stored()).toMatchObject({ lawFirm: 'A', lawyer: 'Lee', uiZoom: 0.8, caseRoot: '/elsewhere' });
  });

  it('"follow" removes the field; a term typed back to the profile\'s own removes the override', async () => {
    await mount({ dateFormatOverride: 'YYYY.MM.DD', docProfile: 'gb', termOverridesByProfile: { gb: { counselLabel: 'Barrister' }, us: { tocTitle: 'Index' } } });
    fireEvent.change(select('Date format'), { target: { value: 'follow' } });
    expect('dateFormatOverride' in stored()).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Customize…' }));
    const counsel = document.getElementById('se-term-counselLabel') as HTMLInputElement;
    expect(counsel.value).toBe('Barrister');
    fireEvent.change(counsel, { target: { value: 'Solicitor' } });
    expect(stored().termOverridesByProfile).toEqual({ us: { tocTitle: 'Index' } });
    fireEvent.change(counsel, { target: { value: '' } });
    expect(counsel.value).toBe('');
    fireEvent.blur(counsel);
    expect(counsel.value).toBe('Solicitor');
  });

  it('a consent the backend does not store is reported, and the switch shows the stored one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake
      .on('diag_consent_get', false)
      .on('diag_consent_set', () => Promise.reject({ code: 'DIAG.WRITE_FAILED', detail: 'read-only file system' }))
      .on('diag_report', null);
    await mount();
    const consent = screen.getByRole('switch', { name: 'Allow sending diagnostics when startup fails' });
    fireEvent.click(consent);
    await waitUntil(() => fake.callsOf('diag_report').length > 0 && consent.getAttribute('aria-checked') === 'false', 'the refused consent reported and undone');
    expect(fake.callsOf('diag_consent_set')).toEqual([{ consented: true }]);
    expect(consent.getAttribute('aria-checked')).toBe('false');
    expect(fake.callsOf('diag_report')).toContainEqual({
      code: 'CASE_WRITE_FAILED', detail: 'diag_consent_set | Could not write the diagnostic log: read-only file system',
    });
  });

  it('names the file manager of the system it runs on', async () => {
    const platform = vi.spyOn(navigator, 'platform', 'get');
    for (const [system, label] of [['Linux x86_64', 'Show in file manager'], ['MacIntel', 'Show in Finder']]) {
      platform.mockReturnValue(system!);
      const view = await mount();
      expect(screen.getByRole('button', { name: label })).toBeTruthy();
      view.unmount();
    }
  });

  it('does not save a folder that cannot be written', async () => {
    await mount({ caseRoot: '/old' });
    fake.on('plugin:dialog|open', '/locked/');
    fake.on('check_dir_writable', () => Promise.reject({ code: 'DIR.NOT_WRITABLE', params: { path: '/locked' }, detail: 'Permission denied (os error 13)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder…' }));
    await waitUntil(() => document.querySelector('.se-message.err'), 'the error of the folder');
    expect(stored().caseRoot).toBe('/old');
    expect(document.querySelector('.se-message.err')).not.toBeNull();
    expect(fake.callsOf('check_dir_writable').at(-1)).toEqual({ path: '/locked' });
  });
});
