import { beforeEach, describe, expect, it } from 'vitest';
import { resetCaseLibrary } from '../../index/caseLibrary';
import { clearCaseNamingCache } from '../../index/caseNaming';
import { resetCurrentCase } from '../../index/currentCase';
import { SETTINGS_KEY } from '../../lib/settings';
import { snapshot } from '../../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { caseFolderName, formatArchiveSize, freeFolderPath, liesInside, pickedFolder } from './caseFolders';
import { createNewCase, exportCase, exportIsComplete, importCase } from './caseListActions';
import { shownCases } from './CaseListView';

const ROOT = '/home/u/Cases';
let fake: FakeBridge;
let existing: Set<string>;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: ROOT }));
  resetCaseLibrary();
  resetCurrentCase();
  clearCaseNamingCache();
  existing = new Set([ROOT]);
  fake = installFakeBridge()
    .on('file_exists', (a) => existing.has(a.path as string))
    .on('case_close', null)
    .on('case_open', () => snapshot([]))
    .on('case_meta_set', null)
    .on('case_meta_get', null)
    .on('case_save_info', (a) => a.info)
    .on('case_save_project', (a) => a.project)
    .on('copy_dir_recursive', { files: 12, bytes: 4096 })
    .on('case_fix_video_paths', 0)
    .on('case_validate', null);
});

describe('new case folders', () => {
  it.each([
    ['.', 'Case 4'],
    ['..', 'Case 4'],
    [' . . ', 'Case 4'],
    ['', 'Case 4'],
    ['a:b*c?', 'a_b_c_'],
    ['../etc', '.._etc'],
    ['  Smith v. Jones ', 'Smith v. Jones'],
  ])('%j gives the folder %j', (typed, folder) => {
    expect(caseFolderName(typed, 'Case 4')).toBe(folder);
  });

  it('a taken name gives the first free one with a counter', async () => {
    existing.add(`${ROOT}/Smith`).add(`${ROOT}/Smith(1)`);
    expect(await freeFolderPath(ROOT, 'Smith', async (p) => existing.has(p))).toBe(`${ROOT}/Smith(2)`);
    expect(await freeFolderPath(ROOT, 'Lee', async (p) => existing.has(p))).toBe(`${ROOT}/Lee`);
  });

  it('opens a fresh folder inside the library and names the record as typed', async () => {
    existing.add(`${ROOT}/A_B`);
    await createNewCase('A/B', 3);
    expect(fake.callsOf('case_open')).toEqual([{ path: `${ROOT}/A_B(1)` }]);
    expect((fake.callsOf('case_save_info').at(-1)!.info as { name: string }).name).toBe('A/B');
  });

  it('a name of points opens the default folder under the default name', async () => {
    await createNewCase('..', 3);
    expect(fake.callsOf('case_open')).toEqual([{ path: `${ROOT}/Case 4` }]);
    expect((fake.callsOf('case_save_info').at(-1)!.info as { name: string }).name).toBe('Case 4');
  });
});

describe('picked folders and sizes', () => {
  it.each([
    ['/data/cases/', '/data/cases'],
    [['/x/y//'], '/x/y'],
    ['C:/', 'C:/'],
    ['/', '/'],
    [null, null],
    ['  ', null],
  ])('%j reads as %j', (answer, folder) => {
    expect(pickedFolder(answer)).toBe(folder);
  });

  it('sizes from a mebibyte on are in MB, below in KB', () => {
    expect(formatArchiveSize(1048576)).toBe('1.0 MB');
    expect(formatArchiveSize(1048575)).toBe('1024.0 KB');
  });

  it('a folder of the same prefix is not inside', () => {
    expect(liesInside('/lib/A/videos/a.mp4', '/lib/A/')).toBe(true);
    expect(liesInside('/lib/A2/videos/a.mp4', '/lib/A')).toBe(false);
    expect(liesInside('C:\\lib\\A\\v.mp4', 'C:/lib/A')).toBe(true);
  });
});

