// What `video_meta` says about a file, asked once per file while the tab is open (each answer is
// an ffmpeg run): the playlist completes missing durations from it and the frame line takes the
// file's own frame rate from it.
import { appApi } from '../../index/appApi';
import { fileFrameRate } from './playerMath';

export type VideoFactsAnswer = Record<string, unknown>;

export class VideoFacts {
  private readonly answers = new Map<string, Promise<VideoFactsAnswer | null>>();

  constructor(private readonly ask: (path: string) => Promise<unknown> = (path) => appApi.videoMeta(path, null)) {}

  /** The answer for `path`, null when there is none; a failed or empty answer is asked again next time. */
  of(path: string): Promise<VideoFactsAnswer | null> {
    const known = this.answers.get(path);
    if (known) return known;
    const answer = this.ask(path).then(
      (m) => (m && typeof m === 'object' ? (m as VideoFactsAnswer) : null),
      () => null,
    );
    this.answers.set(path, answer);
    void answer.then((m) => {
      if (!m && this.answers.get(path) === answer) this.answers.delete(path);
    });
    return answer;
  }

  /** The frame rate the file gives, null when it gives none (or cannot be read). */
  async rateOf(path: string): Promise<number | null> {
    return fileFrameRate((await this.of(path))?.fps);
  }
}
