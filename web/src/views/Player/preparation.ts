// Preparing files for playback apart from the screen: a remux or transcode of the current file
// (its answer plays only while its request is still the current one, and is kept in the file's
// facts in any case), and the transcoding of every clip of a sequence one after the other.
import { t } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText, asAppError } from '../../index/appError';
import { toCaseRelPath } from '../../index/casePaths';
import { updateFilesMeta } from '../../index/videoOps';
import type { PlaybackState } from './playbackState';
import { canPlayHevc } from '../../shots/shotHelpers';

export type Level = 'low' | 'medium' | 'high';
export type Processing = 'remux' | 'transcode' | null;

/** What a preparation reads from and tells the tab. */
export interface Preparer {
  state: PlaybackState;
  ffmpeg(): string | null;
  level(): Level;
  /** The evidence item's folder for playback copies, or null. */
  folder(): string | null;
  /** Where the element is and whether it plays, to come back to once prepared. */
  element(): { time: number; playing: boolean };
  /** Plays `source` as the picture of `path`. */
  play(path: string, source: string): void;
  notice(text: string): void;
  preparing(on: boolean): void;
  clips(progress: { done: number; total: number } | null): void;
  /** The file facts changed: read the evidence item again. */
  stored(): void;
}

/** A failure's text; a cancelled preparation shows nothing. */
function failed(p: Preparer, e: unknown): void {
  if (asAppError(e).code !== 'VIDEO.CANCELLED') p.notice(appErrorText(e));
}

/**
 * Prepares `path` (remux or transcode, as the backend decides) and plays the answer if the
 * request is still the current one; a playback copy is kept in the file's facts in any case.
 * `quiet` leaves out the notice that the file plays as it is; `noHevc` asks for a copy the web
 * view surely plays.
 */
export async function preparePlayback(p: Preparer, path: string, quiet: boolean, processing: Processing, noHevc = false): Promise<void> {
  const ff = p.ffmpeg();
  if (!ff) {
    p.notice(t('player.notice.ffmpeg.missing'));
    return;
  }
  const at = p.element();
  const request = p.state.beginPreparation(at.time, at.playing);
  p.preparing(true);
  try {
    const answer = String(await appApi.prepareVideoPlayback(path, ff, p.folder(), p.level(), noHevc ? false : canPlayHevc()));
    if (answer === path) {
      if (!quiet) p.notice(t('player.notice.direct.playable'));
      if (p.state.isCurrent(request)) p.play(path, path);
    } else {
      const meta: Record<string, unknown> = { transcodedPath: toCaseRelPath(answer), transcodedMs: Date.now() };
      if (processing) meta.actualProcessing = processing;
      await updateFilesMeta({ [path]: meta });
      p.stored();
      if (p.state.isCurrent(request)) p.play(path, answer);
    }
  } catch (e) {
    failed(p, e);
  } finally {
    if (p.state.isCurrent(request)) p.preparing(false);
  }
}

/**
 * Transcodes the clips of a sequence that have no playback copy yet, one after the other, keeping
 * each copy in its file's facts and playing the copy of the current file.
 */
export async function transcodeAllClips(p: Preparer, clips: string[], hasCopy: (clip: string) => boolean): Promise<void> {
  const ff = p.ffmpeg();
  if (!ff) {
    p.notice(t('player.notice.ffmpeg.missing'));
    return;
  }
  const todo = clips.filter((c) => !hasCopy(c));
  if (todo.length === 0) {
    p.notice(t('player.notice.seq.transcoded'));
    return;
  }
  const request = p.state.currentRequest();
  p.preparing(true);
  p.clips({ done: 0, total: todo.length });
  try {
    for (const [k, clip] of todo.entries()) {
      const answer = String(await appApi.prepareVideoPlayback(clip, ff, p.folder(), p.level(), canPlayHevc()));
      if (answer !== clip) await updateFilesMeta({ [clip]: { transcodedPath: toCaseRelPath(answer), transcodedMs: Date.now() } });
      p.clips({ done: k + 1, total: todo.length });
      if (clip === p.state.file && answer !== clip && p.state.isCurrent(request)) p.play(clip, answer);
    }
    p.stored();
    p.notice(t('player.notice.seq.transcoded'));
  } catch (e) {
    failed(p, e);
  } finally {
    p.clips(null);
    if (p.state.isCurrent(request)) p.preparing(false);
  }
}
