import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import { sendEarlyCaseScan, takeEarlyCaseScan, takeEarlyRootCheck } from './earlyCaseScan';
import {
  caseLibraryRoot, finishedCaseLibraryStart, peekStartupScan, rootFallbackNotice, resetCaseLibrary,
  resetCaseLibraryStart, scanCaseLibrary, startCaseLibrary, switchToCase, takeStartupScan,
} from './caseLibrary';
import { appErrorText } from './appError';
import { readCasePointer, writeCasePointer } from './casePointer';
import { resetCurrentCase } from './currentCase';
import { SETTINGS_KEY } from '../lib/settings';

let fake: FakeBridge;
let existing: Set<string>;
beforeEach(() => {
  localStorage.clear();
  resetCaseLibrary();
  resetCaseLibraryStart();
  resetCurrentCase();
  takeEarlyCaseScan('');
  takeEarlyRootCheck('');
  existing = new Set();
  fake = installFakeBridge()
    .on('plugin:path|resolve_directory', (a) => (a.directory === 'home' ? '/home/u' : '/home/u/Documents'))
    .on('file_exists', (a) => existing.has(a.path as string))
    .on('create_dir', (a) => {
      existing.add(a.path as string);
      return null;
    })
    .on('diag_report', null)
    .on('diag_consent_get', false)
    .on('case_scan', [])
    .on('case_close', null);
});

describe('case library folder', () => {
  it('uses a Chinese-named library in Documents whatever the language', async () => {
    existing.add('/home/u/Documents/Stillmaker-案件仓库');
    expect(await caseLibraryRoot()).toBe('/home/u/Documents/Stillmaker-案件仓库');
    expect(fake.callsOf('create_dir')).toEqual([]);
  });

  it('falls back to the home folder when Documents refuses, with a notice', async () => {
    fake.on('create_dir', (a) => {
      if ((a.path as string).includes('Documents')) return Promise.reject({ code: 'DIR.CREATE_FAILED', detail: 'Permission denied (os error 13)' });
      existing.add(a.path as string);
      return null;
    });
    expect(await caseLibraryRoot()).toBe('/home/u/Evidence-Library');
    expect(rootFallbackNotice()).toContain('/home/u/Evidence-Library');
    expect(rootFallbackNotice()).toContain("check the folder's permissions");
    expect(fake.callsOf('diag_report')[0]).toMatchObject({ code: 'CASE_ROOT_PROBE_FAIL' });
  });
});

describe('opening a case the system refuses', () => {
  it.each([
    ['Linux, access refused', 'Linux x86_64', 'Permission denied (os error 13)', 'ls -ld'],
    ['Linux, an I/O failure', 'Linux x86_64', 'Input/output error (os error 5)', null],
    ['Linux, a refusal only in words', 'Linux x86_64', '拒绝访问', null],
    ['Windows, access refused', 'Win32', '拒绝访问。 (os error 5)', 'Controlled folder access'],
  ])('%s', async (_label, platform, reason, advice) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    fake.on('case_open', () => Promise.reject({ code: 'DB.OPEN_FAILED', detail: `创建案件目录失败: ${reason}` }));
    const error = await switchToCase('/cases/A').catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'DB.OPEN_FAILED' });
    const text = appErrorText(error);
    expect(text).toContain(reason);
    if (advice) expect(text).toContain(advice);
    else expect(text).not.toContain('What to do');
    vi.restoreAllMocks();
  });
});

describe('startCaseLibrary', () => {
  it('warns about a chosen folder that is missing and does not create it', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/mnt/gone' }));
    const r = await startCaseLibrary();
    expect(r.warning).toContain('/mnt/gone');
    expect(fake.callsOf('create_dir')).toEqual([]);
  });

  it('scans a chosen folder while its check is still out, and keeps the list for the case list', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    const check = deferred<boolean>();
    fake.on('file_exists', () => check.promise);
    fake.on('case_scan', [{ dir: '/cases/A', name: 'A', createdMs: 1 }]);
    const start = startCaseLibrary();
    await waitUntil(() => fake.callsOf('case_scan').length > 0, 'case_scan');
    expect(fake.callsOf('case_scan')).toEqual([{ root: '/cases' }]);
    check.resolve(true);
    expect((await start).warning).toBeUndefined();
    expect(takeStartupScan()?.map((c) => c.dir)).toEqual(['/cases/A']);
  });

  it('re-opens the last case only when the scan lists it; a failed open becomes the warning', async () => {
    const lib = '/home/u/Documents/Evidence-Library';
    existing.add(lib);
    fake.on('case_scan', [{ dir: `${lib}/A`, name: 'A', createdMs: 1 }]);
    fake.on('case_open', () => Promise.reject({ code: 'DB.OPEN_FAILED', detail: 'broken' }));
    writeCasePointer({ caseDir: `${lib}/A` });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = await startCaseLibrary();
    expect(fake.callsOf('case_open')).toEqual([{ path: `${lib}/A` }]);
    expect(r.warning).toMatch(/A/);

    resetCaseLibraryStart();
    fake.calls = [];
    writeCasePointer({ caseDir: '/elsewhere/B' });
    expect((await startCaseLibrary()).warning).toBeUndefined();
    expect(fake.callsOf('case_open')).toEqual([]);
  });

  it('moves the pointer of older versions and removes their keys', async () => {
    localStorage.setItem('nubix.cases', JSON.stringify({ cases: [{ id: 'c1', dir: '/old/case' }], activeCaseId: 'c1' }));
    localStorage.setItem('nubix.activeCaseDir', '/older/case');
    await startCaseLibrary();
    expect(readCasePointer().caseDir).toBe('/old/case');
    expect(localStorage.getItem('nubix.cases')).toBeNull();
    expect(localStorage.getItem('nubix.activeCaseDir')).toBeNull();
  });
});

