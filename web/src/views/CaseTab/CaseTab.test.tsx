import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptOpenedCase, resetCurrentCase } from '../../index/currentCase';
import { caseInfo, note, project, snapshot } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import CaseTab from './CaseTab';
import { pendingItems, profileOf, progressLine } from './caseOverview';

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  resetCurrentCase();
  fake = installFakeBridge()
    .on('case_stats', { videos: 2, shots: 0, tags: 0, exports: 0 })
    .on('case_save_info', (a) => a.info)
    .on('case_save_note', (a) => ({ ...(a.note as object), id: 5 }))
    .on('diag_report', null);
  adoptOpenedCase(
    snapshot([project('p1')], {
      case: caseInfo({ name: '<b>Rivera</b>', court: 'Harbor Court' }),
      notes: [note({ id: 3, content: '<img src=x onerror="window.hit=1">', noteDate: '2024-05-01' })],
    }),
    '/cases/A',
  );
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function open() {
  const view = render(<CaseTab caseRef={{ dir: '/cases/A', name: 'A' }} />);
  await waitUntilIdle();
  fireEvent.click(screen.getByRole('button', { name: 'Edit profile' }));
  return view;
}

async function advance(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
  await waitUntilIdle();
}

describe('case tab', () => {
  it('shows texts from the case database as text', async () => {
    const { container } = await open();
    const title = container.querySelector('h1')!;
    expect(title.textContent).toBe('<b>Rivera</b>');
    expect(title.children).toHaveLength(0);
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getAllByText('<img src=x onerror="window.hit=1">').length).toBeGreaterThan(0);
  });

  it('saves once, two seconds after the last of quick edits, and only then says saved', async () => {
    await open();
    fireEvent.change(document.getElementById('cs-court')!, { target: { value: 'High Court' } });
    await advance(1500);
    fireEvent.change(document.getElementById('cs-caseNumber')!, { target: { value: 'No. 7' } });
    await advance(1999);
    expect(fake.callsOf('case_save_info')).toHaveLength(0);
    await advance(1);
    expect(fake.callsOf('case_save_info')).toHaveLength(1);
    expect(fake.callsOf('case_save_info')[0]!.info).toMatchObject({ court: 'High Court', caseNumber: 'No. 7' });
    expect(screen.getByText('✓ Saved')).toBeTruthy();
  });

  it('a save the database refuses shows its error, never "saved", and the form stays unsaved', async () => {
    fake.on('case_save_info', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk I/O error' }));
    await open();
    fireEvent.change(document.getElementById('cs-court')!, { target: { value: 'High Court' } });
    await advance(2000);
    expect(screen.queryByText('✓ Saved')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('disk I/O error');
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    // The next save that goes through clears the error.
    fake.on('case_save_info', (a) => a.info);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await advance(0);
    expect(screen.getByText('✓ Saved')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('collapsing the profile drops an unsaved edit and saves nothing', async () => {
    await open();
    fireEvent.change(document.getElementById('cs-court')!, { target: { value: 'Dropped' } });
    await advance(1000);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    await advance(3000);
    expect(fake.callsOf('case_save_info')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Edit profile' }));
    expect((document.getElementById('cs-court') as HTMLInputElement).value).toBe('Harbor Court');
  });

  it('a new note is a to-do of today by the case lawyer; a blank one is refused', async () => {
    adoptOpenedCase(snapshot([project('p1')], { case: caseInfo({ lawyer: 'Dana Reyes' }) }), '/cases/A');
    await open();
    fireEvent.click(screen.getByRole('button', { name: '＋ Add note' }));
    expect((screen.getByRole('textbox', { name: 'Author' }) as HTMLInputElement).value).toBe('Dana Reyes');
    expect(screen.getByRole('radio', { name: /To do/ }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Save note' }));
    expect(screen.getByRole('alertdialog').textContent).toContain('Note details cannot be empty');
  });
});

describe('overview', () => {
  const t = (k: string, p?: Record<string, unknown>) => (p ? `${k} ${JSON.stringify(p)}` : k);

  it('lists the missing details first and at most three items', () => {
    const items = pendingItems(profileOf(caseInfo({ court: 'X' })), null, t);
    expect(items.map((i) => i.text)).toEqual([
      'case_settings.pending.missing {"n":3}', 'case_settings.pending.noShots', 'case_settings.pending.noExport',
    ]);
    expect(items[0]!.sub).toContain('case_settings.pending.field.caseNumber');
    const done = profileOf(caseInfo({ court: 'X', caseNumber: '1', opposingParty: 'Y', amount: '5' }));
    expect(pendingItems(done, { videos: 1, shots: 2, tags: 0, exports: 1 }, t).map((i) => i.text)).toEqual([
      'case_settings.pending.none',
    ]);
  });

  it.each([
    [null, [false, false, false, false]],
    [{ videos: 0, shots: 0, tags: 0, exports: 0 }, [false, false, false, false]],
    [{ videos: 3, shots: 4, tags: 0, exports: 0 }, [false, true, false, false]],
    [{ videos: 3, shots: 4, tags: 1, exports: 2 }, [false, false, false, true]],
  ])('with %j the current step is %j', (counters, current) => {
    expect(progressLine(counters).map((s) => s.current)).toEqual(current);
  });
});
