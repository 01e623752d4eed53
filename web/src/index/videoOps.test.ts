import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { caseInfo, project, snapshot, video } from '../testing/caseFixtures';
import { deferred, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import { flushCaseWrites } from './caseWrites';
import { activeProjectView, adoptOpenedCase, resetCurrentCase } from './currentCase';
import { setDemoMode } from './demoMode';
import type { Video } from './types';
import {
  addVideo, copyIntoCaseIfSet, locateFile, relocateVideoFile, removeVideo, renameVideo, setVideoDone,
  setVideoPosition, updateFilesMeta,
} from './videoOps';

let fake: FakeBridge;
let events = 0;
const count = () => events++;

beforeEach(() => {
  localStorage.clear();
  resetCurrentCase();
  fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false);
  window.addEventListener('nubix:project', count);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener('nubix:project', count);
  vi.restoreAllMocks();
});

function open(videos: Video[], currentVideoId = '', copy = false) {
  const p = project('p1', { videos, currentVideoId, workDir: '/cases/A/p1' });
  adoptOpenedCase(snapshot([p], { case: caseInfo({ copyVideosToCase: copy }) }), '/cases/A');
  events = 0;
}

describe('removeVideo', () => {
  it('makes the first remaining video current and deletes its playback copies', async () => {
    const v2 = video('v2', ['/in/b.mp4']);
    v2.files[0]!.transcodedPath = 'p1/转码/b.mp4';
    open([video('v1', ['/in/a.mp4']), v2], 'v2');
    fake.on('remove_file', null).on('remove_transcode_caches', 0).on('video_remove', null).on('project_patch', {});
    const view = removeVideo('/in/b.mp4');
    expect(view.videos.map((v) => v.id)).toEqual(['v1']);
    expect(view.currentVideoPath).toBe('/in/a.mp4');
    expect(fake.callsOf('remove_file')).toEqual([{ path: '/cases/A/p1/转码/b.mp4' }]);
    expect(fake.callsOf('remove_transcode_caches')).toEqual([{ cache_dir: '/cases/A/p1/转码', video_path: '/in/b.mp4' }]);
    expect(fake.callsOf('video_remove')).toEqual([{ video_id: 'v2' }]);
    expect(events).toBe(1);
  });

  it('leaves no current video when the last one goes', () => {
    open([video('v1', ['/in/a.mp4'])], 'v1');
    fake.on('video_remove', null).on('remove_transcode_caches', 0);
    expect(removeVideo('/in/a.mp4').currentVideoPath).toBe('');
  });
});

describe('fine-grained writes', () => {
  it('a position raises no event, done does; both reach the backend', async () => {
    open([video('v1', ['/in/a.mp4', '/in/a2.mp4'])]);
    fake.on('video_set_position', null).on('video_set_done', null);
    expect(setVideoPosition('/in/a2.mp4', 12.5).videos[0]!.position).toBe(12.5);
    expect(events).toBe(0);
    setVideoDone('/in/a.mp4', true);
    expect(events).toBe(1);
    await flushCaseWrites();
    expect(fake.callsOf('video_set_position')).toEqual([{ video_id: 'v1', position: 12.5 }]);
    expect(fake.callsOf('video_set_done')).toEqual([{ video_id: 'v1', done: true }]);
  });

  it('in presentation mode memory keeps the position while the write is refused quietly', async () => {
    open([video('v1', ['/in/a.mp4'])]);
    setDemoMode(true);
    setVideoPosition('/in/a.mp4', 4);
    await flushCaseWrites();
    setDemoMode(false);
    expect(activeProjectView().videos[0]!.position).toBe(4);
    expect(fake.calls).toEqual([]);
  });

  it('locateFile finds a path among the files of a stored video only', () => {
    open([video('v1', ['/in/a.mp4', '/in/b.mp4'])]);
    const view = activeProjectView();
    expect(locateFile(view, '/in/b.mp4')).toEqual({ videoId: 'v1', seqIndex: 1 });
    expect(locateFile(view, '/in/none.mp4')).toBeNull();
    expect(locateFile({ ...view, videos: [{ ...view.videos[0]!, id: '' }] }, '/in/a.mp4')).toBeNull();
  });
});

