// The page's client of the backend's loopback media server: bulk bytes are read and written
// over HTTP rather than through commands. Also the canvas-based image decoding around it.
import { t } from '../i18n';
import { appErrorText } from './appError';
import { invokeApp } from './appApi';
import { base64ToBytes, readBlobBytes, sniffImageMime } from './bytes';
import { reencodeTargetSize } from './reencodeSize';

export { reencodeTargetSize };

let cachedBase: string | null = null;

/** The media server's base, asked once; a failed ask is not kept, so the next call asks again. */
export async function mediaServerBaseCached(): Promise<string> {
  if (cachedBase !== null) return cachedBase;
  const base = await invokeApp<string>('media_server_base');
  cachedBase = base;
  return base;
}

/** Forgets the cached base (tests). */
export function resetMediaServerBase(): void {
  cachedBase = null;
}

export function streamUrlWith(base: string, path: string): string {
  return `${base}/stream?path=${encodeURIComponent(path)}`;
}

/** The address under which the media server serves a file's bytes. */
export async function streamUrl(path: string): Promise<string> {
  return streamUrlWith(await mediaServerBaseCached(), path);
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Reads a file's bytes with its image type told by its first bytes. */
export async function fetchImageBytes(path: string): Promise<{ bytes: Uint8Array; mime: string }> {
  const url = await streamUrl(path);
  let res: Response;
  try {
    res = await fetch(url);
  } catch (e) {
    throw new Error(`[fetchImageBytes] ${errorText(e)}`);
  }
  if (!res.ok) throw new Error(t('apimsg.image.read.failed', { status: res.status }));
  const bytes = new Uint8Array(await res.arrayBuffer());
  return { bytes, mime: sniffImageMime(bytes) };
}

/**
 * Writes bytes to a file through the media server, afresh or appended. A request that cannot be
 * made is tried once more at once; an answer with a failure status is final. An append that
 * names the offset (the bytes already written) lands only there: a retry that reached the
 * server the first time is not appended twice, and a file that vanished is not made anew short.
 */
export async function writeBytesHttp(path: string, body: Uint8Array | Blob, append = false, offset?: number): Promise<void> {
  let base: string;
  try {
    base = await mediaServerBaseCached();
  } catch (e) {
    throw new Error(`[writeBytesHttp.mediaBase] ${appErrorText(e)}`);
  }
  const at = append && offset !== undefined ? `&offset=${offset}` : '';
  const url = `${streamUrlWith(base, path)}&append=${append ? '1' : '0'}${at}`;
  let lastError: unknown;
  for (let attempt = 1; attempt <= 2; attempt++) {
    let res: Response;
    try {
      res = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain' },
        body: body as BodyInit,
      });
    } catch (e) {
      lastError = e;
      continue;
    }
    if (!res.ok) throw new Error(`[writeBytesHttp] ${t('apimsg.write.failed', { status: res.status })}`);
    return;
  }
  throw new Error(`[writeBytesHttp.fetch] ${errorText(lastError)}`);
}

/**
 * Loads an image from a URL or a data URL; a picture that does not decode fails with the text of
 * `failureKey` (the shared text unless the caller names its own).
 */
export function loadImage(src: string, failureKey = 'apimsg.image.decode.failed'): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(t(failureKey)));
    img.src = src;
  });
}

function canvas2d(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(t('apimsg.canvas.unsupported'));
  return [canvas, ctx];
}

/** Decodes an image (a URL or a data URL) at its natural size into PNG bytes. */
export async function decodeToPng(source: string): Promise<{ bytes: Uint8Array; width: number; height: number }> {
  const img = await loadImage(source);
  const [canvas, ctx] = canvas2d(img.naturalWidth, img.naturalHeight);
  ctx.drawImage(img, 0, 0);
  return { bytes: base64ToBytes(canvas.toDataURL('image/png')), width: img.naturalWidth, height: img.naturalHeight };
}

/** Re-encodes image bytes of a given type as PNG at their natural size. */
export async function bytesToPng(bytes: Uint8Array, mime: string): Promise<{ bytes: Uint8Array; width: number; height: number }> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
  try {
    const img = await loadImage(url);
    const [canvas, ctx] = canvas2d(img.naturalWidth, img.naturalHeight);
    ctx.drawImage(img, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error(t('apimsg.canvas.png.failed'));
    return { bytes: await readBlobBytes(blob), width: img.naturalWidth, height: img.naturalHeight };
  } finally {
    URL.revokeObjectURL(url);
  }
}

export interface ReencodeOptions {
  format: string;
  quality: number;
  maxWidth: number;
}

/**
 * Re-encodes an image as JPEG (format "jpeg") or PNG (anything else) over a white background.
 * The size limit applies only when the caller gives the image's size.
 */
export async function reencodeImage(
  bytes: Uint8Array,
  options: ReencodeOptions,
  width?: number,
  height?: number,
): Promise<{ bytes: Uint8Array; width: number; height: number; mime: string }> {
  const blob = new Blob([bytes as BlobPart], { type: sniffImageMime(bytes) });
  let bitmap: ImageBitmap;
  let target: { width: number; height: number };
  if (width && height && width > 0 && height > 0) {
    target = reencodeTargetSize(width, height, options.maxWidth);
    bitmap = await createImageBitmap(blob, {
      resizeWidth: target.width,
      resizeHeight: target.height,
      resizeQuality: 'high',
    });
  } else {
    bitmap = await createImageBitmap(blob);
    target = { width: bitmap.width, height: bitmap.height };
  }
  const [canvas, ctx] = canvas2d(target.width, target.height);
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, target.width, target.height);
  ctx.drawImage(bitmap, 0, 0, target.width, target.height);
  bitmap.close?.();
  const mime = options.format === 'jpeg' ? 'image/jpeg' : 'image/png';
  const url = mime === 'image/jpeg' ? canvas.toDataURL(mime, options.quality / 100) : canvas.toDataURL(mime);
  return { bytes: base64ToBytes(url), ...target, mime };
}
