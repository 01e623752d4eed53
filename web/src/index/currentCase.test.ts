import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { caseInfo, note, project, snapshot, video, videoFile } from '../testing/caseFixtures';
import { deferred, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import { clearCaseNamingCache } from './caseNaming';
import { openCaseFolder, openedCaseFolder, registerUnloadFlush } from './caseSession';
import { deleteCaseNote, listCaseNotes, saveCaseNote } from './caseNotes';
import { openCaseDir, resolveCasePath, toCaseRelPath, toDisplayPath } from './casePaths';
import { readCasePointer, writeCasePointer } from './casePointer';
import { flushCaseWrites, trackWrite } from './caseWrites';
import {
  activeProjectView, adoptOpenedCase, caseInfoSnapshot, createProject, ensureActiveProject, listProjectViews, patchActiveProject, resetCurrentCase, updateActiveProject, updateCaseInfo,
} from './currentCase';
import { setDemoMode } from './demoMode';
import { listNotices } from './notices';
import type { CaseInfo, CaseNote } from './types';

let fake: FakeBridge;
let projectEvents: number;
const countEvent = () => projectEvents++;

beforeEach(() => {
  localStorage.clear();
  resetCurrentCase();
  clearCaseNamingCache();
  fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false);
  projectEvents = 0;
  window.addEventListener('nubix:project', countEvent);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  window.removeEventListener('nubix:project', countEvent);
  vi.restoreAllMocks();
});

function open(projects = [project('p1'), project('p2')], dir = '/cases/A') {
  adoptOpenedCase(snapshot(projects), dir);
  projectEvents = 0;
}

const diagCodes = () => fake.callsOf('diag_report').map((a) => a.code);

describe('write-behind queue', () => {
  it('with nothing pending, a flush runs one empty pass and sends nothing', async () => {
    open();
    await flushCaseWrites();
    expect(fake.calls).toEqual([]);
  });

  it('never overlaps two saves; the last one carries every change with its own send time', async () => {
    open();
    const first = deferred();
    const saves: CaseInfo[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    fake.on('case_save_info', (a) => {
      saves.push(a.info as CaseInfo);
      maxInFlight = Math.max(maxInFlight, ++inFlight);
      const done = saves.length === 1 ? first.promise : Promise.resolve();
      return done.then(() => {
        inFlight--;
        return a.info;
      });
    });
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    updateCaseInfo({ court: 'X' });
    updateCaseInfo({ amount: '5' });
    vi.spyOn(Date, 'now').mockReturnValue(2000);
    updateCaseInfo({ status: 'open' });
    first.resolve(null);
    await flushCaseWrites();
    expect(maxInFlight).toBe(1);
    expect(saves.length).toBeLessThanOrEqual(2);
    expect(saves.at(-1)).toMatchObject({ court: 'X', amount: '5', status: 'open', updatedMs: 2000 });
  });

  it('a failed case save is reported once and not repeated until the next change', async () => {
    open();
    fake.on('case_save_info', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'disk I/O error' }));
    updateCaseInfo({ court: 'X' });
    await flushCaseWrites();
    await flushCaseWrites();
    expect(fake.callsOf('case_save_info')).toHaveLength(1);
    expect(diagCodes()).toEqual(['CASE_WRITE_FAILED']);
    expect(listNotices().map((n) => n.text)).toContain(
      'A change could not be saved: Could not save the case data: disk I/O error',
    );
    updateCaseInfo({ court: 'Y' });
    await flushCaseWrites();
    expect(fake.callsOf('case_save_info')).toHaveLength(2);
  });

  it('waits for tracked writes, including ones that fail', async () => {
    open();
    const slow = deferred();
    fake.on('video_set_done', () => slow.promise);
    trackWrite(window.__QUILLMARK__.invoke('video_set_done', {}), 'video_set_done');
    let flushed = false;
    void flushCaseWrites().then(() => (flushed = true));
    await waitUntilIdle();
    expect(flushed).toBe(false);
    slow.reject('gone');
    await waitUntil(() => flushed, 'the flush to end');
    expect(flushed).toBe(true);
  });

  it('tracked write failure passing for success: it is reported and shown', async () => {
    open();
    fake.on('project_patch', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'locked' }));
    patchActiveProject({ name: 'renamed' });
    await flushCaseWrites();
    expect(activeProjectView().name).toBe('renamed');
    expect(fake.callsOf('diag_report')).toEqual([
      { code: 'CASE_WRITE_FAILED', detail: 'project_patch | Could not save the case data: locked' },
    ]);
    expect(listNotices().some((n) => n.text.includes('locked'))).toBe(true);
  });

  it('a write refused in presentation mode is not reported as lost', async () => {
    open();
    setDemoMode(true);
    updateCaseInfo({ court: 'X' });
    await flushCaseWrites();
    setDemoMode(false);
    expect(fake.callsOf('case_save_info')).toEqual([]);
    expect(diagCodes()).toEqual([]);
  });
});

