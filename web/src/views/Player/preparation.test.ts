import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { activeProjectView } from '../../index/currentCase';
import { project, video } from '../../testing/caseFixtures';
import { deferred, installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { waitUntil } from '../../testing/waitUntil';
import { closeTab, openTabCase } from '../../testing/tabFixtures';
import { PlaybackState } from './playbackState';
import { preparePlayback, transcodeAllClips, type Preparer } from './preparation';

let fake: FakeBridge;
let played: [string, string][];
let notices: string[];
let preparing: boolean[];
let progress: ({ done: number; total: number } | null)[];

function preparer(state = new PlaybackState(), ffmpeg: string | null = '/usr/bin/ffmpeg'): Preparer {
  return {
    state, ffmpeg: () => ffmpeg, level: () => 'medium', folder: () => '/cases/A/p1/转码', element: () => ({ time: 3, playing: true }),
    play: (path, source) => played.push([path, source]), notice: (n) => notices.push(n), preparing: (on) => preparing.push(on),
    clips: (p) => progress.push(p), stored: () => {},
  };
}
const facts = (path: string) => activeProjectView().videos.flatMap((v) => [v.filesMeta[path]]).find(Boolean);

beforeEach(() => {
  openTabCase([project('p1', { videos: [video('v1', ['/in/a.mkv']), video('v2', ['/in/b.mp4']), video('v3', ['/in/s0.mp4', '/in/s1.mp4', '/in/s2.mp4'])] })]);
  fake = installFakeBridge().on('project_patch', null).on('video_file_set', null);
  played = [];
  notices = [];
  preparing = [];
  progress = [];
});
afterEach(closeTab);

describe('preparing a file', () => {
  it('a copy plays as the file, is kept in its facts with how it was made, and the element comes back to where it was', async () => {
    fake.on('prepare_video_playback', '/cases/A/p1/转码/a-v12.mp4');
    const state = new PlaybackState();
    state.start('/in/a.mkv', undefined, 0);
    await preparePlayback(preparer(state), '/in/a.mkv', true, 'remux');
    expect(fake.callsOf('prepare_video_playback')).toEqual([
      { video_path: '/in/a.mkv', ffmpeg_path: '/usr/bin/ffmpeg', cache_dir: '/cases/A/p1/转码', resource: 'medium', webview_hevc: false },
    ]);
    expect(played).toEqual([['/in/a.mkv', '/cases/A/p1/转码/a-v12.mp4']]);
    expect(facts('/in/a.mkv')).toMatchObject({ transcodedPath: 'p1/转码/a-v12.mp4', actualProcessing: 'remux' });
    expect(preparing).toEqual([true, false]);
    state.sourceSet('/in/a.mkv');
    expect(state.metadataLoaded(10)).toEqual({ seek: 3, play: true });
  });

  it('switching files while it runs: the answer is kept in the facts, but the newly chosen file plays', async () => {
    const answer = deferred();
    fake.on('prepare_video_playback', () => answer.promise);
    const state = new PlaybackState();
    state.start('/in/a.mkv', undefined, 0);
    const running = preparePlayback(preparer(state), '/in/a.mkv', true, 'remux');
    await waitUntil(() => fake.callsOf('prepare_video_playback').length > 0, 'prepare_video_playback');
    state.switchTo('/in/b.mp4', undefined, 0);
    answer.resolve('/cases/A/p1/转码/a-v12.mp4');
    await running;
    expect(played).toEqual([]);
    expect(facts('/in/a.mkv')).toMatchObject({ transcodedPath: 'p1/转码/a-v12.mp4' });
    // The preparing flag belongs to the new file now.
    expect(preparing).toEqual([true]);
  });

  it.each([
    ['a cancelled one shows nothing', { code: 'VIDEO.CANCELLED', detail: '' }, []],
    ['any other failure shows its text', { code: 'VIDEO.FFMPEG_FAILED', detail: 'broken pipe' }, ['broken pipe']],
  ])('%s and leaves the file as it was', async (_name, error, shown) => {
    fake.on('prepare_video_playback', () => Promise.reject(error));
    await preparePlayback(preparer(), '/in/a.mkv', false, 'transcode');
    expect(notices.map((n) => (n.includes('broken pipe') ? 'broken pipe' : n))).toEqual(shown);
    expect(facts('/in/a.mkv')?.transcodedPath).toBeUndefined();
    expect(played).toEqual([]);
  });

  it('a file that plays as it is says so unless quiet, and plays its own source', async () => {
    fake.on('prepare_video_playback', '/in/b.mp4');
    await preparePlayback(preparer(), '/in/b.mp4', false, null);
    await preparePlayback(preparer(), '/in/b.mp4', true, null);
    expect(notices).toEqual(['This video plays as-is; no transcoding needed (only for a black screen or a decoding failure)']);
    expect(played).toEqual([['/in/b.mp4', '/in/b.mp4'], ['/in/b.mp4', '/in/b.mp4']]);
  });

  it('without ffmpeg nothing is asked', async () => {
    await preparePlayback(preparer(new PlaybackState(), null), '/in/a.mkv', false, null);
    await transcodeAllClips(preparer(new PlaybackState(), null), ['/in/s0.mp4'], () => false);
    expect(notices).toEqual(['ffmpeg is unavailable, cannot transcode', 'ffmpeg is unavailable, cannot transcode']);
    expect(fake.callsOf('prepare_video_playback')).toEqual([]);
  });
});

describe('transcoding the clips of a sequence', () => {
  it('goes through the clips without a copy one after the other, records the copies and plays the current clip\'s', async () => {
    fake.on('prepare_video_playback', (a) => (a.video_path === '/in/s2.mp4' ? '/in/s2.mp4' : `/copies/${String(a.video_path).slice(4)}`));
    const state = new PlaybackState();
    state.start('/in/s1.mp4', undefined, 0);
    await transcodeAllClips(preparer(state), ['/in/s0.mp4', '/in/s1.mp4', '/in/s2.mp4'], (c) => c === '/in/s0.mp4');
    expect(fake.callsOf('prepare_video_playback').map((c) => c.video_path)).toEqual(['/in/s1.mp4', '/in/s2.mp4']);
    expect(progress).toEqual([{ done: 0, total: 2 }, { done: 1, total: 2 }, { done: 2, total: 2 }, null]);
    expect(played).toEqual([['/in/s1.mp4', '/copies/s1.mp4']]);
    expect(facts('/in/s1.mp4')).toMatchObject({ transcodedPath: '/copies/s1.mp4' });
    expect(facts('/in/s2.mp4')?.transcodedPath).toBeUndefined();
    expect(notices).toEqual(['All clips in this sequence have been transcoded.']);
  });

  it('with every clip copied already it only says so', async () => {
    await transcodeAllClips(preparer(), ['/in/s0.mp4'], () => true);
    expect(notices).toEqual(['All clips in this sequence have been transcoded.']);
    expect(preparing).toEqual([]);
  });
});
