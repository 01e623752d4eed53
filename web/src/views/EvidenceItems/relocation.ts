// What the evidence-items tab says once a video file was relocated: the new place is saved,
// and the shots named after the old file were renamed, kept their names because this backend
// cannot rename them, or kept them because renaming failed.
import { UNKNOWN_COMMAND } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { lastPathSegment } from '../../index/paths';
import { hostSystem, type HostSystem } from '../../index/shellUtils';
import type { RelocationResult } from '../../index/videoOps';

type Translate = (key: string, params?: Record<string, unknown>) => string;

const renameAdvice: Record<HostSystem, string> = {
  windows: 'project_settings.relocate.rename.fail.win',
  mac: 'project_settings.relocate.rename.fail.mac',
  linux: 'project_settings.relocate.rename.fail.linux',
};

export function relocationReport(
  r: Pick<RelocationResult, 'renamedShots' | 'shotsNotRenamed'>,
  oldPath: string,
  t: Translate,
  system: HostSystem = hostSystem(),
): string {
  const failure = r.shotsNotRenamed;
  if (!failure) {
    return r.renamedShots > 0
      ? t('project_settings.relocate.done.renamed', { count: r.renamedShots })
      : t('project_settings.relocate.done');
  }
  if (failure.code === UNKNOWN_COMMAND) {
    return t('project_settings.relocate.done.shots.kept', { name: lastPathSegment(oldPath) });
  }
  const reason = t(renameAdvice[system], { detail: appErrorText(failure) });
  return t('project_settings.relocate.done.shots.failed', { reason });
}