describe('case switch and unload', () => {
  it('flushes every pending write before case_close, then opens the next case', async () => {
    open();
    const save = deferred();
    const patch = deferred();
    fake.on('case_save_info', () => save.promise).on('project_patch', () => patch.promise);
    fake.on('case_close', null).on('case_open', snapshot([project('q1')]));
    updateCaseInfo({ court: 'X' });
    patchActiveProject({ name: 'n' });
    const switching = openCaseFolder('C:\\cases\\B');
    await waitUntil(() => fake.calls.length >= 2, 'both writes sent');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['case_save_info', 'project_patch']);
    patch.resolve({});
    await waitUntilIdle();
    expect(fake.callsOf('case_close')).toEqual([]);
    save.resolve({});
    await switching;
    expect(fake.calls.map((c) => c.cmd)).toEqual(['case_save_info', 'project_patch', 'case_close', 'case_open']);
    expect(fake.callsOf('case_open')).toEqual([{ path: 'C:/cases/B' }]);
    expect(readCasePointer()).toEqual({ caseDir: 'C:/cases/B', projectId: 'q1' });
  });

  it.each([
    { when: 'the open fails', bStaysOpen: false, aReopens: true, shown: '/cases/A' },
    { when: 'reading the case fails after its open', bStaysOpen: true, aReopens: true, shown: '/cases/A' },
    { when: 'the case open before cannot be opened again either', bStaysOpen: false, aReopens: false, shown: '' },
  ])('a switch where $when leaves the page and the backend agreeing on "$shown"', async ({ bStaysOpen, aReopens, shown }) => {
    // The backend holds at most one case and refuses a second open, as the real one does.
    let held = '';
    let opensOfA = 0;
    fake
      .on('case_close', () => {
        held = '';
        return null;
      })
      .on('case_open', (a) => {
        if (held) return Promise.reject({ code: 'DB.OPEN_FAILED', detail: '已有打开的数据库，请先关闭' });
        if (a.path === '/cases/A' && (opensOfA++ === 0 || aReopens)) {
          held = '/cases/A';
          return snapshot([project('p1')], { case: caseInfo({ name: 'A' }) });
        }
        if (bStaysOpen) held = a.path as string;
        return Promise.reject({ code: 'DB.OPEN_FAILED', detail: 'file is not a database' });
      })
      .on('case_save_info', (a) => (held ? a.info : Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'no case open' })));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await openCaseFolder('/cases/A');
    await expect(openCaseFolder('/cases/B')).rejects.toMatchObject({ code: 'DB.OPEN_FAILED' });
    expect(held).toBe(shown);
    expect(openCaseDir()).toBe(shown);
    // The case list opens a case unless it counts as open: one that is not open is opened.
    expect(openedCaseFolder()).toBe(shown);
    expect(caseInfoSnapshot()?.name ?? '').toBe(shown ? 'A' : '');
    if (shown) {
      updateCaseInfo({ court: 'X' });
      await flushCaseWrites();
      expect(diagCodes()).toEqual([]);
    }
  });

  it('on unload sends the changed case record at once and case_close after the writes', async () => {
    open();
    const patch = deferred();
    fake.on('project_patch', () => patch.promise).on('case_save_info', {}).on('case_close', null);
    patchActiveProject({ name: 'n' });
    updateCaseInfo({ remark: 'r' });
    await waitUntil(() => fake.calls.length >= 2, 'both writes sent');
    registerUnloadFlush(window);
    window.dispatchEvent(new Event('beforeunload'));
    expect(fake.calls.map((c) => c.cmd)).toContain('case_save_info');
    expect(fake.callsOf('case_close')).toEqual([]);
    patch.resolve({});
    await waitUntil(() => fake.callsOf('case_close').length > 0, 'case_close');
    expect(fake.calls.map((c) => c.cmd).at(-1)).toBe('case_close');
  });
});

