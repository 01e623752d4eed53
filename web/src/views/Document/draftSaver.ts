// The background save of the document draft. Edits restart a short timer; when it fires the
// newest model is sent. Saves go one at a time: a save that falls due while another is in
// flight waits for it and then sends the newest model, so an older model never lands last.
// Before the first save over a stored draft that the tab replaced, the stored text is kept in
// the draft history; a snapshot that fails stops that save. After a failed read nothing is
// saved until a read has succeeded.

export const SAVE_DELAY_MS = 500;

export type SaveState = 'saved' | 'saving';

export interface DraftSaverPorts {
  /** Sends the model text; answers the new revision. */
  save: (text: string, expectedRevision: number | null) => Promise<number>;
  /** Keeps a stored text in the draft history. */
  snapshot: (text: string) => Promise<void>;
  onState: (state: SaveState) => void;
  onSaved: (revision: number) => void;
  onError: (error: unknown) => void;
  /** Called when the stored text was kept before a save. */
  onKept?: () => void;
  delayMs?: number;
}

export class DraftSaver {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private latest: unknown = undefined;
  private chain: Promise<void> = Promise.resolve();
  private queued = false;
  private keep: string | null = null;
  private blocked = false;
  private disposed = false;

  constructor(private readonly ports: DraftSaverPorts) {}

  /** A failed read blocks every save; a successful read lifts it. */
  setBlocked(blocked: boolean): void {
    this.blocked = blocked;
    if (blocked) this.cancel();
  }

  isBlocked(): boolean {
    return this.blocked;
  }

  /** The stored text to keep in the history before the next save (null: nothing to keep). */
  keepBeforeSave(text: string | null): void {
    this.keep = text;
  }

  /** Schedules a save of the model; answers false when saving is blocked. */
  schedule(model: unknown): boolean {
    if (this.blocked || this.disposed) return false;
    this.latest = model;
    this.ports.onState('saving');
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.enqueue(null);
    }, this.ports.delayMs ?? SAVE_DELAY_MS);
    return true;
  }

  /** Drops a pending (not yet sent) save. */
  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * Saves the model at once with a revision check, after any save in flight. Answers the new
   * revision, or null when blocked or when the save failed (the failure is not reported: the
   * caller reloads anyway).
   */
  async saveNow(model: unknown, expectedRevision: number): Promise<number | null> {
    this.cancel();
    if (this.blocked || this.disposed) return null;
    this.latest = model;
    let result: number | null = null;
    this.chain = this.chain.then(async () => {
      try {
        result = await this.send(expectedRevision);
      } catch {
        // The refresh ignores a failed save by design; it reads the stored draft next.
        result = null;
      }
    });
    await this.chain;
    return result;
  }

  /** Resolves when every save sent or queued so far has ended. */
  async idle(): Promise<void> {
    await this.chain;
  }

  dispose(): void {
    this.disposed = true;
    this.cancel();
  }

  private enqueue(expectedRevision: number | null): void {
    if (this.queued) return;
    this.queued = true;
    this.chain = this.chain.then(async () => {
      this.queued = false;
      if (this.blocked || this.disposed) return;
      try {
        this.ports.onSaved(await this.send(expectedRevision));
        if (!this.timer && !this.queued) this.ports.onState('saved');
      } catch (e) {
        this.ports.onError(e);
      }
    });
  }

  private async send(expectedRevision: number | null): Promise<number> {
    const text = JSON.stringify(this.latest);
    if (this.keep !== null) {
      await this.ports.snapshot(this.keep);
      this.keep = null;
      this.ports.onKept?.();
    }
    return this.ports.save(text, expectedRevision);
  }
}
