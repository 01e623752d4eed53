// The upkeep of the current video's shots while the tab is open: old absolute paths repaired
// once per video, missing thumbnails made once per video and again (at most twice) when one fails
// to load, and the shots of an image set made once. Each answers whether the strip should load
// again.
import { appApi } from '../../index/appApi';
import type { VideoView } from '../../index/types';
import { baseName } from '../../shots/shotHelpers';
import { imageSetShot, needsPathRepair, type Shot, type StripEntry } from '../../shots/shots';

/** Failed thumbnails that ask for a backfill in the tab's life. */
export const THUMB_RETRIES = 2;

const above0 = async (answer: Promise<unknown>) => {
  try {
    return Number(await answer) > 0;
  } catch {
    return false;
  }
};

export class ShotUpkeep {
  private readonly repaired = new Set<string>();
  private readonly backfilled = new Set<string>();
  private readonly imageSetsTried = new Set<string>();
  private thumbRetries = 0;

  /** Repairs the video's stored paths when one of its shots still has an old absolute one. */
  async repair(video: VideoView | undefined, shots: Shot[]): Promise<boolean> {
    if (!video || this.repaired.has(video.id) || !shots.some((s) => needsPathRepair(s.relPath))) return false;
    this.repaired.add(video.id);
    return above0(appApi.shotRepairRelPaths(video.id));
  }

  /** Makes the evidence item's missing thumbnails when a shot of the strip has none. */
  async backfill(video: VideoView | undefined, itemId: string, entries: StripEntry[]): Promise<boolean> {
    if (!video || this.backfilled.has(video.id) || entries.every((e) => e.thumbUrl)) return false;
    this.backfilled.add(video.id);
    return above0(appApi.shotsBackfillThumbs(itemId));
  }

  /** A thumbnail of the strip failed to load. */
  async thumbFailed(itemId: string): Promise<boolean> {
    if (this.thumbRetries >= THUMB_RETRIES) return false;
    this.thumbRetries += 1;
    return above0(appApi.shotsBackfillThumbs(itemId));
  }

  /**
   * The shots of an image set whose strip is empty, tried once per set: its stored paths repaired
   * first (which then asks for a reload and creates nothing), else one shot per image in order,
   * named by the file and timed by its index. A file without an id, or whose shot cannot be
   * stored, is passed over.
   */
  async imageSet(video: VideoView, relPathOf: (path: string) => string): Promise<boolean> {
    if (this.imageSetsTried.has(video.id)) return false;
    this.imageSetsTried.add(video.id);
    if (await above0(appApi.shotRepairRelPaths(video.id))) return true;
    let created = 0;
    const files = video.files.length > 0 ? video.files : [video.path];
    for (const [i, f] of files.entries()) {
      if (!f) continue;
      let fileId: number | null = video.fileIds[f] ?? null;
      if (!fileId) {
        try {
          fileId = await appApi.videoFileIdByPath(f);
        } catch {
          continue;
        }
      }
      if (!fileId) continue;
      try {
        await appApi.shotUpsert(imageSetShot({ fileId, relPath: relPathOf(f), name: baseName(f), index: i, videoId: video.id, now: Date.now() }));
        created += 1;
      } catch (e) {
        console.warn('[imgset] 补建截图失败', f, e);
      }
    }
    return created > 0;
  }
}
