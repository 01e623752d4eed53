// The image side of the quick export: which shots go into a document and in which order, how
// their files are read, the memory-bounded batches they are prepared in, and the re-encoding pool.
import type { ShotMeta, VideoView } from '../index/types';
import type { GridImage } from './gridTypes';
import type { ReencodeReply } from './reencodeCore';
import type { WorkerLike } from './workers';

export type { ShotMeta } from '../index/types';

export type SortMode = 'pointAsc' | 'pointDesc' | 'nameAsc' | 'nameDesc';

export interface LoadedImage {
  id: string;
  name: string;
  bytes: Uint8Array;
  width: number;
  height: number;
  mtime: number;
  size: number;
}

export interface CompressChoice {
  /** "png", or anything else for JPEG. */
  format: string;
  quality: number;
  maxWidth: number;
}

export const MIB = 1_048_576;
const GIB = 1_073_741_824;

/** The bytes of shots loaded at once: at most 256 MiB and a quarter of the device's memory. */
export function batchBudget(deviceMemoryGiB?: number): number {
  const m = typeof deviceMemoryGiB === 'number' && deviceMemoryGiB > 0 ? deviceMemoryGiB : 16;
  return Math.min(256 * MIB, Math.floor((m * GIB) / 4));
}

/** Re-encoding workers: half the logical processors, at least one. */
export function poolSize(cores?: number): number {
  const c = typeof cores === 'number' && cores > 0 ? cores : 4;
  return Math.max(1, Math.floor(c / 2));
}

/** Splits sizes into batches: shots are taken while the sum is below the budget, so each batch holds at least one. */
export function makeBatches(sizes: (number | null | undefined)[], budget: number): number[][] {
  const batches: number[][] = [];
  let i = 0;
  while (i < sizes.length) {
    const batch: number[] = [];
    let sum = 0;
    while (i < sizes.length && sum < budget) {
      batch.push(i);
      sum += sizes[i] ?? 0;
      i++;
    }
    batches.push(batch);
  }
  return batches;
}

interface FilePosition {
  videoId: string;
  videoName: string;
  seq: number;
}

function videoFiles(v: Pick<VideoView, 'files' | 'path'>): string[] {
  return v.files.length > 0 ? v.files : [v.path];
}

/** The export order: per video in video order, then the shots of no video; each part sorted by the mode. */
export function orderShots<T extends Pick<ShotMeta, 'fileId' | 'name' | 'timeSecs'>>(
  shots: T[],
  videos: Pick<VideoView, 'id' | 'name' | 'path' | 'files' | 'fileIds'>[],
  sortMode: string,
): T[] {
  const positions = new Map<number, FilePosition>();
  for (const v of videos) {
    videoFiles(v).forEach((path, seq) => {
      const id = v.fileIds?.[path];
      if (id !== undefined && id !== null) positions.set(Number(id), { videoId: v.id ?? '', videoName: v.name ?? '', seq });
    });
  }
  const ids = videos.map((v) => v.id).filter((id) => !!id);
  const groups = new Map<string, T[]>(ids.map((id) => [id, []]));
  const orphans: T[] = [];
  for (const s of shots) {
    const pos = positions.get(Number(s.fileId));
    const group = pos ? groups.get(pos.videoId) : undefined;
    if (group) group.push(s);
    else orphans.push(s);
  }
  const key = (s: T) => {
    const pos = positions.get(Number(s.fileId));
    return pos ? pos.seq * 1e12 + (s.timeSecs ?? 0) : Infinity;
  };
  const sortPart = (part: T[]): T[] => {
    const copy = [...part];
    switch (sortMode) {
      case 'pointDesc':
        return copy.sort((a, b) => {
          const ka = key(a), kb = key(b);
          if (ka === Infinity || kb === Infinity) return ka === kb ? 0 : ka === Infinity ? 1 : -1;
          return kb - ka;
        });
      case 'nameAsc':
        return copy.sort((a, b) => a.name.localeCompare(b.name));
      case 'nameDesc':
        return copy.sort((a, b) => b.name.localeCompare(a.name));
      default:
        return copy.sort((a, b) => {
          const ka = key(a), kb = key(b);
          return ka === kb ? 0 : ka < kb ? -1 : 1;
        });
    }
  };
  const out: T[] = [];
  for (const id of ids) out.push(...sortPart(groups.get(id) ?? []));
  out.push(...sortPart(orphans));
  return out;
}

/** Whether an image goes into the document as it is: PNG output that needs no scaling. */
export function passesThrough(format: string, longestEdge: number, width: number, height: number): boolean {
  return format === 'png' && (longestEdge === 0 || Math.max(width, height) <= longestEdge);
}

export function abortError(): DOMException {
  return new DOMException('已中止', 'AbortError');
}

export function isAbort(e: unknown): boolean {
  return e instanceof DOMException ? e.name === 'AbortError' : (e as { name?: string })?.name === 'AbortError';
}

export interface ReencodeDeps {
  canDecodeBitmaps(): Promise<boolean>;
  startWorker(): WorkerLike;
  onMainThread(bytes: Uint8Array, o: CompressChoice, width: number, height: number): Promise<{ bytes: Uint8Array; width: number; height: number; mime: string }>;
  sniff(bytes: Uint8Array): string;
  poolSize: number;
  /** The text of a worker that failed outright. */
  workerFailedText: string;
}

