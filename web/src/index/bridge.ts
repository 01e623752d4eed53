// The page's only road to the backend: the bridge object the host installs as
// window.__QUILLMARK__. Tests replace that object with a fake.

function channel(): QuillmarkBridge {
  const b = (globalThis as { __QUILLMARK__?: QuillmarkBridge }).__QUILLMARK__;
  if (!b) throw new Error('command channel is not installed');
  return b;
}

/** Sends one command; settles with the command's JSON result or its raw error value. */
export function channelInvoke(cmd: string, args: Record<string, unknown>, options?: unknown): Promise<unknown> {
  try {
    return channel().invoke(cmd, args, options);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Subscribes to a backend event; resolves with the unsubscribe function once the subscription stands. */
export function channelListen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  try {
    return channel().listen(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The label of this window ("main" or "viewer"). */
export function currentWindowLabel(): string {
  return channel().windowLabel;
}
