import { beforeEach, describe, expect, it } from 'vitest';
import type { VideoView } from '../../index/types';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import type { Shot, StripEntry } from '../../shots/shots';
import { ShotUpkeep, THUMB_RETRIES } from './videoShots';

const video = (files: Record<string, number>, kind: VideoView['kind'] = 'video'): VideoView => ({
  id: 'v1', kind, path: Object.keys(files)[0] ?? '', files: Object.keys(files), name: 'v1', filesMeta: {}, fileIds: files,
  position: 0, addedMs: 0, done: false,
});
const shot = (relPath: string) => ({ relPath }) as Shot;
const entry = (thumbUrl: string | null) => ({ thumbUrl }) as StripEntry;

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge().on('shot_repair_rel_paths', 2).on('shots_backfill_thumbs', 1);
});

describe('the upkeep of a video\'s shots', () => {
  it('repairs old absolute paths once per video, and only when a shot has one', async () => {
    const upkeep = new ShotUpkeep();
    expect(await upkeep.repair(video({ '/v/a.mp4': 1 }), [shot('p/shots/raw/a@1.00.png')])).toBe(false);
    expect(await upkeep.repair(video({ '/v/a.mp4': 1 }), [shot('D:\\case\\a@1.00.png')])).toBe(true);
    expect(await upkeep.repair(video({ '/v/a.mp4': 1 }), [shot('D:\\case\\a@1.00.png')])).toBe(false);
    expect(fake.callsOf('shot_repair_rel_paths')).toEqual([{ video_id: 'v1' }]);
  });

  it('backfills thumbnails once per video when a cell has none; a failure asks for nothing', async () => {
    const upkeep = new ShotUpkeep();
    expect(await upkeep.backfill(video({ '/v/a.mp4': 1 }), 'p1', [entry('blob:t')])).toBe(false);
    fake.on('shots_backfill_thumbs', () => Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'x' }));
    expect(await upkeep.backfill(video({ '/v/a.mp4': 1 }), 'p1', [entry(null)])).toBe(false);
    expect(await upkeep.backfill(video({ '/v/a.mp4': 1 }), 'p1', [entry(null)])).toBe(false);
    expect(fake.callsOf('shots_backfill_thumbs')).toEqual([{ project_id: 'p1' }]);
  });

  it(`a thumbnail that fails to load asks for a backfill at most ${THUMB_RETRIES} times in the tab's life`, async () => {
    const upkeep = new ShotUpkeep();
    const answers = [];
    for (let i = 0; i < 4; i++) answers.push(await upkeep.thumbFailed('p1'));
    expect(answers).toEqual([true, true, false, false]);
    expect(fake.callsOf('shots_backfill_thumbs')).toHaveLength(THUMB_RETRIES);
  });
});

describe('the shots of an image set', () => {
  it('makes one shot per image in order, named by the file and timed by its index, once per set', async () => {
    fake.on('shot_repair_rel_paths', 0).on('video_file_id_by_path', (a) => (a.path === '/img/c.png' ? null : 9)).on('shot_upsert', (a) => {
      if ((a.shot as Shot).name === 'd.png') return Promise.reject({ code: 'DB.SAVE_FAILED', detail: 'x' });
      return a.shot;
    });
    const set = { ...video({ '/img/a.png': 5, '': 0, '/img/b.png': 0, '/img/c.png': 0, '/img/d.png': 6, '/img/e.png': 7 }, 'images') };
    const upkeep = new ShotUpkeep();
    expect(await upkeep.imageSet(set, (p) => `rel${p}`)).toBe(true);
    expect(fake.callsOf('shot_upsert').map((c) => c.shot as Shot).map((s) => [s.name, s.fileId, s.relPath, s.timeSecs, s.logicalTime, s.videoId])).toEqual([
      ['a.png', 5, 'rel/img/a.png', 0, 0, 'v1'],
      ['b.png', 9, 'rel/img/b.png', 2, 2, 'v1'],
      ['d.png', 6, 'rel/img/d.png', 4, 4, 'v1'],
      ['e.png', 7, 'rel/img/e.png', 5, 5, 'v1'],
    ]);
    expect(await upkeep.imageSet(set, (p) => p)).toBe(false);
    expect(fake.callsOf('shot_upsert')).toHaveLength(4);
  });

  it('a repair of its paths asks for a reload and creates nothing', async () => {
    fake.on('shot_upsert', (a) => a.shot);
    expect(await new ShotUpkeep().imageSet(video({ '/img/a.png': 5 }, 'images'), (p) => p)).toBe(true);
    expect(fake.callsOf('shot_upsert')).toEqual([]);
  });
});