describe('renameVideo', () => {
  it('waits for the backend, trims the name and raises no event', async () => {
    open([video('v1', ['/in/a.mp4'])]);
    const answer = deferred();
    fake.on('video_set_name', () => answer.promise);
    const renaming = renameVideo('/in/a.mp4', '  Front door  ');
    await waitUntil(() => fake.callsOf('video_set_name').length > 0, 'video_set_name');
    expect(activeProjectView().videos[0]!.name).toBe('v1');
    answer.resolve(null);
    expect((await renaming).videos[0]!.name).toBe('Front door');
    expect(fake.callsOf('video_set_name')).toEqual([{ video_id: 'v1', name: 'Front door' }]);
    expect(events).toBe(0);
  });

  it('leaves memory unchanged when the backend refuses', async () => {
    open([video('v1', ['/in/a.mp4'])]);
    fake.on('video_set_name', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'x' }));
    await expect(renameVideo('/in/a.mp4', 'n')).rejects.toMatchObject({ code: 'DB.SAVE_FAILED' });
    expect(activeProjectView().videos[0]!.name).toBe('v1');
  });
});

describe('addVideo', () => {
  it('stores a new video, takes the file ids of the answer and makes it current', async () => {
    open([]);
    fake.on('video_add', (a) => {
      const v = a.video as Video;
      return { ...v, files: v.files.map((f, k) => ({ ...f, id: 50 + k })) };
    });
    fake.on('project_patch', {});
    const view = await addVideo('Hall', ['/in/h1.mp4', '/in/h2.mp4'], { '/in/h1.mp4': { fileCreatedMs: 77, sizeBytes: 9 } });
    const sent = fake.callsOf('video_add')[0]!;
    expect(sent.project_id).toBe('p1');
    expect(sent.video).toMatchObject({ kind: 'video', sortSeq: 0, name: 'Hall', position: 0, done: false,
      files: [{ id: 0, seqIndex: 0, fileName: 'h1.mp4', fileCreatedMs: 77, sizeBytes: 9, originFilepath: '/in/h1.mp4' },
        { id: 0, seqIndex: 1, fileName: 'h2.mp4', fileCreatedMs: null, sizeBytes: null }] });
    expect(view.currentVideoPath).toBe('/in/h1.mp4');
    expect(view.videos[0]!.fileIds).toEqual({ '/in/h1.mp4': 50, '/in/h2.mp4': 51 });
    await flushCaseWrites();
    expect(fake.callsOf('project_patch')).toEqual([{ project_id: 'p1', patch: { currentVideoId: (sent.video as Video).id } }]);
  });

  it('replaces the video its first path names, keeping id, position and done', async () => {
    open([video('v1', ['/in/a.mp4'], { position: 8, done: true })], 'v1');
    fake.on('video_add', (a) => a.video);
    await addVideo('again', ['/in/a.mp4']);
    expect(fake.callsOf('video_add')[0]!.video).toMatchObject({ id: 'v1', position: 8, done: true, sortSeq: 0 });
    expect(activeProjectView().videos).toHaveLength(1);
  });

  it('passes a refusal on and leaves memory as it was', async () => {
    open([]);
    fake.on('video_add', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'x' }));
    await expect(addVideo('n', ['/in/a.mp4'])).rejects.toMatchObject({ code: 'DB.SAVE_FAILED' });
    expect(activeProjectView().videos).toEqual([]);
  });
});

describe('copyIntoCaseIfSet', () => {
  it('returns its input and sends nothing when the case does not copy videos', async () => {
    open([]);
    const input = { paths: ['/in/a.mp4'], filesMeta: { '/in/a.mp4': { hash: 'h' } } };
    expect(await copyIntoCaseIfSet(input.paths, input.filesMeta)).toEqual(input);
    expect(fake.calls).toEqual([]);
  });

  it('copies each file and records where it came from', async () => {
    open([], '', true);
    fake.on('copy_video_into_case', (a) => `/cases/A/videos/${String(a.src).split('/').pop()}`);
    const r = await copyIntoCaseIfSet(['/in/a.mp4', '/in/b.mp4'], { '/in/a.mp4': { hash: 'h' } });
    expect(r.paths).toEqual(['/cases/A/videos/a.mp4', '/cases/A/videos/b.mp4']);
    expect(r.filesMeta['/cases/A/videos/a.mp4']).toEqual({ hash: 'h', originFilepath: '/in/a.mp4', inCaseFileName: 'a.mp4' });
    expect(r.filesMeta['/cases/A/videos/b.mp4']).toEqual({ creationTime: '', originFilepath: '/in/b.mp4', inCaseFileName: 'b.mp4' });
  });
});

