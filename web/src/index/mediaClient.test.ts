import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { base64ToBytes, bytesToBase64, sniffImageMime } from './bytes';
import {
  fetchImageBytes, mediaServerBaseCached, reencodeTargetSize, resetMediaServerBase, streamUrl, writeBytesHttp,
} from './mediaClient';

const BASE = 'http://127.0.0.1:5000/tok/s';
let fake: FakeBridge;
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  resetMediaServerBase();
  fake = installFakeBridge().on('media_server_base', BASE);
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});

const response = (status: number, body: Uint8Array = new Uint8Array()) => new Response(body as BodyInit, { status });

describe('media base', () => {
  it('is asked once; a failed ask is asked again', async () => {
    fake.on('media_server_base', () => Promise.reject({ code: 'APP.STATE_ERROR', detail: 'not yet' }));
    await expect(mediaServerBaseCached()).rejects.toMatchObject({ code: 'APP.STATE_ERROR' });
    fake.on('media_server_base', BASE);
    await streamUrl('/a');
    await streamUrl('/b');
    expect(fake.callsOf('media_server_base')).toHaveLength(2);
  });

  it('percent-encodes the path as UTF-8 so the server gets it exactly', async () => {
    expect(await streamUrl("/home/u/a b#c&d/案件/x!'()*~.mp4")).toBe(
      `${BASE}/stream?path=%2Fhome%2Fu%2Fa%20b%23c%26d%2F%E6%A1%88%E4%BB%B6%2Fx!'()*~.mp4`,
    );
  });
});

describe('fetchImageBytes', () => {
  it('answers the bytes with their sniffed type', async () => {
    fetchMock.mockResolvedValue(response(200, new Uint8Array([0xff, 0xd8, 0xff, 0xe0])));
    const r = await fetchImageBytes('/x.jpg');
    expect(r.mime).toBe('image/jpeg');
    expect(Array.from(r.bytes)).toEqual([0xff, 0xd8, 0xff, 0xe0]);
  });

  it.each([
    ['a failure status', () => Promise.resolve(response(404)), 'Failed to read image (HTTP 404)'],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), '[fetchImageBytes] Failed to fetch'],
  ])('fails on %s', async (_n, answer, text) => {
    fetchMock.mockImplementation(answer);
    await expect(fetchImageBytes('/x')).rejects.toThrow(text);
  });
});

describe('writeBytesHttp', () => {
  it('POSTs the raw body with the append flag and the offset of an append', async () => {
    fetchMock.mockResolvedValue(response(200));
    await writeBytesHttp('/out/a b.docx', new Uint8Array([1, 2]));
    await writeBytesHttp('/out/a b.docx', new Uint8Array([3]), true);
    await writeBytesHttp('/out/a b.docx', new Uint8Array([4]), true, 3);
    const [[url1, init1], [url2], [url3]] = fetchMock.mock.calls;
    expect(url1).toBe(`${BASE}/stream?path=%2Fout%2Fa%20b.docx&append=0`);
    expect(url2).toBe(`${BASE}/stream?path=%2Fout%2Fa%20b.docx&append=1`);
    expect(url3).toBe(`${BASE}/stream?path=%2Fout%2Fa%20b.docx&append=1&offset=3`);
    expect(init1).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'text/plain' } });
  });

  it('tries once more when the request cannot be made, and writes once', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('reset')).mockResolvedValueOnce(response(200));
    await writeBytesHttp('/a', new Uint8Array([1]));
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('gives up after the second unreachable attempt', async () => {
    fetchMock.mockRejectedValue(new TypeError('refused'));
    await expect(writeBytesHttp('/a', new Uint8Array([1]))).rejects.toThrow('[writeBytesHttp.fetch] refused');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('fails at once on a refusal, with the status in its text', async () => {
    fetchMock.mockResolvedValue(response(403));
    await expect(writeBytesHttp('/a', new Uint8Array([1]))).rejects.toThrow('[writeBytesHttp] Write failed (HTTP 403)');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('reports a base that cannot be had', async () => {
    fake.on('media_server_base', () => Promise.reject('down'));
    await expect(writeBytesHttp('/a', new Uint8Array())).rejects.toThrow('[writeBytesHttp.mediaBase] Operation failed: down');
  });
});

describe('bytes', () => {
  const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
  it.each([
    ['PNG', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0], 'image/png'],
    ['JPEG', [0xff, 0xd8, 0xff, 0xdb], 'image/jpeg'],
    ['WebP', [...ascii('RIFF'), 1, 2, 3, 4, ...ascii('WEBPVP8 ')], 'image/webp'],
    ['RIFF that is not WebP', [...ascii('RIFF'), 1, 2, 3, 4, ...ascii('WAVE')], 'image/png'],
    ['GIF', ascii('GIF89a..'), 'image/gif'],
    ['BMP', ascii('BM'), 'image/bmp'],
    ['TIFF', [0x49, 0x49, 0x2a, 0], 'image/png'],
    ['one byte', [0x42], 'image/png'],
  ])('sniffs %s', (_n, bytes, mime) => {
    expect(sniffImageMime(new Uint8Array(bytes))).toBe(mime);
  });

  it('Base64 goes both ways; a data URL reads like its bare text', async () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    const b64 = await bytesToBase64(bytes);
    expect(b64).toBe('AAEC+v8=');
    expect(Array.from(base64ToBytes(`data:image/png;base64,${b64}`))).toEqual(Array.from(base64ToBytes(b64)));
    expect(Array.from(base64ToBytes(b64))).toEqual(Array.from(bytes));
  });
});

describe('reencodeTargetSize', () => {
  it.each([
    [4000, 3000, 1600, 1600, 1200],
    [3000, 4000, 1600, 1200, 1600],
    [800, 600, 1600, 800, 600],
    [4000, 3000, 0, 4000, 3000],
    [1001, 333, 1000, 1000, 333],
  ])('%i×%i limited to %i gives %i×%i', (w, h, max, tw, th) => {
    expect(reencodeTargetSize(w, h, max)).toEqual({ width: tw, height: th });
  });
});
