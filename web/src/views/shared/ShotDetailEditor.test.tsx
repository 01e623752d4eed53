import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDemoMode } from '../../index/demoMode';
import { loadLinks, loadTags, resetTagStore } from '../../index/tagStore';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../../testing/waitUntil';
import { ShotDetailEditor } from './ShotDetailEditor';
import { TagNameDialog, shortNameError, longNameError } from './TagNameDialog';

const note = (id: number, purpose: string, body: string) => ({
  id, shotId: 7, kind: 'note', purpose, body, author: '', createdMs: 1, updatedMs: 1,
});

let fake: FakeBridge;

beforeEach(() => {
  setDemoMode(false);
  resetTagStore();
  fake = installFakeBridge()
    .on('shot_caption_get', { ...note(1, 'internal', 'Old caption'), kind: 'caption' })
    .on('shot_caption_set', null)
    .on('shot_notes_list', [note(2, 'evidence', 'seen <b>here</b>')])
    .on('shot_note_upsert', note(3, 'cross', 'x'))
    .on('shot_note_delete', null)
    .on('tag_list', [
      { id: 1, name: 'Scene', nameLong: '', color: '', shortcut: null, sortOrder: 1, createdMs: 0, updatedMs: 0, shotCount: 0 },
      { id: 2, name: 'Car', nameLong: '', color: '', shortcut: null, sortOrder: 2, createdMs: 0, updatedMs: 0, shotCount: 0 },
    ])
    .on('shot_tags_map', { links: [{ shotId: 7, tagIds: [1], primaryTagId: 1 }] })
    .on('shot_tags_apply', { added: 1, removed: 0, skipped: 0, repinned: 0 })
    .on('tag_create', { id: 9, name: 'New', nameLong: 'Formal', color: '', shortcut: null, sortOrder: 3, createdMs: 0, updatedMs: 0 });
});
afterEach(() => {
  cleanup();
  setDemoMode(false);
});

async function mount(over: Partial<Parameters<typeof ShotDetailEditor>[0]> = {}) {
  await loadTags('case', true);
  await loadLinks(['p1'], true);
  const onChanged = vi.fn();
  render(
    <ShotDetailEditor shotId={7} featured={false} focusPurpose="" focusNote="" lockedTagIds={[2]} onChanged={onChanged} {...over} />,
  );
  await waitUntilIdle();
  return onChanged;
}