describe('relocateVideoFile', () => {
  it('names the path when no file resolves to it', async () => {
    open([video('v1', ['/in/a.mp4'])]);
    await expect(relocateVideoFile('/in/zzz.mp4', '/new/a.mp4', 'h', 1)).rejects.toThrow(
      'Could not find the old file /in/zzz.mp4; it may have been removed',
    );
  });

  it('takes the new file facts and renames shots only when the stem changes', async () => {
    open([video('v1', ['/in/a.mp4', '/in/b.mp4'])]);
    fake.on('video_file_relocate', {}).on('video_rename_shots', 4);
    const same = await relocateVideoFile('/in/b.mp4', '/moved/b.mp4', 'h1', 10, 1, 2);
    expect(same.renamedShots).toBe(0);
    expect(fake.callsOf('video_file_relocate')[0]).toEqual({ video_id: 'v1', seq_index: 1, new_path: '/moved/b.mp4',
      new_hash: 'h1', new_size_bytes: 10, new_created_ms: 1, new_modified_ms: 2 });
    expect(same.project.videos[0]!.files).toEqual(['/in/a.mp4', '/moved/b.mp4']);
    const renamed = await relocateVideoFile('/in/a.mp4', '/moved/a-new.mov', 'h2', 10);
    expect(renamed.renamedShots).toBe(4);
    expect(fake.callsOf('video_rename_shots')).toEqual([{ video_id: 'v1', old_base: 'a', new_base: 'a-new' }]);
    expect(renamed.project.videos[0]!.filesMeta['/moved/a-new.mov']).toMatchObject({ hash: 'h2' });
  });

  it.each([
    ['a backend without the renaming', undefined, 'IPC.UNKNOWN_COMMAND'],
    ['a renaming that fails', () => Promise.reject({ code: 'FILE.MOVE_FAILED', detail: 'busy' }), 'FILE.MOVE_FAILED'],
  ])('with %s the new place stays saved, and the result says the shots kept their names', async (_label, handler, code) => {
    open([video('v1', ['/in/a.mp4'])]);
    fake.on('video_file_relocate', {});
    if (handler) fake.on('video_rename_shots', handler);
    const r = await relocateVideoFile('/in/a.mp4', '/moved/b.mp4', 'h2', 10);
    expect(fake.callsOf('video_rename_shots')).toEqual([{ video_id: 'v1', old_base: 'a', new_base: 'b' }]);
    expect(r.renamedShots).toBe(0);
    expect(r.shotsNotRenamed?.code).toBe(code);
    expect(activeProjectView().videos[0]!.files).toEqual(['/moved/b.mp4']);
    expect(events).toBe(1);
  });
});

describe('updateFilesMeta', () => {
  it('merges into memory, waits for pending writes, then sends only the stored fields', async () => {
    open([video('v1', ['/in/a.mp4', '/in/b.mp4'])]);
    const pending = deferred();
    fake.on('video_set_done', () => pending.promise).on('video_file_set', {});
    setVideoDone('/in/a.mp4', true);
    const updating = updateFilesMeta({ '/in/b.mp4': { hash: 'abc', hashMs: 5, audioChannels: 2 } });
    expect(activeProjectView().videos[0]!.filesMeta['/in/b.mp4']).toMatchObject({ hash: 'abc', hashMs: 5 });
    await waitUntilIdle();
    expect(fake.callsOf('video_file_set')).toEqual([]);
    pending.resolve(null);
    await updating;
    await flushCaseWrites();
    expect(fake.callsOf('video_file_set')).toEqual([{ video_id: 'v1', seq_index: 1, patch: { hash: 'abc', hashMs: 5 } }]);
  });

  it('keeps how a playback copy was made, in memory and in the store (regression: the remux mark was dropped)', async () => {
    open([video('v1', ['/in/a.mkv'])]);
    fake.on('video_file_set', {});
    await updateFilesMeta({ '/in/a.mkv': { transcodedPath: 'p1/转码/a-v12.mp4', transcodedMs: 9, actualProcessing: 'remux' } });
    await flushCaseWrites();
    expect(activeProjectView().videos[0]!.filesMeta['/in/a.mkv']).toMatchObject({ actualProcessing: 'remux' });
    expect(fake.callsOf('video_file_set')[0]!.patch).toEqual({ transcodedPath: 'p1/转码/a-v12.mp4', transcodedMs: 9, actualProcessing: 'remux' });
  });
});