/**
 * Re-encodes images to the chosen format and longest edge, in input order. Images that need no
 * work pass through; the rest go to a pool of workers, or one by one on the main thread where
 * workers cannot decode images.
 */
export async function reencodeImages(
  images: LoadedImage[],
  choice: CompressChoice,
  override: number | undefined,
  signal: AbortSignal | undefined,
  deps: ReencodeDeps,
): Promise<GridImage[]> {
  const edge = override ?? choice.maxWidth;
  const format = choice.format === 'png' ? 'png' : 'jpeg';
  const out: GridImage[] = new Array(images.length);
  const todo: number[] = [];
  images.forEach((img, i) => {
    if (passesThrough(format, edge, img.width, img.height)) {
      out[i] = { name: img.name, bytes: img.bytes, width: img.width, height: img.height, mime: 'image/png' };
    } else {
      todo.push(i);
    }
  });
  if (todo.length === 0) return out;
  const opts = { format, quality: choice.quality, maxWidth: edge };
  if (!(await deps.canDecodeBitmaps())) {
    for (const i of todo) {
      if (signal?.aborted) throw abortError();
      const img = images[i]!;
      const r = await deps.onMainThread(img.bytes, opts, img.width, img.height);
      out[i] = { name: img.name, bytes: r.bytes, width: r.width, height: r.height, mime: r.mime };
    }
    return out;
  }
  if (signal?.aborted) throw abortError();
  await new Promise<void>((resolve, reject) => {
    const workers: WorkerLike[] = [];
    let next = 0;
    let running = 0;
    let settled = false;
    const endAll = () => workers.forEach((w) => w.terminate());
    const fail = (e: unknown) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', onAbort);
      endAll();
      reject(e);
    };
    const onAbort = () => fail(abortError());
    signal?.addEventListener('abort', onAbort);
    const give = (w: WorkerLike) => {
      if (next >= todo.length) {
        running--;
        if (running === 0 && !settled) {
          settled = true;
          signal?.removeEventListener('abort', onAbort);
          endAll();
          resolve();
        }
        return;
      }
      const i = todo[next++]!;
      const img = images[i]!;
      w.postMessage({
        id: i, bytes: img.bytes, srcMime: deps.sniff(img.bytes), format, quality: choice.quality, maxWidth: edge,
        width: img.width, height: img.height,
      });
    };
    const count = Math.min(deps.poolSize, todo.length);
    for (let k = 0; k < count; k++) {
      const w = deps.startWorker();
      workers.push(w);
      running++;
      w.onmessage = (e: MessageEvent) => {
        if (settled) return;
        const r = e.data as ReencodeReply;
        if ('error' in r) return fail(new Error(r.error));
        out[r.id] = { name: images[r.id]!.name, bytes: r.bytes, width: r.width, height: r.height, mime: r.mime };
        give(w);
      };
      w.onerror = (e: ErrorEvent) => {
        e.preventDefault?.();
        fail(new Error(deps.workerFailedText));
      };
    }
    workers.forEach(give);
  });
  return out;
}

export interface PrepareDeps extends ReencodeDeps {
  load(shot: ShotMeta): Promise<LoadedImage | null>;
  budget: number;
}

export interface PreparedImages {
  images: GridImage[];
  /** Names of shots whose image could not be read; they are left out of the document. */
  unreadable: string[];
}

/**
 * Reads and re-encodes the shots batch by batch, so that one batch of decoded shots is held at a
 * time, then the extra (handed-over) images once, after the shots.
 */
export async function prepareQuickExportImages(
  shots: ShotMeta[],
  extras: LoadedImage[],
  progress: (done: number, total: number) => void,
  choice: CompressChoice,
  override: number | undefined,
  signal: AbortSignal | undefined,
  deps: PrepareDeps,
  cache: Map<string, LoadedImage> = new Map(),
): Promise<PreparedImages> {
  const total = shots.length + extras.length;
  const images: GridImage[] = [];
  const unreadable: string[] = [];
  let done = 0;
  for (const batch of makeBatches(shots.map((s) => s.size), deps.budget)) {
    if (signal?.aborted) throw abortError();
    const loaded: LoadedImage[] = [];
    for (let k = 0; k < batch.length; k++) {
      const shot = shots[batch[k]!]!;
      let img = cache.get(shot.name);
      if (!img) {
        const fresh = await deps.load(shot);
        if (fresh) {
          img = fresh;
          cache.set(shot.name, fresh);
        } else {
          unreadable.push(shot.name);
        }
      }
      if (img) loaded.push(img);
      progress(done + k + 1, total);
    }
    images.push(...(await reencodeImages(loaded, choice, override, signal, deps)));
    done += batch.length;
    for (const i of batch) cache.delete(shots[i]!.name);
    progress(done, total);
  }
  if (extras.length > 0) {
    images.push(...(await reencodeImages(extras, choice, override, undefined, deps)));
    progress(total, total);
  }
  return { images, unreadable };
}

/** The width and height a PNG's header gives, or null. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (bytes.length < 24 || bytes[12] !== 0x49 || bytes[13] !== 0x48 || bytes[14] !== 0x44 || bytes[15] !== 0x52) return null;
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: v.getUint32(16), height: v.getUint32(20) };
}