describe('export', () => {
  const listed = (paths: string[]) => paths.map((srcPath) => ({ srcPath, name: srcPath.split('/').pop() }));

  it.each([
    ['copies off', false, listed(['/lib/A/videos/a.mp4']), false],
    ['every file inside', true, listed(['/lib/A/videos/a.mp4', '/lib/A/Item 1/shots/raw/p.png']), true],
    ['one file outside', true, listed(['/lib/A/videos/a.mp4', '/media/usb/b.mp4']), false],
    ['a sibling folder', true, listed(['/lib/A copy/videos/a.mp4']), false],
    ['the list cannot be read', true, null, false],
  ])('a plain copy is complete with %s: %s', async (_label, copies, files, complete) => {
    // null stands for a list that cannot be read; the rejection is made only when asked for
    fake.on('case_copy_setting', copies).on('list_case_videos', () => files ?? Promise.reject('读取视频清单超时'));
    expect(await exportIsComplete('/lib/A')).toBe(complete);
  });

  it('never writes into an existing folder: the next free name is used', async () => {
    existing.add('/out/Case A').add('/out/Case A(1)');
    const notice = await exportCase('files', { id: '/lib/A', dir: '/lib/A', name: 'Case A', createdAtMs: 0, ok: true }, '/out');
    expect(fake.callsOf('copy_dir_recursive')).toEqual([{ src: '/lib/A', dst: '/out/Case A(2)' }]);
    expect(notice).toContain('/out/Case A(2)');
  });

  it('with videos reports their count and size', async () => {
    fake.on('archive_case_with_videos', { videoCount: 3, videoBytes: 5 * 1048576, removedSource: false });
    const notice = await exportCase('videos', { id: '/lib/A', dir: '/lib/A', name: 'A/B', createdAtMs: 0, ok: true }, '/out');
    expect(fake.callsOf('archive_case_with_videos')).toEqual([
      { src_case_dir: '/lib/A', dest_case_dir: '/out/A_B', remove_source: false },
    ]);
    expect(notice).toBe('Archived “A/B”: 3 original videos (5.0 MB) to /out/A_B; source case kept');
  });
});

describe('import', () => {
  it('a name the library holds is refused before anything is copied', async () => {
    existing.add(`${ROOT}/Case B`);
    expect(await importCase('copy', '/usb/Case B')).toEqual({
      failure: 'A case named “Case B” already exists in the case library, so it cannot be imported.',
    });
    expect(fake.callsOf('copy_dir_recursive')).toEqual([]);
  });

  it('an invalid folder is refused with the reason', async () => {
    fake.on('case_validate', () => Promise.reject({ code: 'DB.NOT_A_CASE_DB', detail: '缺少案件数据库（_database/case.db）' }));
    const r = await importCase('copy', '/usb/Photos');
    expect('failure' in r && r.failure).toMatch(/^“Photos” cannot be imported: /);
  });

  it('a move that cannot remove the picked folder still imports and says so, with the repaired paths', async () => {
    fake.on('case_fix_video_paths', 2).on('remove_dir', () => Promise.reject({ code: 'DIR.REMOVE_FAILED', detail: 'busy' }));
    expect(await importCase('move', '/usb/Case C')).toEqual({
      notice:
        'Imported “Case C” (12 files), but the original folder could not be removed. ' +
        'Fixed 2 video paths to use the copies inside the case.',
    });
    expect(fake.callsOf('copy_dir_recursive')).toEqual([{ src: '/usb/Case C', dst: `${ROOT}/Case C` }]);
  });
});

describe('shown cases', () => {
  const ref = (name: string, dir: string, createdAtMs: number) => ({ id: dir, name, dir, createdAtMs, ok: true as const });
  const list = [ref('Zeta', '/l/z', 3), ref('alpha', '/l/a', 1), ref('Beta', '/l/Open', 2)];

  it('filters by name or folder, sorts, and leaves out the open case', () => {
    expect(shownCases(list, '', 'recent', '/l/Open').map((c) => c.name)).toEqual(['Zeta', 'alpha']);
    expect(shownCases(list, '', 'name', '').map((c) => c.name)).toEqual(['alpha', 'Beta', 'Zeta']);
    expect(shownCases(list, ' /L/Z ', 'recent', '').map((c) => c.name)).toEqual(['Zeta']);
  });
});