describe('case notes', () => {
  const savedIds = () => fake.callsOf('case_save_note').map((a) => (a.note as CaseNote).id);

  it('a new note shows a temporary id, then its real id with a second event', async () => {
    open();
    const answer = deferred();
    fake.on('case_save_note', () => answer.promise);
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_123_456);
    const sent = saveCaseNote(note({ content: 'hello' }));
    expect(sent).toMatchObject({ id: 0, caseId: 'case-1', createdMs: 1_700_000_123_456 });
    expect(listCaseNotes()[0]).toMatchObject({ id: -123_456, content: 'hello' });
    expect(projectEvents).toBe(1);
    answer.resolve({ ...sent, id: 41 });
    await waitUntil(() => listCaseNotes()[0]!.id > 0, 'the real id');
    expect(listCaseNotes()[0]!.id).toBe(41);
    expect(projectEvents).toBe(2);
  });

  it('edit of a note with a temporary id waits for its real id', async () => {
    open();
    const answer = deferred();
    fake.on('case_save_note', (a) => ((a.note as CaseNote).id === 0 ? answer.promise : a.note));
    saveCaseNote(note({ content: 'draft' }));
    const temp = listCaseNotes()[0]!;
    saveCaseNote({ ...temp, content: 'edited' });
    expect(listCaseNotes()).toHaveLength(1);
    expect(listCaseNotes()[0]).toMatchObject({ id: temp.id, content: 'edited' });
    await waitUntilIdle();
    expect(savedIds()).toEqual([0]);
    answer.resolve({ ...temp, id: 7 });
    await flushCaseWrites();
    expect(savedIds()).toEqual([0, 7]);
    expect(fake.callsOf('case_save_note')[1]!.note).toMatchObject({ id: 7, content: 'edited' });
    expect(listCaseNotes()).toEqual([expect.objectContaining({ id: 7, content: 'edited' })]);
    // A view still holding the temporary id edits the stored note, not a copy.
    saveCaseNote({ ...temp, content: 'again' });
    await flushCaseWrites();
    expect(savedIds()).toEqual([0, 7, 7]);
    expect(listCaseNotes()).toHaveLength(1);
  });

  it('delete of a note with a temporary id deletes it once it has its real id', async () => {
    open();
    const answer = deferred();
    fake.on('case_save_note', () => answer.promise).on('case_delete_note', null);
    saveCaseNote(note());
    const temp = listCaseNotes()[0]!;
    deleteCaseNote(temp.id);
    expect(listCaseNotes()).toEqual([]);
    await waitUntilIdle();
    expect(fake.callsOf('case_delete_note')).toEqual([]);
    answer.resolve({ ...temp, id: 9 });
    await flushCaseWrites();
    expect(fake.callsOf('case_delete_note')).toEqual([{ note_id: 9 }]);
    expect(listCaseNotes()).toEqual([]);
  });

  it('an edit after a failed first save stores the note as new and reports the failure', async () => {
    open();
    let n = 0;
    fake.on('case_save_note', (a) =>
      ++n === 1 ? Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'busy' }) : { ...(a.note as CaseNote), id: 12 },
    );
    saveCaseNote(note({ content: 'a' }));
    const temp = listCaseNotes()[0]!;
    saveCaseNote({ ...temp, content: 'b' });
    await flushCaseWrites();
    expect(savedIds()).toEqual([0, 0]);
    expect(listCaseNotes()).toEqual([expect.objectContaining({ id: 12, content: 'b' })]);
    expect(diagCodes()).toEqual(['CASE_WRITE_FAILED']);
  });

  it('without an open case saving a note throws the not-ready text', () => {
    expect(() => saveCaseNote(note())).toThrow('The case database is not ready yet');
    expect(() => updateCaseInfo({})).toThrow('The case database is not ready yet');
  });
});

