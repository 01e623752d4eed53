import { afterEach, describe, expect, it } from 'vitest';
import { setUiLocale, t } from '../../i18n';
import { AppError } from '../../index/appError';
import { relocationReport } from './relocation';

afterEach(() => setUiLocale('en-US'));

const failed = (code: string) => new AppError(code, code === 'IPC.UNKNOWN_COMMAND' ? 'command video_rename_shots not found' : 'busy');

describe('after a relocation', () => {
  it.each([
    ['shots renamed', { renamedShots: 3, shotsNotRenamed: null }, 'linux', 'Video relocated; 3 related screenshots were renamed.'],
    ['no shots to rename', { renamedShots: 0, shotsNotRenamed: null }, 'linux', 'Video relocated.'],
    ['no renaming in this backend', { renamedShots: 0, shotsNotRenamed: failed('IPC.UNKNOWN_COMMAND') }, 'linux',
      'Video relocated: the new file is saved. Its screenshots keep the old file\'s name “a.mp4”, as this version cannot rename them.'],
    ['a failed renaming on Linux', { renamedShots: 0, shotsNotRenamed: failed('DB.SAVE_FAILED') }, 'linux',
      'Video relocated: the new file is saved. Its screenshots keep their old names. Failed to rename screenshots: Could not save the case data: busy'],
    ['a failed renaming on Windows', { renamedShots: 0, shotsNotRenamed: failed('DB.SAVE_FAILED') }, 'windows',
      'Video relocated: the new file is saved. Its screenshots keep their old names. Failed to rename screenshots: the files may be in use by another program (e.g. a preview or image viewer); close it and try again'],
  ] as const)('%s', (_label, result, system, text) => {
    expect(relocationReport(result, '/in/a.mp4', t, system)).toBe(text);
  });
});
