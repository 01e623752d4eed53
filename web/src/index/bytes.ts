// Byte helpers around the media server: Base64 both ways, image type from the first bytes and
// reading a blob.
import { t } from '../i18n';

/** The bytes of a blob; a failing reader rejects with the text of "apimsg.image.bytes.failed". */
export async function readBlobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') {
    try {
      return new Uint8Array(await blob.arrayBuffer());
    } catch {
      throw new Error(t('apimsg.image.bytes.failed'));
    }
  }
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(new Uint8Array(r.result as ArrayBuffer));
    r.onerror = () => reject(new Error(t('apimsg.image.bytes.failed')));
    r.readAsArrayBuffer(blob);
  });
}

/** Standard Base64 of the bytes, made through a data URL of a blob. */
export function bytesToBase64(bytes: Uint8Array): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => {
      const url = String(r.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    r.onerror = () => reject(r.error);
    r.readAsDataURL(new Blob([bytes as BlobPart]));
  });
}

/** Decodes Base64; of a data URL only the part after the first comma is read. */
export function base64ToBytes(text: string): Uint8Array {
  const comma = text.indexOf(',');
  const b64 = comma >= 0 ? text.slice(comma + 1) : text;
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function startsWith(bytes: Uint8Array, sig: number[], at = 0): boolean {
  if (bytes.length < at + sig.length) return false;
  return sig.every((b, i) => bytes[at + i] === b);
}

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

/** The image type told by the first bytes; anything unknown counts as PNG. */
export function sniffImageMime(bytes: Uint8Array): string {
  const head = bytes.subarray(0, 16);
  if (startsWith(head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(head, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(head, ascii('RIFF')) && startsWith(head, ascii('WEBP'), 8)) return 'image/webp';
  if (startsWith(head, ascii('GIF87a')) || startsWith(head, ascii('GIF89a'))) return 'image/gif';
  if (startsWith(head, ascii('BM'))) return 'image/bmp';
  return 'image/png';
}
