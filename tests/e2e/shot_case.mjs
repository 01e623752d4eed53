// A case to test shots in: an evidence item with its videos, made through the command channel,
// small PNG files and ffmpeg frames written by the test, the records the page sends, and the
// item's tab opened in a browser page.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { readyPage, screenshotDir } from './harness.mjs';

export const noDb = '没有打开的数据库，请先打开案件';
export const noDir = '案件目录未记录，请先打开案件';

export function ok(reply) {
  assert.ok(reply && 'ok' in reply, JSON.stringify(reply));
  return reply.ok;
}

export function err(reply) {
  assert.ok(reply && 'error' in reply, JSON.stringify(reply));
  return reply.error;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An 8-bit RGB PNG of one colour, or of pixel(x, y) -> [r, g, b]. */
export function png(width, height, colour = [200, 40, 40]) {
  const pixel = typeof colour === 'function' ? colour : () => colour;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), row + 1 + x * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

/** Width, height, bit depth and colour type from a PNG's header. */
export function pngHeader(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

/** Runs ffmpeg quietly; its failure throws. */
export function ffmpeg(args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args]);
}

/** ffmpeg prints its PSNR summary on stderr; "inf" for identical pictures. */
export function measurePsnr(a, b) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-i', a, '-i', b, '-lavfi', 'psnr', '-f', 'null', '-'], { encoding: 'utf8' });
  const m = /average:(inf|[0-9.]+)/.exec(r.stderr);
  assert.ok(m, `no PSNR in ffmpeg's output: ${r.stderr}`);
  return m[1] === 'inf' ? Infinity : Number(m[1]);
}

/** ffmpeg's decoding of frame `index` (from 0) of a video into the PNG `out`. */
export function ffmpegFrame(file, index, out) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-i', file, '-vf', `select=eq(n\\,${index})`,
    '-frames:v', '1', out]);
  return out;
}

/**
 * Waits until the player's video element has the current frame of a source whose path holds
 * `srcPart`; a failure tells what the element and the page show instead.
 */
export async function loaded(page, srcPart) {
  try {
    await page.waitForFunction(
      (part) => {
        const v = document.querySelector('video.player-video');
        return v && v.readyState >= 2 && decodeURIComponent(v.currentSrc).includes(part);
      },
      srcPart,
      { timeout: 60000 },
    );
  } catch (e) {
    const seen = await page.evaluate(() => ({
      src: decodeURIComponent(document.querySelector('video.player-video')?.currentSrc ?? ''),
      ready: document.querySelector('video.player-video')?.readyState,
      error: document.querySelector('video.player-video')?.error?.code,
      notices: window.__notices,
      dialog: document.querySelector('[role="dialog"]')?.textContent ?? '',
    }));
    await page.screenshot({ path: path.join(screenshotDir(), 'player-failure.png') }).catch(() => {});
    throw new Error(`no ${srcPart} playing: ${JSON.stringify(seen)}; ${e.message}`);
  }
}

export function writeFile(file, bytes) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, bytes);
  return file;
}

export function fileRecord(seq, fileName, { origin, inCase = '', duration = null } = {}) {
  return {
    id: 0, videoId: '', seqIndex: seq, fileName, originFilepath: origin ?? `/media/${fileName}`, inCaseFileName: inCase,
    hash: '', creationTime: '', location: '', embeddedLocation: '', duration, codec: '', container: '',
    suggestedProcessing: '', actualProcessing: '', transcodedPath: '', createdMs: 0,
  };
}

export function videoRecord(id, files, { name = id, kind = 'video' } = {}) {
  return {
    id, projectId: '', kind, sortSeq: 0, name, meaning: '', aspectRatio: '', resolution: '', position: 0,
    done: false, addedMs: 0, files,
  };
}

export function projectRecord(id, caseDir, name, { screenshotDir } = {}) {
  return {
    id, caseId: 'case-1', name, currentVideoId: '', workDir: `${caseDir}/${name}`,
    screenshotDir: screenshotDir ?? `${caseDir}/${name}/shots`, outDir: `${caseDir}/${name}/output`,
    scaleCounter: 1, videoSort: { by: 'manual', dir: 1 }, setting: {}, annotate: {}, dedup: {}, remark: '',
    createdMs: 0, updatedMs: 0, videos: [],
  };
}

/** The record the page sends for a new shot. */
export function shotRecord(fileId, relPath, fields = {}) {
  return {
    id: 0, fileId, relPath, thumbRelPath: null, name: path.posix.basename(relPath), timeSecs: 1.5,
    voiceRelPath: null, voiceMs: null, layout: null, wmFixed: null, wmApplied: null, createdMs: 0, updatedMs: 0,
    featured: 0, focusPurpose: '', focusNote: '', videoName: '', videoId: '', logicalTime: 0, ...fields,
  };
}

/**
 * Opens a new case with evidence item "p1" (folder Item1) in the library folder `library` and
 * adds the videos given as [id, [fileRecord...], options]; resolves with the case folder and the
 * stored videos by id.
 */
export async function makeCase(app, videos = [], {
  caseName = '案件', projects = [['p1', 'Item1']], library = path.join(app.home.root, 'library'),
} = {}) {
  const caseDir = path.join(library, caseName);
  ok(await app.call('case_open', { path: caseDir }));
  for (const [id, name, opts] of projects) {
    ok(await app.call('case_save_project', { project: projectRecord(id, caseDir, name, opts) }));
  }
  const stored = {};
  for (const [id, files, opts = {}] of videos) {
    stored[id] = ok(await app.call('video_add', { project_id: opts.project ?? 'p1', video: videoRecord(id, files, opts) }));
  }
  return { caseDir, videos: stored };
}

/**
 * A page past the first-run layers with the case `caseName` of the library folder `library`
 * opened and its evidence item's tab `tab` shown: [English name, Chinese name] as in `locale`.
 * With `chooseLibrary` the page starts without a library folder and the Cases screen's button
 * chooses it, answered through the program's own folder dialog. Other options go to readyPage.
 */
export async function openCaseTab(browser, app, { library, caseName, tab, locale = 'en-US', chooseLibrary = false, ...options }) {
  const settings = chooseLibrary ? { locale } : { caseRoot: library, locale };
  const opened = await readyPage(browser, app, { settings, locale, ...options });
  const { page } = opened;
  const english = locale === 'en-US';
  if (chooseLibrary) {
    assert.ok(english, 'the library folder is chosen on the English page');
    ok(await app.call('__test_queue_dialog', { answer: library }));
    await page.getByRole('button', { name: 'Change library folder' }).click();
    await page.locator('.cl-notice', { hasText: `The case library is now ${library}` }).waitFor();
  }
  await page.locator('.cl-card', { hasText: caseName }).getByRole('button', { name: english ? 'Open' : '打开' }).click();
  await page.getByRole('tab', { name: english ? tab[0] : tab[1] }).click();
  return opened;
}

/** The lines of one of the program's logs in its private temporary folder. */
export function tempLog(home, name) {
  const dir = readdirSync(home.tmp).find((d) => d.startsWith('com.stillmaker.tool.v2-'));
  if (!dir) return [];
  try {
    return readFileSync(path.join(home.tmp, dir, name), 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}