describe('the listing sent as the page starts', () => {
  const listed = [{ dir: '/cases/A', name: 'A', createdMs: 1 }];
  it.each([
    ['the chosen folder: the start takes it, nothing is listed twice', '/cases', '/cases', [{ root: '/cases' }]],
    ['a chosen folder in backslashes: compared in forward slashes', 'C:\\cases', 'C:\\cases', [{ root: 'C:/cases' }]],
    ['the folder changed since: the start lists the new one', '/cases', '/other', [{ root: '/cases' }, { root: '/other' }]],
    ['no chosen folder: nothing is sent early', '', '', [{ root: '/home/u/Documents/Evidence-Library' }]],
  ])('%s', async (_label, atSend, atStart, scans) => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: atSend }));
    fake.on('case_scan', listed);
    sendEarlyCaseScan();
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: atStart }));
    existing.add(atStart || '/home/u/Documents/Evidence-Library');
    expect(finishedCaseLibraryStart()).toBeNull();
    const r = await startCaseLibrary();
    expect(finishedCaseLibraryStart()).toBe(r);
    expect(fake.callsOf('case_scan')).toEqual(scans);
    expect(takeStartupScan()?.map((c) => c.dir)).toEqual(['/cases/A']);
  });

  it('sent by the page\'s first script with the folder check, is not sent again by its entry module', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    existing.add('/cases');
    fake.on('case_scan', listed);
    sendEarlyCaseScan();
    sendEarlyCaseScan();
    const r = await startCaseLibrary();
    expect(fake.callsOf('case_scan')).toEqual([{ root: '/cases' }]);
    expect(fake.callsOf('file_exists')).toEqual([{ path: '/cases' }]);
    expect(r.warning).toBeUndefined();
  });

  it('a folder the early check found missing is reported as one checked later would be', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/gone' }));
    sendEarlyCaseScan();
    const r = await startCaseLibrary();
    expect(fake.callsOf('file_exists')).toEqual([{ path: '/gone' }]);
    expect(r.warning).toContain('/gone');
  });

  it('is taken once: a later listing asks the backend again', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    fake.on('case_scan', listed);
    sendEarlyCaseScan();
    await scanCaseLibrary();
    await scanCaseLibrary();
    expect(fake.callsOf('case_scan')).toHaveLength(2);
  });

  it('fails as a listing sent later would, with the backend error as the page shows it', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    fake.on('case_scan', () => Promise.reject({ code: 'FS.READ_DIR_FAILED', detail: 'gone' }));
    sendEarlyCaseScan();
    await waitUntilIdle();
    const error = await scanCaseLibrary().catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'FS.READ_DIR_FAILED' });
    expect(fake.callsOf('case_scan')).toHaveLength(1);
  });
});

describe('the list read at start', () => {
  it('can be looked at by a drawing React may throw away, and is taken once by the view on screen', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    existing.add('/cases');
    fake.on('case_scan', [{ dir: '/cases/A', name: 'A', createdMs: 1 }]);
    await startCaseLibrary();
    expect(peekStartupScan()?.length).toBe(1);
    expect(peekStartupScan()?.length).toBe(1);
    expect(takeStartupScan()?.length).toBe(1);
    expect(peekStartupScan()).toBeNull();
    expect(takeStartupScan()).toBeNull();
  });

  it('is no longer offered once it is stale', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ caseRoot: '/cases' }));
    existing.add('/cases');
    await startCaseLibrary();
    expect(peekStartupScan(Date.now() + 60_000)).toBeNull();
  });
});
