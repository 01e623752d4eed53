// The shots of an evidence item whose image file is gone, with the two remedies: capture the
// images again from their source videos, or delete the shot points.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ShotMeta } from '../../export/quickExportImages';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { openCaseDir } from '../../index/casePaths';
import { activeProjectView } from '../../index/currentCase';
import { trimTrailingSeparators, toForwardSlashes } from '../../index/paths';
import { rawShotDir } from '../../index/projectDefaults';
import type { ProjectView } from '../../index/types';
import { isImageSetVideo } from '../../shots/shots';
import { resolveShotVideo } from '../../shots/shots';
import { resolveCasePath } from '../../index/casePaths';


type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The case-relative path of a missing shot's image: the item's screenshot folder, "/raw/" and the name. */
export function missingShotRelPath(item: Pick<ProjectView, 'screenshotDir'>, caseDir: string, name: string): string {
  let dir = trimTrailingSeparators(toForwardSlashes(item.screenshotDir));
  const root = trimTrailingSeparators(toForwardSlashes(caseDir));
  if (root && dir.startsWith(`${root}/`)) dir = dir.slice(root.length + 1);
  return `${dir}/raw/${name}`;
}

export function useMissingShots(itemId: string) {
  const [missing, setMissing] = useState<ShotMeta[]>([]);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState('');
  const itemRef = useRef(itemId);
  itemRef.current = itemId;

  const reload = useCallback(async () => {
    const id = itemRef.current;
    if (!id) return;
    try {
      const rows = await appApi.shotsMeta(id);
      if (itemRef.current === id) setMissing((Array.isArray(rows) ? rows : []).filter((r) => r.fileExists === false));
    } catch {
      // The list stays as it was; the next reload tries again.
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [itemId, reload]);

  const recover = useCallback(
    async (t: Translate): Promise<string> => {
      if (missing.length === 0) return '';
      setBusy(true);
      setNotice('');
      try {
        const item = activeProjectView();
        const raw = resolveCasePath(rawShotDir(item));
        let ok = 0;
        const failures: string[] = [];
        for (const shot of missing) {
          if (shot.timeSecs === null || shot.timeSecs === undefined) {
            failures.push(t('assemble.fail.no.time', { name: shot.name }));
            continue;
          }
          const source = resolveShotVideo(item.videos, { fileId: Number(shot.fileId), name: shot.name });
          if (!source) {
            failures.push(t('assemble.fail.no.video', { name: shot.name }));
            continue;
          }
          const video = item.videos.find((v) => v.path === source || v.files.includes(source));
          if (video && isImageSetVideo(video)) {
            failures.push(t('assemble.fail.image.set', { name: shot.name }));
            continue;
          }
          try {
            const frame = await appApi.videoFramePath(source, shot.timeSecs);
            await appApi.saveScreenshot(raw, shot.name, frame);
            ok += 1;
          } catch (e) {
            failures.push(`${shot.name}: ${appErrorText(e)}`);
          }
        }
        await reload();
        const headline = ok > 0 ? t('assemble.notice.recover.done', { count: ok }) : t('assemble.notice.recover.failed');
        setNotice(
          failures.length > 0
            ? t('assemble.notice.recover.summary', { ok, failed: failures.length, detail: failures.join('；') })
            : headline,
        );
        return headline;
      } finally {
        setBusy(false);
      }
    },
    [missing, reload],
  );

  /** Deletes one missing shot point; a failure rejects and the shot stays listed. */
  const remove = useCallback(
    async (shot: ShotMeta) => {
      const target = missingShotRelPath(activeProjectView(), openCaseDir(), shot.name);
      let imageSet = false;
      try {
        imageSet = (await appApi.shotRemoveImageSet(target)) === true;
      } catch {
        // The plain removal decides.
      }
      try {
        if (!imageSet) await appApi.shotRemove(target);
      } finally {
        await reload();
      }
      setNotice('');
    },
    [reload],
  );

  return { missing, busy, notice, reload, recover, remove };
}
