import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { busyGuardCount, resetNavGuard } from '../../index/navGuard';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import ToolboxView from './ToolboxView';

let fake: FakeBridge;
let dialogAnswers: unknown[];
beforeEach(() => {
  resetNavGuard();
  dialogAnswers = [];
  fake = installFakeBridge()
    .on('plugin:dialog|open', () => dialogAnswers.shift() ?? null)
    .on('plugin:dialog|save', () => dialogAnswers.shift() ?? null)
    .on('is_file', (a) => !String(a.path).includes('folder'))
    .on('default_output_dir', '/out')
    .on('set_last_output_dir', null);
  for (const tool of ['rebuild', 'merge', 'compress', 'gen_docx', 'extract']) {
    fake.on(`get_${tool}_history`, []).on(`save_${tool}_history`, null);
  }
});
afterEach(() => cleanup());

async function openTool(title: string) {
  render(<ToolboxView />);
  fireEvent.click(screen.getByRole('button', { name: new RegExp(title) }));
  await waitUntilIdle();
}
async function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole('button', { name }));
  await waitUntilIdle();
}
const resultText = () => document.querySelector('.tb-result-line')?.textContent;
const saved = (tool: string) => fake.callsOf(`save_${tool}_history`).at(-1)?.records as Record<string, unknown>[];

