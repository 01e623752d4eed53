// Reading the quick export's images: shot files through the media server (the read_image command
// as fallback), handed-over capture images, and the page services the re-encoding pool needs.
import { t } from '../../../i18n';
import { appApi } from '../../../index/appApi';
import { base64ToBytes, sniffImageMime } from '../../../index/bytes';
import { resolveCasePath } from '../../../index/casePaths';
import { bytesToPng, decodeToPng, fetchImageBytes, reencodeImage } from '../../../index/mediaClient';
import { trimTrailingSeparators, toForwardSlashes } from '../../../index/paths';
import {
  batchBudget, pngSize, poolSize, type LoadedImage, type PrepareDeps, type ShotMeta,
} from '../../../export/quickExportImages';
import { canDecodeBitmaps, startReencodeWorker } from '../../../export/workers';

let counter = 0;

/** The screenshot folder of an item, relative to the case folder when it lies inside it. */
export function shotFolder(screenshotDir: string, caseDir: string): string {
  const dir = trimTrailingSeparators(toForwardSlashes(screenshotDir));
  const root = trimTrailingSeparators(toForwardSlashes(caseDir));
  return root && dir.startsWith(`${root}/`) ? dir.slice(root.length + 1) : dir;
}

export function shotImagePath(folder: string, name: string): string {
  return resolveCasePath(`${folder}/raw/${name}`);
}

export function shotThumbPath(folder: string, name: string): string {
  return resolveCasePath(`${folder}/.thumbs/${name}`);
}

function loaded(name: string, bytes: Uint8Array, width: number, height: number, mtime: number, size: number | null): LoadedImage {
  counter += 1;
  return { id: `${name}::${counter}`, name, bytes, width, height, mtime, size: size ?? bytes.length };
}

async function asPng(bytes: Uint8Array, mime: string, w: number | null, h: number | null) {
  if (mime === 'image/png') {
    if (w && h) return { bytes, width: w, height: h };
    const size = pngSize(bytes);
    if (size) return { bytes, ...size };
  }
  return bytesToPng(bytes, mime);
}

/** One shot's image, PNG at its natural size, or null (with a console line) when it cannot be read. */
export async function loadShotImage(shot: ShotMeta, folder: string): Promise<LoadedImage | null> {
  const path = shotImagePath(folder, shot.name);
  try {
    const { bytes, mime } = await fetchImageBytes(path);
    const png = await asPng(bytes, mime, shot.width, shot.height);
    return loaded(shot.name, png.bytes, png.width, png.height, shot.createdMs, shot.size);
  } catch {
    try {
      const r = await appApi.readImage(path);
      const bytes = base64ToBytes(r.data_base64);
      const png = await asPng(bytes, sniffImageMime(bytes), shot.width || r.width, shot.height || r.height);
      return loaded(shot.name, png.bytes, png.width, png.height, shot.createdMs, shot.size);
    } catch (e) {
      console.warn('加载截图失败', path, e);
      return null;
    }
  }
}

/** A handed-over capture image (its URL) as a loaded PNG at natural size. */
export async function loadHandedOver(name: string, imageUrl: string): Promise<LoadedImage> {
  const png = await decodeToPng(imageUrl);
  return loaded(name, png.bytes, png.width, png.height, Date.now(), null);
}

/** The page services of the preparation, with the shot loader of an item's folder. */
export function prepareDeps(folder: string): PrepareDeps {
  const nav = globalThis.navigator as (Navigator & { deviceMemory?: number }) | undefined;
  return {
    load: (shot) => loadShotImage(shot, folder),
    budget: batchBudget(nav?.deviceMemory),
    poolSize: poolSize(nav?.hardwareConcurrency),
    canDecodeBitmaps,
    startWorker: startReencodeWorker,
    onMainThread: (bytes, o, w, h) => reencodeImage(bytes, o, w, h),
    sniff: sniffImageMime,
    workerFailedText: t('assemble.error.imageProcess'),
  };
}
