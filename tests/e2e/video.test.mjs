// The video commands through `quillmark --headless` with the real ffmpeg: metadata, frame
// grabs whose pixels are the video's own, and a transcode with its progress events and a cancel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { startHeadless, repoRoot, quillmarkBin, listen } from './harness.mjs';

const fixtures = path.join(path.dirname(quillmarkBin), 'fixtures/video');
execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_videos.sh'), fixtures]);
const fixture = (name) => path.join(fixtures, name);

/** Decodes a picture (a file, or PNG bytes on stdin) or a video frame to raw RGB with ffmpeg. */
function rgb(inputArgs, input) {
  return execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', ...inputArgs,
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { input, maxBuffer: 64 << 20 });
}

test('video metadata and frame grabs through the command channel', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  const out = path.join(app.home.root, 'frames');
  mkdirSync(out);

  const meta = await app.call('video_meta', { path: fixture('h264_aac.mp4') });
  assert.deepEqual(meta, { ok: {
    creationTime: '2024-03-05T06:07:08.000000Z',
    modifiedMs: Math.floor(statSync(fixture('h264_aac.mp4')).mtimeMs),
    embeddedLocation: '+31.2304+121.4737/',
    width: 320, height: 240, duration: 2, bitrate: meta.ok.bitrate, codec: 'h264', fps: 25,
    sizeBytes: statSync(fixture('h264_aac.mp4')).size, audioCodec: 'aac', audioChannels: 2,
  } });
  assert.ok(meta.ok.bitrate > 100000);
  assert.deepEqual((await app.call('video_meta', { path: fixture('rotated.mp4') })).ok.width, 240);
  assert.equal((await app.call('video_meta', { path: fixture('audio_only.m4a') })).error.code, 'VIDEO.PROBE_FAILED');
  assert.match((await app.call('video_meta', { path: 42 })).error, /^invalid args `path` for command `video_meta`/);

  // The frame at 1.24 s, as ffmpeg's own exact seek decodes it, and not the frame after it.
  for (const video of ['h264_aac.mp4', 'vp9.webm']) {
    const want = rgb(['-ss', '1.24', '-i', fixture(video)]);
    const next = rgb(['-ss', '1.28', '-i', fixture(video)]);
    assert.notDeepEqual(want, next);

    const file = path.join(out, `${video}.png`);
    assert.deepEqual(await app.call('video_frame', { video_path: fixture(video), time_secs: 1.24, out_path: file }),
      { ok: { ok: true, out_path: file } });
    assert.ok(readFileSync(file).subarray(1, 4).equals(Buffer.from('PNG')));
    assert.ok(rgb(['-i', file]).equals(want), `${video}: file frame`);

    const b64 = await app.call('video_frame_b64', { video_path: fixture(video), time_secs: 1.24 });
    assert.match(b64.ok, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
    const png = Buffer.from(b64.ok.slice('data:image/png;base64,'.length), 'base64');
    assert.ok(rgb(['-f', 'png_pipe', '-i', '-'], png).equals(want), `${video}: Base64 frame`);
  }
  const framePath = await app.call('video_frame_path', { video_path: fixture('h264_aac.mp4'), time_secs: 0 });
  assert.match(framePath.ok, /\/still-maker-frames\/h264_aac-\d+\.png$/);
  assert.deepEqual(readdirSync(path.dirname(framePath.ok)), [path.basename(framePath.ok)]);
  assert.deepEqual(await app.call('video_frame_path', { video_path: fixture('h264_aac.mp4'), time_secs: 60 }), { error: {
    code: 'VIDEO.FRAME_FAILED',
    detail: 'ffmpeg 抓帧失败: Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)',
  } });
});

test('a transcode sends progress events and can be cancelled', async (t) => {
  const app = await startHeadless();
  const events = await listen(app.ready.events);
  t.after(async () => { events.close(); await app.close(); });
  const cache = path.join(app.home.root, 'cache');
  mkdirSync(cache);
  const args = { video_path: fixture('long_mpeg4.avi'), cache_dir: cache, resource: 'low' };

  assert.deepEqual(await app.call('probe_playback', { video_path: args.video_path }), { ok: { kind: 'transcode' } });
  const done = await app.call('prepare_video_playback', args);
  const { size, mtimeMs } = statSync(args.video_path);
  assert.deepEqual(done, { ok: path.join(cache, `long_mpeg4-${size}-${Math.floor(mtimeMs / 1000)}-v12.mp4`) });
  assert.deepEqual(readdirSync(cache), [path.basename(done.ok)]);
  assert.deepEqual(await app.call('probe_playback', { video_path: done.ok }), { ok: { kind: 'direct' } });
  const progress = events.events.filter((e) => e.name === 'transcode-progress').map((e) => e.data);
  assert.ok(progress.length >= 1, 'at least one progress event');
  for (const [i, p] of progress.entries()) {
    assert.deepEqual(Object.keys(p).sort(), ['kind', 'percent', 'remainingSecs']);
    assert.equal(p.kind, 'transcode');
    assert.ok(p.percent >= 0 && p.percent <= 100 && p.remainingSecs >= 0, JSON.stringify(p));
    if (i > 0) assert.ok(p.percent >= progress[i - 1].percent);
  }
  assert.deepEqual(await app.call('find_transcode_cache', { cache_dir: cache, video_path: args.video_path }), { ok: done.ok });
  assert.deepEqual(await app.call('remove_transcode_caches', { cache_dir: cache, video_path: args.video_path }), { ok: 1 });

  // Cancel half-way: the command answers VIDEO.CANCELLED and leaves nothing in the cache.
  const pending = app.call('prepare_video_playback', args);
  await events.next('transcode-progress');
  assert.deepEqual(await app.call('cancel_transcode'), { ok: null });
  assert.deepEqual(await pending, { error: { code: 'VIDEO.CANCELLED', detail: '用户中止转码' } });
  assert.deepEqual(readdirSync(cache), []);
});
