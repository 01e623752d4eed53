// A stand-in for the host's command channel in unit tests. It records every call with its
// arguments as the real channel would send them (through JSON, so undefined keys vanish),
// answers from per-command handlers, and lets a test raise backend events.

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeBridge implements QuillmarkBridge {
  calls: Call[] = [];
  handlers = new Map<string, Handler>();
  listeners = new Map<string, Set<(p: unknown) => void>>();
  listenFailure: unknown = null;
  windowLabel: 'main' | 'viewer' = 'main';

  /** Answers `cmd` with the handler's value; a thrown value or rejected promise becomes the rejection. */
  on(cmd: string, handler: Handler): this;
  on(cmd: string, value: unknown): this;
  on(cmd: string, handler: unknown): this {
    this.handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    const sent = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
    this.calls.push({ cmd, args: sent });
    const h = this.handlers.get(cmd);
    if (!h) return Promise.reject(`command ${cmd} not found`);
    try {
      return Promise.resolve(h(sent));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    if (this.listenFailure !== null) return Promise.reject(this.listenFailure);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set!.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const h of Array.from(this.listeners.get(event) ?? [])) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

/** Installs a fresh fake as window.__QUILLMARK__ and returns it. */
export function installFakeBridge(): FakeBridge {
  const fake = new FakeBridge();
  Object.defineProperty(window, '__QUILLMARK__', { value: fake, configurable: true, writable: true });
  return fake;
}