describe('shot-detail editor', () => {
  it('saves the caption as typed and shows it saved', async () => {
    const onChanged = await mount();
    fireEvent.click(screen.getAllByTitle('Edit this note')[0]!);
    const area = screen.getByRole('textbox', { name: 'Caption' });
    fireEvent.change(area, { target: { value: '  New caption ' } });
    fireEvent.click(screen.getByText('Save caption'));
    await waitUntil(() => screen.queryByText('✓ Saved'), 'the caption saved');
    expect(fake.callsOf('shot_caption_set')).toEqual([{ shot_id: 7, body: '  New caption ' }]);
    expect(screen.getByText('✓ Saved')).toBeTruthy();
    expect(onChanged).toHaveBeenCalled();
  });

  it('keeps the edit and shows the error when the caption cannot be saved', async () => {
    fake.on('shot_caption_set', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk full' }));
    const onChanged = await mount();
    fireEvent.click(screen.getAllByTitle('Edit this note')[0]!);
    fireEvent.change(screen.getByRole('textbox', { name: 'Caption' }), { target: { value: 'Kept' } });
    fireEvent.click(screen.getByText('Save caption'));
    await waitUntil(() => screen.queryByRole('alert'), 'the error');
    expect(screen.getByRole('alert').textContent).toContain('disk full');
    expect((screen.getByRole('textbox', { name: 'Caption' }) as HTMLTextAreaElement).value).toBe('Kept');
    expect(onChanged).not.toHaveBeenCalled();
  });

  it.each([
    ['the same text sends nothing', 'seen <b>here</b>  ', []],
    ['an emptied text deletes the note', '   ', ['shot_note_delete']],
    ['a changed text is stored and read again', 'changed', ['shot_note_upsert', 'shot_notes_list']],
  ])('saving a note: %s', async (_name, text, sent) => {
    await mount();
    fake.calls = [];
    const slot = screen.getByText('In document').closest('.note-slot') as HTMLElement;
    fireEvent.click(slot.querySelector('[title="Edit this note"]')!);
    fireEvent.change(screen.getByRole('textbox', { name: 'In document' }), { target: { value: text } });
    fireEvent.click(screen.getByText('Save'));
    await waitUntilIdle();
    expect(fake.calls.map((c) => c.cmd)).toEqual(sent);
    if (sent[0] === 'shot_note_upsert') expect(fake.callsOf('shot_note_upsert')[0]).toEqual({ note: { id: 2, shotId: 7, body: 'changed', purpose: 'evidence' } });
  });

  it('shows note bodies from the database as text', async () => {
    await mount();
    expect(screen.getByText('seen <b>here</b>')).toBeTruthy();
    expect(document.querySelector('.note-slot b')).toBeNull();
  });

  it('offers no further note once the three addable purposes are used', async () => {
    fake.on('shot_notes_list', [note(2, 'evidence', 'a'), note(3, 'cross', 'b'), note(4, 'internal', 'c')]);
    await mount();
    const add = screen.getByText('All four purposes used') as HTMLButtonElement;
    expect(add.disabled).toBe(true);
  });

  it('in presentation mode hides private notes and every edit control, and changes no tag', async () => {
    fake.on('shot_notes_list', [note(2, 'evidence', 'a'), note(4, 'internal', 'secret')]);
    setDemoMode(true);
    await mount();
    expect(screen.queryByText('secret')).toBeNull();
    expect(screen.getByText('(1)')).toBeTruthy();
    expect(screen.queryByTitle('Edit this note')).toBeNull();
    fireEvent.click(screen.getByText('Car'));
    await waitUntilIdle();
    expect(fake.callsOf('shot_tags_apply')).toEqual([]);
  });

  it('toggles a tag on the shot, leaves a locked one alone, and creates a tag for this shot', async () => {
    const onChanged = await mount();
    fireEvent.click(screen.getByText('Scene'));
    await waitUntil(() => onChanged.mock.calls.length > 0, 'the tag change told');
    expect(fake.callsOf('shot_tags_apply')).toEqual([{ shot_ids: [7], add_tag_ids: [], remove_tag_ids: [1] }]);
    fireEvent.click(screen.getByText('Car'));
    await waitUntilIdle();
    expect(fake.callsOf('shot_tags_apply')).toHaveLength(1);
    fireEvent.click(screen.getByTitle('+ New tag'));
    await waitUntil(() => screen.queryByPlaceholderText('e.g. Consent'), 'the field of the new tag');
    fireEvent.change(screen.getByPlaceholderText('e.g. Consent'), { target: { value: ' New ' } });
    fireEvent.click(screen.getByText('OK'));
    await waitUntil(() => onChanged.mock.calls.length >= 2, 'the new tag told');
    expect(fake.callsOf('tag_create')[0]).toMatchObject({ name: 'New', name_long: '' });
    expect(fake.callsOf('shot_tags_apply')[1]).toEqual({ shot_ids: [7], add_tag_ids: [9], remove_tag_ids: [] });
    expect(onChanged).toHaveBeenCalledTimes(2);
  });

  it('stores the focus texts together, keeping the field that was not shown', async () => {
    const onFocusChange = vi.fn();
    await mount({ featured: true, onFeaturedChange: vi.fn(), focusPurpose: 'P', focusNote: 'N', onFocusChange });
    const noteRow = screen.getAllByText('Note').find((el) => el.closest('.focus-row'))!.closest('.focus-row') as HTMLElement;
    fireEvent.click(noteRow.querySelector('[title="Edit this note"]')!);
    fireEvent.change(screen.getByPlaceholderText('e.g. the other party admits receiving the money'), { target: { value: 'N2' } });
    fireEvent.click(screen.getByText('Save'));
    expect(onFocusChange).toHaveBeenCalledWith('P', 'N2');
  });
});

describe('tag-name dialog', () => {
  it.each([
    ['', 'tag.dlg.name.empty'],
    ['   ', 'tag.dlg.name.empty'],
    ['一二三四五六', null],
    ['一二三四五六七', 'tag.dlg.name.cjk'],
    ['abcdefghijklmnop', null],
    ['abcdefghijklmnopq', 'tag.dlg.name.len'],
    ['😀'.repeat(16), null],
  ])('short name %j: %s', (name, err) => expect(shortNameError(name)).toBe(err));

  it('limits the formal name to 48 characters', () => {
    expect(longNameError('x'.repeat(48))).toBeNull();
    expect(longNameError(` ${'x'.repeat(49)} `)).toBe('tag.dlg.long.len');
  });

  it('confirms with Enter, but not while an input method composes', async () => {
    const onConfirm = vi.fn();
    render(<TagNameDialog open title="New tag" onCancel={() => {}} onConfirm={onConfirm} />);
    const input = screen.getByPlaceholderText('e.g. Consent');
    fireEvent.change(input, { target: { value: ' 合意 ' } });
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 13 });
    expect(onConfirm).toHaveBeenCalledWith('合意', '');
  });

  it('cancels on the dim background only', () => {
    const onCancel = vi.fn();
    render(<TagNameDialog open title="New tag" onCancel={onCancel} onConfirm={() => {}} />);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.modal-overlay')!);
    expect(onCancel).toHaveBeenCalled();
  });
});
