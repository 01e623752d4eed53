import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { generateDocumentModel } from '../../document/generate';
import { layoutDocument } from '../../document/layout';
import { newDocumentModel } from '../../document/model';
import { adoptOpenedCase, activeProjectView, resetCurrentCase } from '../../index/currentCase';
import { resetMediaServerBase } from '../../index/mediaClient';
import { project, snapshot, video } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil } from '../../testing/waitUntil';
import type { Shot } from '../../shots/shots';
import { emptyInputs, readDocProfile } from './docData';
import { GenerateScreen } from './GenerateScreen';

const shot = (id: number, name: string) =>
  ({ id, fileId: 100, relPath: `p1/shots/raw/${name}`, thumbRelPath: null, name, featured: 0, focusPurpose: '', focusNote: '', timeSecs: id, updatedMs: 5 }) as Shot;

let fake: FakeBridge;
const posts: string[] = [];

beforeEach(() => {
  resetCurrentCase();
  resetMediaServerBase();
  posts.length = 0;
  adoptOpenedCase(snapshot([project('p1', { name: 'A/B', outDir: '/cases/A/out/', videos: [video('v1', ['/in/clip.mp4'])] })]), '/cases/A');
  fake = installFakeBridge()
    .on('media_server_base', 'http://127.0.0.1:9/k')
    .on('list_generated_files', [])
    .on('check_dir_writable', null)
    .on('shots_preview_dims', [])
    .on('docx_temp_path', '/tmp/x/export.tmp')
    .on('docx_finish', '/cases/A/out/Exhibits_120000 (2).docx')
    .on('shot_notes_all', [{ shotId: 1, kind: 'note', purpose: 'cross', body: 'why' }])
    .on('shot_annotation_get', { v: 1, items: [], updatedMs: 0 });
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    if (init?.method === 'POST') {
      posts.push(url);
      return new Response(null, { status: 200 });
    }
    // Every shot file is gone.
    return new Response(null, { status: 404 });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function mount(onToast = vi.fn()) {
  const item = activeProjectView();
  const shots = [shot(1, 'one.png'), shot(2, 'two.png')];
  const model = generateDocumentModel(newDocumentModel(), shots.map((s) => ({ id: s.id, fileId: 100, seq: 0, timeSecs: s.timeSecs, name: s.name })), [], () => [], 'A/B', '', 'en-US');
  const inputs = { ...emptyInputs(), shots, notes: [{ shotId: 1, shotName: 'one', kind: 'note', purpose: 'cross', body: 'why' }] };
  render(
    <GenerateScreen
      item={item}
      model={model}
      layout={layoutDocument(model, {})}
      inputs={inputs}
      infos={new Map()}
      profile={readDocProfile()}
      defaults={{ book: '', cover: '' }}
      featured={new Set()}
      demo={false}
      exporting={false}
      setExporting={() => {}}
      onBack={() => {}}
      onToast={onToast}
    />,
  );
  return onToast;
}

describe('generate screen', () => {
  it('writes the DOCX in one piece, names the shots left out and shows the path the backend wrote', async () => {
    const onToast = mount();
    fireEvent.change(screen.getByTestId('gen-file-name'), { target: { value: 'Ex:hibits' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await act(() => vi.waitFor(() => expect(fake.callsOf('docx_finish')).toHaveLength(1), { timeout: 20_000 }));
    await waitUntil(() => onToast.mock.calls.length > 0, 'the notice of the export');
    const [finish] = fake.callsOf('docx_finish');
    expect(finish.docx_path).toBe('/tmp/x/export.tmp');
    expect(finish.out_path).toMatch(/^\/cases\/A\/out\/Ex_hibits_\d{6}\.docx$/);
    expect(posts).toEqual(['http://127.0.0.1:9/k/stream?path=%2Ftmp%2Fx%2Fexport.tmp&append=0']);
    expect(onToast.mock.calls.at(-1)?.[0]).toBe('Exported: Exhibits_120000 (2).docx · 2 images left out: one, two');
    const progress = screen.getByTestId('export-progress');
    expect(progress.textContent).toContain('Exhibits_120000 (2).docx');
    expect(progress.textContent).toContain('2 images left out: one, two');
    expect(fake.callsOf('list_generated_files').at(-1)).toEqual({ dir: '/cases/A/out' });
  }, 30_000);

  it('writes the cross-examination DOCX under its own name, the picture that failed named', async () => {
    const onToast = mount();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Cross-examination document \(1\)/ }));
    await act(() => vi.waitFor(() => expect(fake.callsOf('docx_finish')).toHaveLength(1), { timeout: 20_000 }));
    await waitUntil(() => onToast.mock.calls.length > 0, 'the notice of the export');
    expect(fake.callsOf('docx_finish')[0].out_path).toMatch(/^\/cases\/A\/out\/A_B_Cross-examination_\d{8}_\d{6}\.docx$/);
    expect(onToast.mock.calls.at(-1)?.[0]).toContain('1 image left out: one');
  }, 30_000);

  it('stops before writing anything without an output folder', async () => {
    adoptOpenedCase(snapshot([project('p1', { name: 'A', outDir: '', workDir: '', videos: [] })]), '/cases/A');
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await waitUntil(() => screen.queryAllByRole('alert').length > 0, 'the error');
    expect(screen.getAllByRole('alert')[0].textContent).toBe('Output folder not set');
    expect(fake.callsOf('docx_temp_path')).toHaveLength(0);
  });
});
