// Platform gaps filled while the main module loads. Older web views lack a deep-copy function
// and a bitmap decoder; the store and the image code rely on both.
import { t } from '../i18n';

type Cloned = Map<object, unknown>;

/** A deep copy that keeps shared and cyclic references of maps, sets, arrays and objects. */
export function deepCopy<T>(value: T, seen: Cloned = new Map()): T {
  if (typeof value !== 'object' || value === null) return value;
  const v = value as unknown as object;
  if (v instanceof Date) return new Date(v.getTime()) as T;
  if (v instanceof RegExp) return new RegExp(v.source, v.flags) as T;
  if (v instanceof ArrayBuffer) return v.slice(0) as T;
  if (v instanceof DataView) {
    return new DataView(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength)) as T;
  }
  if (ArrayBuffer.isView(v)) {
    const Typed = v.constructor as new (src: ArrayBufferView) => ArrayBufferView;
    return new Typed(v) as T;
  }
  if (seen.has(v)) return seen.get(v) as T;
  if (v instanceof Map) {
    const out = new Map();
    seen.set(v, out);
    for (const [k, x] of v) out.set(deepCopy(k, seen), deepCopy(x, seen));
    return out as T;
  }
  if (v instanceof Set) {
    const out = new Set();
    seen.set(v, out);
    for (const x of v) out.add(deepCopy(x, seen));
    return out as T;
  }
  const out: Record<string, unknown> = Array.isArray(v) ? ([] as unknown as Record<string, unknown>) : {};
  seen.set(v, out);
  for (const k of Object.keys(v)) out[k] = deepCopy((v as Record<string, unknown>)[k], seen);
  return out as T;
}

/** Whether the platform had its own bitmap decoder before the replacement below. */
export let hasNativeBitmapDecoder = typeof globalThis.createImageBitmap === 'function';

async function decodeViaImage(
  blob: Blob,
  options?: { resizeWidth?: number; resizeHeight?: number },
): Promise<ImageBitmap> {
  const url = URL.createObjectURL(blob);
  try {
    const img = await new Promise<HTMLImageElement>((resolve, reject) => {
      const el = new Image();
      el.onload = () => resolve(el);
      el.onerror = () => reject(new Error(t('apimsg.image.decode.failed')));
      el.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = options?.resizeWidth || img.naturalWidth || 1;
    canvas.height = options?.resizeHeight || img.naturalHeight || 1;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(t('apimsg.canvas.unsupported'));
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
    return Object.assign(canvas, { close() {} }) as unknown as ImageBitmap;
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function installPolyfills(): void {
  const g = globalThis as unknown as Record<string, unknown>;
  if (typeof g.structuredClone !== 'function') g.structuredClone = (v: unknown) => deepCopy(v);
  hasNativeBitmapDecoder = typeof g.createImageBitmap === 'function';
  if (!hasNativeBitmapDecoder && typeof document !== 'undefined') g.createImageBitmap = decodeViaImage;
}
