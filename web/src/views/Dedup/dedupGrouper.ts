// The duplicate grouping off the page's thread: a module worker keeps the scan's hashes and
// answers each threshold with the groups, so neither a scan of thousands of images nor a step of
// the similarity slider holds the page up. Where no worker can start, the same handler runs on
// the page behind the same interface; where the worker fails, the page groups itself.
import { InPageWorker, type WorkerLike } from '../../export/workers';
import { createDedupGroupHandler, imagesMessage, unpackGroups, type GroupReply } from './dedupGroupCore';
import { groupDuplicates, type DedupGroup, type DedupImage } from './dedupGroups';

export interface DedupGrouper {
  /** The images later thresholds group (the same list again changes nothing); it is not copied and must not change. */
  setImages(list: readonly DedupImage[]): void;
  /**
   * The groups of the images at this threshold; null when a later request came in before this
   * one was sent (only the newest waiting threshold is worked on).
   */
  group(threshold: number): Promise<DedupGroup[] | null>;
  /** Starts the worker ahead of the first request. */
  warm(): void;
  /** Ends the worker and answers what waits with null; a later request starts a new worker. */
  stop(): void;
}

function startWorker(): WorkerLike {
  if (typeof Worker !== 'undefined') {
    try {
      return new Worker(new URL('./dedupGroupWorker.ts', import.meta.url), { type: 'module' }) as unknown as WorkerLike;
    } catch {
      // No module workers here: the handler runs on the page below.
    }
  }
  return new InPageWorker(async () => createDedupGroupHandler);
}

interface Request {
  id: number;
  threshold: number;
  list: readonly DedupImage[];
  version: number;
  resolve: (groups: DedupGroup[] | null) => void;
}

export function startDedupGrouper(start: () => WorkerLike = startWorker): DedupGrouper {
  let worker: WorkerLike | null = null;
  let failed = false;
  let version = 0;
  let list: readonly DedupImage[] = [];
  let sentVersion = -1;
  let nextId = 1;
  let running: Request | null = null;
  let waiting: Request | null = null;

  const onMainThread = (r: Request) => r.resolve(groupDuplicates(r.list, r.threshold));

  const fail = (why: unknown) => {
    console.warn('[dedup] grouping worker failed; grouping on the page', why);
    failed = true;
    worker?.terminate();
    worker = null;
    const pending = [running, waiting];
    running = waiting = null;
    for (const r of pending) if (r) onMainThread(r);
  };

  const started = (): WorkerLike => {
    if (!worker) {
      worker = start();
      worker.onmessage = (e) => finish(e.data as GroupReply);
      worker.onerror = (e) => fail(e.message);
    }
    return worker;
  };

  const send = (r: Request) => {
    running = r;
    if (failed) {
      running = null;
      onMainThread(r);
      return;
    }
    const worker = started();
    if (sentVersion !== r.version) {
      worker.postMessage(imagesMessage(r.version, r.list));
      sentVersion = r.version;
    }
    worker.postMessage({ type: 'group', id: r.id, version: r.version, threshold: r.threshold });
  };

  const finish = (reply: GroupReply) => {
    const r = running;
    if (!r || reply.id !== r.id) return;
    if ('error' in reply) {
      fail(reply.error);
      return;
    }
    running = null;
    r.resolve(unpackGroups(reply.groups, r.list));
    const next = waiting;
    waiting = null;
    if (next) send(next);
  };

  return {
    setImages(next) {
      if (next === list) return;
      list = next;
      version += 1;
    },
    group(threshold) {
      return new Promise((resolve) => {
        const r: Request = { id: nextId++, threshold, list, version, resolve };
        if (!running) {
          send(r);
          return;
        }
        waiting?.resolve(null);
        waiting = r;
      });
    },
    warm() {
      if (!failed) started();
    },
    stop() {
      worker?.terminate();
      worker = null;
      sentVersion = -1;
      running?.resolve(null);
      waiting?.resolve(null);
      running = waiting = null;
    },
  };
}
