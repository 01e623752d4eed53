// Small utilities of the shell that other views use.

/** Compares dotted versions piece by piece as decimal integers; a missing or non-numeric piece counts 0. */
export function compareVersions(a: string, b: string): number {
  const pa = String(a ?? '').split('.');
  const pb = String(b ?? '').split('.');
  const piece = (s: string | undefined) => {
    const m = /^\d+/.exec(s ?? '');
    return m ? parseInt(m[0], 10) : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = piece(pa[i]) - piece(pb[i]);
    if (d !== 0) return d;
  }
  return 0;
}

export function isMacPlatform(): boolean {
  const p = (globalThis.navigator as { platform?: string } | undefined)?.platform ?? '';
  return p.toLowerCase().startsWith('mac');
}

/** The label of the shortcut modifier key on this platform. */
export function modifierKeyLabel(): string {
  return isMacPlatform() ? '⌘' : 'Ctrl';
}

/** A development logging hook; quiet in this build. */
export function devLog(_label: string, _detail?: unknown): void {}

/** The bytes of a blob, by its own reader when it has one, else through a file reader. */
export function readBlobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') {
    return blob.arrayBuffer().then(
      (b) => new Uint8Array(b),
      () => Promise.reject(new Error('读取图片数据失败')),
    );
  }
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(new Uint8Array(r.result as ArrayBuffer));
    r.onerror = () => reject(new Error('读取图片数据失败'));
    r.readAsArrayBuffer(blob);
  });
}
