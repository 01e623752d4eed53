import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetNavGuard } from '../../index/navGuard';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntilIdle } from '../../testing/waitUntil';
import type { WorkerLike } from '../../export/workers';

class FakeWorker implements WorkerLike {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  postMessage(msg: unknown): void {
    this.posted.push(msg);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: unknown) {
    this.onmessage?.(new MessageEvent('message', { data }));
  }
}

const workers: FakeWorker[] = [];
vi.mock('../../export/workers', () => ({
  startDocxWorker: () => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  },
}));
vi.mock('./imagesJob', async (importOriginal) => {
  const real = await importOriginal<typeof import('./imagesJob')>();
  return {
    ...real,
    loadFolderImage: async (name: string, path: string) => ({
      image: { name, path, width: 400, height: 300, mime: real.mimeOfName(name), size: 1024 },
      thumb: '',
    }),
    prepareImages: async (images: { name: string }[]) =>
      images.map((i) => ({ name: i.name, bytes: new Uint8Array(1), width: 400, height: 300, mime: 'image/jpeg' })),
  };
});

const { ImagesTool } = await import('./ImagesTool');

let fake: FakeBridge;
let dialogAnswers: unknown[];
let fetchMock: ReturnType<typeof vi.fn>;
beforeEach(() => {
  resetNavGuard();
  workers.length = 0;
  dialogAnswers = [];
  fake = installFakeBridge()
    .on('plugin:dialog|open', () => dialogAnswers.shift() ?? null)
    .on('plugin:dialog|save', () => dialogAnswers.shift() ?? null)
    .on('get_gen_docx_history', []).on('save_gen_docx_history', null)
    .on('list_images', Array.from({ length: 7 }, (_, i) => ({ name: `p${i}.png`, path: `/imgs/p${i}.png` })))
    .on('media_server_base', 'http://127.0.0.1:1/k/s')
    .on('docx_temp_path', '/tmp/still-maker-docx/docx-1.tmp')
    .on('docx_abort', null)
    .on('default_output_dir', '/out')
    .on('set_last_output_dir', null);
  fetchMock = vi.fn(async () => new Response('OK', { status: 200 }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole('button', { name }));
  await waitUntilIdle();
}
async function generate() {
  await click('Generate Word Document');
  const w = workers.at(-1)!;
  act(() => {
    w.reply({ type: 'chunk', data: new Uint8Array(3) });
    w.reply({ type: 'chunk', data: new Uint8Array(4) });
    w.reply({ type: 'done' });
  });
  await waitUntilIdle();
  return w;
}

describe('ImagesTool', { timeout: 30_000 }, () => {
  it('saves under the name docx_finish answers and records it with the bytes written', async () => {
    fake.on('docx_finish', '/res/doc (2).docx');
    render(<ImagesTool />);
    dialogAnswers.push('/imgs/');
    await click(/Choose folder/);
    expect(screen.getByText('7 images · 7.0 KB · 2 pages')).toBeTruthy();
    const w = await generate();
    expect((w.posted[0] as { opts: object }).opts).toMatchObject({ cols: 3, rows: 2, pageStart: 1 });
    expect(screen.getByRole('dialog').textContent).toContain('Created a 2-page Word document from 7 images.');
    dialogAnswers.push('/res/doc.docx');
    await click('Save to…');
    expect(fake.callsOf('docx_finish')).toEqual([{ docx_path: '/tmp/still-maker-docx/docx-1.tmp', out_path: '/res/doc.docx' }]);
    expect(fake.callsOf('save_gen_docx_history').at(-1)!.records).toMatchObject([
      { inputDir: '/imgs', count: 7, pages: 2, output: '/res/doc (2).docx', imageBytes: 7168, docBytes: 7 },
    ]);
    expect(fake.callsOf('set_last_output_dir')).toEqual([{ path: '/res' }]);
    expect(String(fetchMock.mock.calls[1]![0])).toMatch(/&append=1&offset=3$/);
  });

  it('discards the temporary file on Cancel and when the panel is left with the dialog open', async () => {
    const view = render(<ImagesTool />);
    dialogAnswers.push('/imgs');
    await click(/Choose folder/);
    await generate();
    await click('Cancel');
    expect(fake.callsOf('docx_abort')).toEqual([{ docx_path: '/tmp/still-maker-docx/docx-1.tmp' }]);
    await generate();
    view.unmount();
    expect(fake.callsOf('docx_abort')).toHaveLength(2);
  });

  it('a failed write discards the temporary file and shows the write error', async () => {
    fetchMock.mockResolvedValueOnce(new Response('offset mismatch', { status: 409 }));
    render(<ImagesTool />);
    dialogAnswers.push('/imgs');
    await click(/Choose folder/);
    await generate();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.callsOf('docx_abort')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toMatch(/^Error: Error: \[writeBytesHttp\]/);
  });

  it('without a folder asks for one, with nothing to generate, and names its fields by their labels', async () => {
    render(<ImagesTool />);
    await waitUntilIdle();
    expect(screen.getByText('Choose a folder of images to build the document from.')).toBeTruthy();
    expect(screen.queryByText('Loading…')).toBeNull();
    expect((screen.getByRole('button', { name: 'Generate Word Document' }) as HTMLButtonElement).disabled).toBe(true);
    for (const [name, value] of [['Columns', '3'], ['Rows', '2'], ['Margin', '30']]) {
      expect((screen.getByRole('spinbutton', { name }) as HTMLInputElement).value).toBe(value);
    }
    expect(screen.getAllByRole('slider').map((s) => s.getAttribute('aria-label'))).toEqual(['Quality', 'Resolution']);
  });

  it('an empty folder empties the images and says so', async () => {
    fake.on('list_images', []);
    render(<ImagesTool />);
    dialogAnswers.push('/empty');
    await click(/Choose folder/);
    expect(screen.getByRole('alert').textContent).toBe('No images in this folder');
    expect((screen.getByRole('button', { name: 'Generate Word Document' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
