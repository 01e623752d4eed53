// A pool of workers that each do one piece of an export at a time (a PDF page painted, a DOCX
// picture prepared). A piece is taken by the first idle worker; a worker that fails or overruns
// its deadline is ended and its piece done on the page's thread, as are all pieces once no worker
// is left.

/** What a worker is sent: the piece, under the number its answer carries back. */
export type PoolRequest<Req> = Req & { seq: number };

/** A worker's answer: the piece's result, or the text of its failure. */
export type PoolReply<Res> = (Res & { seq: number }) | { seq: number; error: string };

export class WorkerPool<Req extends object, Res extends object> {
  private idle: Worker[] = [];
  private waiting: ((w: Worker | null) => void)[] = [];
  /** The pieces being done, by worker: ending the pool ends their waits. */
  private busy = new Map<Worker, (e: Error) => void>();
  private alive = 0;
  private seq = 0;
  private closed = false;

  /**
   * Up to `count` workers from `start` (null where none starts); `what` names the work in the
   * errors, and `deadlineMs` is how long a worker may take over one piece.
   */
  constructor(
    count: number,
    start: () => Worker | null,
    private readonly what: string,
    private readonly deadlineMs: number,
  ) {
    for (let i = 0; i < count; i++) {
      const w = start();
      if (!w) break;
      this.idle.push(w);
      this.alive += 1;
    }
  }

  get size(): number {
    return this.alive;
  }

  private acquire(): Promise<Worker | null> {
    const w = this.idle.shift();
    if (w) return Promise.resolve(w);
    if (this.alive === 0) return Promise.resolve(null);
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private release(w: Worker): void {
    const next = this.waiting.shift();
    if (next) next(w);
    else this.idle.push(w);
  }

  private drop(w: Worker): void {
    w.terminate();
    this.alive -= 1;
    // With no worker left, every waiting piece is done on the page's thread.
    if (this.alive === 0) for (const next of this.waiting.splice(0)) next(null);
  }

  private ask(w: Worker, req: Req, transfer: Transferable[]): Promise<Res> {
    const seq = ++this.seq;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => done(new Error(`${this.what} timed out`)), this.deadlineMs);
      const done = (r: Res | Error) => {
        clearTimeout(timer);
        this.busy.delete(w);
        w.onmessage = null;
        w.onerror = null;
        if (r instanceof Error) reject(r);
        else resolve(r);
      };
      w.onmessage = (e: MessageEvent<PoolReply<Res>>) => {
        if (e.data.seq !== seq) return;
        done('error' in e.data ? new Error(e.data.error) : e.data);
      };
      w.onerror = (e) => {
        e.preventDefault();
        done(new Error(e.message || `${this.what} worker failed`));
      };
      this.busy.set(w, done);
      w.postMessage({ ...req, seq } satisfies PoolRequest<Req>, transfer);
    });
  }

  /**
   * The result of one piece from a worker, or from `here` on the page's thread where no worker is
   * left or the worker failed. `transfer` must not hold what `here` still reads.
   */
  async run(req: Req, here: () => Promise<Res>, transfer: Transferable[] = []): Promise<Res> {
    const w = await this.acquire();
    if (this.closed) throw new Error(`${this.what} stopped`);
    if (!w) return here();
    try {
      const r = await this.ask(w, req, transfer);
      this.release(w);
      return r;
    } catch (e) {
      if (this.closed) throw e;
      // The piece is done here; a real fault shows again, and is reported, on this thread.
      this.drop(w);
      return here();
    }
  }

  /** Ends every worker, busy ones included; pieces still waiting for one fail. */
  close(): void {
    this.closed = true;
    for (const w of this.idle) w.terminate();
    for (const [w, fail] of this.busy) {
      w.terminate();
      fail(new Error(`${this.what} stopped`));
    }
    this.idle = [];
    this.alive = 0;
    for (const next of this.waiting.splice(0)) next(null);
  }
}