// The machine is shared: a first render that loads every panel may take a while.
describe('ToolboxView', { timeout: 30_000 }, () => {
  it('shows five cards and comes back home from a tool', async () => {
    render(<ToolboxView />);
    const titles = screen.getAllByRole('button').map((b) => b.querySelector('.tb-tool-title')?.textContent);
    expect(titles).toEqual(['Reorder Document Images', 'Merge Documents', 'Compress Documents', 'Images to Document', 'Extract Document Images']);
    fireEvent.click(screen.getByRole('button', { name: /Merge Documents/ }));
    expect(screen.getByRole('heading', { name: 'Merge Documents' })).toBeTruthy();
    fireEvent.click(screen.getByTitle('Back to the toolbox home'));
    expect(screen.getAllByRole('button', { name: /Documents?/ }).length).toBeGreaterThan(3);
  });

  it('re-flow refuses its own input as output before calling, and records a run otherwise', async () => {
    fake.on('rebuild_docx', (a) => ({ out_path: a.out_path, kept_cells: 7, dropped_cells: 2, tables: 3 }));
    await openTool('Reorder Document Images');
    dialogAnswers.push('/docs/a.docx', '/docs/a.docx');
    await click(/Choose files/);
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '0' } });
    await click('Start Rebuild');
    expect(fake.callsOf('plugin:dialog|save')[0]!.defaultPath).toMatch(/^\/out\/a_重建_\d{8}_\d{6}\.docx$/);
    expect(screen.getByRole('alert').textContent).toBe('The output cannot be the input document itself; choose another name');
    expect(fake.callsOf('rebuild_docx')).toEqual([]);

    dialogAnswers.push('/res/b.docx');
    await click('Start Rebuild');
    expect(fake.callsOf('rebuild_docx')).toEqual([{ path: '/docs/a.docx', out_path: '/res/b.docx', start_page: 1 }]);
    expect(resultText()).toBe('✓ Kept 7 cells · removed 2 cells · 3 pages total');
    expect(fake.callsOf('set_last_output_dir')).toEqual([{ path: '/res' }]);
    expect(saved('rebuild')).toMatchObject([{ input: '/docs/a.docx', output: '/res/b.docx', startPage: 1 }]);
    expect(busyGuardCount()).toBe(0);
  });

  it('a single pick that is not an existing .docx keeps the previous input', async () => {
    await openTool('Extract Document Images');
    dialogAnswers.push('/docs/a.DOCX', '/docs/folder.docx');
    await click(/Choose files/);
    await click(/Choose files/);
    expect(screen.getByRole('alert').textContent).toBe('Please choose a valid .docx file');
    expect(screen.getByTitle('/docs/a.DOCX')).toBeTruthy();
  });

  it('merge keeps pick order without duplicates; Cancel removes the scratch file; Save to moves and records', async () => {
    fake.on('temp_file_path', (a) => `/tmp/${a.name}`)
      .on('merge_docx', (a) => ({ out_path: a.out_path, files: (a.paths as string[]).length, images: 4 }))
      .on('remove_file', null).on('move_file', null);
    await openTool('Merge Documents');
    dialogAnswers.push(['/d/1.docx', '/d/x.doc', '/d/2.docx'], ['/d/2.docx', '/d/3.docx']);
    await click(/Choose files/);
    await click(/Choose files/);
    fireEvent.click(screen.getAllByTitle('Move Up')[2]!);
    const names = () => Array.from(document.querySelectorAll('.tb-row-name')).map((e) => e.textContent);
    expect(names()).toEqual(['1.docx', '3.docx', '2.docx']);

    await click('Start Merge');
    const temp = fake.callsOf('merge_docx')[0]!.out_path as string;
    expect(temp).toMatch(/^\/tmp\/合并文档_\d+\.docx$/);
    expect(fake.callsOf('merge_docx')[0]).toMatchObject({ paths: ['/d/1.docx', '/d/3.docx', '/d/2.docx'], use_first_header: true, restart_page_num: true });
    await click('Cancel');
    expect(fake.callsOf('remove_file')).toEqual([{ path: temp }]);
    expect(screen.queryByRole('dialog')).toBeNull();

    await click('Start Merge');
    fake.on('move_file', () => { throw { code: 'FILE.MOVE_FAILED', params: { path: '/x' }, detail: 'nope' }; });
    dialogAnswers.push('/res/m.docx');
    await click('Save to…');
    expect(screen.getByRole('dialog').textContent).toContain('Save failed:');
    fake.on('move_file', null);
    dialogAnswers.push('/res/m.docx');
    await click('Save to…');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(saved('merge')).toMatchObject([{ inputs: ['/d/1.docx', '/d/3.docx', '/d/2.docx'], output: '/res/m.docx' }]);
    expect(resultText()).toBe('✓ Merged 3 documents · 4 images');
  });

  it('merge names in its dialog the comments it did not carry', async () => {
    fake.on('temp_file_path', (a) => `/tmp/${a.name}`)
      .on('merge_docx', (a) => ({ out_path: a.out_path, files: 2, images: 0, left_out: [{ path: '/d/notes.docx', comments: 3 }] }));
    await openTool('Merge Documents');
    dialogAnswers.push(['/d/1.docx', '/d/notes.docx']);
    await click(/Choose files/);
    await click('Start Merge');
    expect(screen.getByRole('dialog').textContent).toContain('3 comments of notes.docx were not carried into the merged document.');
  });

  it('compress: twelve documents leave ten records of this run; a failure records nothing', async () => {
    let fail = '';
    fake.on('compress_docx', (a) => {
      if (a.path === fail) throw { code: 'UNKNOWN', detail: 'broken picture' };
      return { out_path: a.out_path, original_bytes: 2_097_152, compressed_bytes: 1_048_576, image_count: 2, saved_percent: 50 };
    });
    await openTool('Compress Documents');
    const docs = Array.from({ length: 12 }, (_, i) => `/d/doc${i}.docx`);
    dialogAnswers.push(docs, '/chosen/');
    await click(/Choose files/);
    await click('Start Compression');
    expect(fake.callsOf('set_last_output_dir')).toEqual([{ path: '/chosen' }]);
    expect(fake.callsOf('compress_docx')[0]).toMatchObject({ path: '/d/doc0.docx', format: 'jpeg', quality: 80, resolution_pct: 100 });
    expect(String(fake.callsOf('compress_docx')[0]!.out_path)).toMatch(/^\/chosen\/doc0_压缩_\d{8}_\d{6}\.docx$/);
    expect(saved('compress').map((r) => r.input)).toEqual(docs.slice(0, 10));
    expect(resultText()).toBe('✓ Compressed 12 documents · 24.0 MB → 12.0 MB');

    fail = '/d/doc1.docx';
    const savesBefore = fake.callsOf('save_compress_history').length;
    dialogAnswers.push('/chosen');
    await click('Start Compression');
    expect(fake.callsOf('save_compress_history').length).toBe(savesBefore);
    expect(screen.getByRole('alert').textContent).toContain('broken picture');
    expect(resultText()).toBeUndefined();
  });

  it('shows eleven stored records until the next run keeps ten; a failed save is shown, the list kept', async () => {
    const stored = Array.from({ length: 11 }, (_, i) => ({ input: `/i${i}.docx`, output: `/o${i}`, count: 1, ts: 1_700_000_000_000 + i }));
    fake.on('get_extract_history', stored)
      .on('save_extract_history', () => { throw { code: 'FILE.WRITE_FAILED', params: { path: '/h' }, detail: 'disk full' }; })
      .on('extract_docx_images_to', [{ name: 'a.png' }, { name: 'b.png' }]);
    await openTool('Extract Document Images');
    expect(screen.getByText('Latest 11 extractions')).toBeTruthy();
    dialogAnswers.push('/d/x.docx', '/chosen');
    await click(/Choose files/);
    await click('Extract images');
    expect(screen.getByText('Latest 10 extractions')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toMatch(/^Could not save extraction history: /);
    expect(String(fake.callsOf('extract_docx_images_to')[0]!.out_dir)).toMatch(/^\/chosen\/x-图片提取_\d{8}_\d{6}$/);
  });
});