describe('open case and evidence items', () => {
  it('restores the pointer item only for the exact same folder', () => {
    writeCasePointer({ caseDir: '/cases/A', projectId: 'p2' });
    adoptOpenedCase(snapshot([project('p1'), project('p2')]), '/cases/A');
    expect(listProjectViews().activeId).toBe('p2');
    writeCasePointer({ caseDir: '/cases/A/', projectId: 'p2' });
    adoptOpenedCase(snapshot([project('p1'), project('p2')]), '/cases/A');
    expect(listProjectViews().activeId).toBe('p1');
    expect(readCasePointer().projectId).toBe('p1');
  });

  it('a damaged pointer reads as empty', () => {
    localStorage.setItem('nubix.current', '{"caseDir":5');
    expect(readCasePointer()).toEqual({ caseDir: '', projectId: '' });
    localStorage.setItem('nubix.current', '{"caseDir":5,"projectId":"x"}');
    expect(readCasePointer()).toEqual({ caseDir: '', projectId: 'x' });
  });

  it('ensureActiveProject makes the first item active even when another was', async () => {
    writeCasePointer({ caseDir: '/cases/A', projectId: 'p2' });
    adoptOpenedCase(snapshot([project('p1'), project('p2')]), '/cases/A');
    projectEvents = 0;
    expect((await ensureActiveProject())!.id).toBe('p1');
    expect(readCasePointer().projectId).toBe('p1');
    expect(projectEvents).toBe(1);
  });

  it('createProject names the item from the case template and stores it', async () => {
    open([project('p1'), project('p2')], '/cases/A/');
    fake.on('case_meta_get', (a) => (a.key === 'default_video_name' ? '视频{count}' : 'x'));
    fake.on('case_save_project', (a) => a.project).on('case_save_info', {});
    const view = await createProject();
    const sent = fake.callsOf('case_save_project')[0]!.project as Record<string, unknown>;
    expect(sent).toMatchObject({ name: '视频3', workDir: '/cases/A/视频3', screenshotDir: '/cases/A/视频3/shots',
      outDir: '/cases/A/视频3/output', caseId: 'case-1', videos: [] });
    expect(view.name).toBe('视频3');
    expect(listProjectViews().activeId).toBe(view.id);
    await flushCaseWrites();
    expect(fake.callsOf('case_save_info')).toHaveLength(1);
  });

  it('createProject without an open case stores nothing', async () => {
    const view = await createProject();
    expect(view.name).toBe('Video 1');
    expect(fake.calls).toEqual([]);
  });

  it('without an open case every read is empty and views get a fresh id each time', () => {
    expect(caseInfoSnapshot()).toBeNull();
    expect(listCaseNotes()).toEqual([]);
    expect(listProjectViews()).toEqual({ projects: [], activeId: '' });
    expect(activeProjectView().id).not.toBe(activeProjectView().id);
  });

  it('views read copies: changing one does not change the store', () => {
    open();
    caseInfoSnapshot()!.name = 'changed';
    activeProjectView().name = 'changed';
    expect(caseInfoSnapshot()!.name).toBe('Case');
    expect(activeProjectView().name).toBe('p1');
  });
});

