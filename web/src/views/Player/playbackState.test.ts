import { describe, expect, it } from 'vitest';
import { PlaybackState } from './playbackState';

describe('playback state', () => {
  it('goes to the pending position once the metadata arrives, clamped to the duration, and only then saves positions', () => {
    const pb = new PlaybackState();
    pb.switchTo('/v/a.mp4', undefined, 75);
    pb.sourceSet('/v/a.mp4');
    expect(pb.canSavePosition()).toBe(false);
    expect(pb.showsCurrentFile()).toBe(false);
    expect(pb.metadataLoaded(60)).toEqual({ seek: 60, play: false });
    expect(pb.canSavePosition()).toBe(true);
    expect(pb.showsCurrentFile()).toBe(true);
    expect(pb.seen['/v/a.mp4']).toBe(60);
    // Read once: a later metadata event (a playback copy) starts at its own beginning.
    expect(pb.metadataLoaded(60).seek).toBeNull();
  });

  it.each([
    ['a given time wins over the saved position', 2.5 as number | undefined, 40, 2.5],
    ['a given 0 is a time', 0 as number | undefined, 40, 0],
    ['the saved position when no time is given', undefined, 40, 40],
    ['no position when the saved one is 0', undefined, 0, null],
  ])('%s', (_name, at, saved, seek) => {
    const pb = new PlaybackState();
    pb.switchTo('/v/a.mp4', at, saved);
    pb.sourceSet('/v/a.mp4');
    expect(pb.metadataLoaded(100).seek).toBe(seek);
  });

  it('a switch outdates the running preparation; its answer must not change what plays', () => {
    const pb = new PlaybackState();
    pb.start('/v/a.mkv', undefined, 0);
    const request = pb.beginPreparation(0, false);
    expect(pb.isCurrent(request)).toBe(true);
    pb.switchTo('/v/b.mp4', undefined, 0);
    expect(pb.isCurrent(request)).toBe(false);
  });

  it('a preparation comes back to where the element was and plays on if it played', () => {
    const pb = new PlaybackState();
    pb.start('/v/a.mkv', undefined, 0);
    pb.beginPreparation(12, true);
    pb.sourceSet('/v/a.mkv');
    expect(pb.metadataLoaded(10)).toEqual({ seek: 10, play: true });
  });

  it('the previous file\'s picture is never the current file\'s: metadata of a source of another file does not count', () => {
    const pb = new PlaybackState();
    pb.start('/v/a.mp4', undefined, 0);
    pb.sourceSet('/v/a.mp4');
    pb.switchTo('/v/b.mp4', undefined, 0);
    // The element still holds a's source when its late metadata event arrives.
    pb.metadataLoaded(4);
    expect(pb.showsCurrentFile()).toBe(false);
    pb.sourceSet('/v/b.mp4');
    pb.metadataLoaded(4);
    expect(pb.showsCurrentFile()).toBe(true);
    pb.sourceCleared();
    expect(pb.showsCurrentFile()).toBe(false);
  });

  it('plays on after the next clip has loaded, once', () => {
    const pb = new PlaybackState();
    pb.playOnLoad = true;
    pb.switchTo('/v/seq_001.mp4', 0, 0);
    pb.sourceSet('/v/seq_001.mp4');
    expect(pb.metadataLoaded(2)).toEqual({ seek: 0, play: true });
    expect(pb.metadataLoaded(2).play).toBe(false);
  });

  it('unknown durations are not remembered', () => {
    const pb = new PlaybackState();
    pb.start('/v/a.mp4', undefined, 0);
    pb.sourceSet('/v/a.mp4');
    pb.metadataLoaded(0);
    expect(pb.seen).toEqual({});
  });
});
