// The command channel that the host installs before any page script runs.
interface QuillmarkBridge {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  readonly windowLabel: 'main' | 'viewer';
}

interface Window {
  __QUILLMARK__: QuillmarkBridge;
  __bootErrors?: string[];
}