describe('page form of an evidence item', () => {
  const p = () =>
    project('p1', {
      currentVideoId: 'v2',
      dedup: { global: false, precision: 50, realtime: true },
      setting: 'broken',
      videoSort: { by: 'name' },
      videos: [
        video('v1', ['/in/a.mp4']),
        video('v2', ['/in/b1.mp4', '/in/b2.mp4'], { position: 3, done: true }),
      ],
    });

  it('addresses videos by resolved path and completes the settings', () => {
    open([p()]);
    const v = activeProjectView();
    expect(v.currentVideoPath).toBe('/in/b1.mp4');
    expect(v.dedup).toEqual({ realtime: true, global: true, precision: 92 });
    expect(v.videoSort).toEqual({ by: 'name', dir: 1 });
    expect(v.setting.layout.mode).toBe('simple');
    expect(v.videos[1]).toMatchObject({ path: '/in/b1.mp4', files: ['/in/b1.mp4', '/in/b2.mp4'], position: 3, done: true,
      fileIds: { '/in/b1.mp4': 100, '/in/b2.mp4': 101 } });
  });

  it('resolves files to their in-case copies when the case copies videos', () => {
    const proj = project('p1', {
      videos: [{ ...video('v1', []), files: [videoFile({ originFilepath: '/in/a.mp4', inCaseFileName: 'a(1).mp4' })] }],
    });
    adoptOpenedCase(snapshot([proj], { case: caseInfo({ copyVideosToCase: true }) }), '/cases/A/');
    expect(activeProjectView().videos[0]!.path).toBe('/cases/A/videos/a(1).mp4');
  });

  it('a round trip through memory keeps files, ids and facts', () => {
    open([p()]);
    const before = activeProjectView();
    const changed = updateActiveProject({
      videos: [
        before.videos[1]!,
        { ...before.videos[0]!, filesMeta: { '/in/a.mp4': { hash: 'abc', codec: '', duration: 7 } } },
      ],
      currentVideoPath: '/in/a.mp4',
    });
    expect(changed.videos.map((v) => v.id)).toEqual(['v2', 'v1']);
    expect(changed.currentVideoPath).toBe('/in/a.mp4');
    expect(changed.videos[1]!.filesMeta['/in/a.mp4']).toMatchObject({ hash: 'abc', duration: 7 });
    expect(changed.videos[0]!.fileIds).toEqual({ '/in/b1.mp4': 100, '/in/b2.mp4': 101 });
  });
});

describe('paths', () => {
  it.each([
    ['/cases/A/p1/shots/x.png', 'p1/shots/x.png'],
    ['\\\\?\\C:\\cases\\x', 'C:/cases/x'],
    ['/elsewhere/x.png', '/elsewhere/x.png'],
    ['/cases/AB/x.png', '/cases/AB/x.png'],
  ])('toCaseRelPath(%s) = %s', (path, rel) => {
    open([project('p1')], '/cases/A/');
    expect(toCaseRelPath(path)).toBe(rel);
  });

  it.each([
    ['p1/shots/x.png', '/cases/A/p1/shots/x.png'],
    ['p1\\shots\\x.png', '/cases/A/p1/shots/x.png'],
    ['/abs/x.png', '/abs/x.png'],
    ['D:\\v\\x.mp4', 'D:/v/x.mp4'],
    ['//server/share/x', '//server/share/x'],
  ])('resolveCasePath(%s) = %s', (path, out) => {
    open([project('p1')], '/cases/A');
    expect(resolveCasePath(path)).toBe(out);
  });

  it('toDisplayPath shortens inside the case and inside the active item', () => {
    open([project('p1', { workDir: '/work/p1' })], '/cases/A');
    expect(toDisplayPath('/cases/A/x/y.png')).toBe('x/y.png');
    expect(toDisplayPath('/work/p1/shots/y.png')).toBe('p1/shots/y.png');
    expect(toDisplayPath('C:\\other\\y.png')).toBe('C:/other/y.png');
  });
});
