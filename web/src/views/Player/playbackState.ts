// What the player knows about playback apart from its screen: the current file, which file's own
// source the video element holds and whether that source's metadata has arrived, the preparation
// request that is current, where to go once the metadata arrives, and the durations seen per file.

/** Where the element goes once the metadata of its source has arrived, and whether it plays on. */
export interface LoadedStart {
  seek: number | null;
  play: boolean;
}

export class PlaybackState {
  /** The file being played (one file of a video). */
  file = '';
  /** The last duration seen for each file, for clip sequences. */
  readonly seen: Record<string, number> = {};
  /** The element plays on once the next source has loaded (the next clip, the next video). */
  playOnLoad = false;
  private sourceFile = '';
  private loaded = false;
  private request = 0;
  private pending: number | null = null;
  private resume: { time: number; playing: boolean } | null = null;
  private positionReady = false;

  /** Makes `path` the current file; the element's source, whatever it shows, is no longer its. */
  makeCurrent(path: string): void {
    this.file = path;
    this.sourceFile = '';
    this.loaded = false;
  }

  /**
   * A switch to `path`: any running preparation is outdated, positions wait for the new metadata,
   * and the element goes to `at`, else to the saved position when it is above 0.
   */
  switchTo(path: string, at: number | undefined, saved: number): void {
    this.makeCurrent(path);
    this.request += 1;
    this.pending = at !== undefined ? at : saved > 0 ? saved : null;
    this.positionReady = false;
  }

  /** The first file of the tab: like a switch, without outdating anything. */
  start(path: string, at: number | undefined, saved: number): void {
    this.makeCurrent(path);
    this.pending = at !== undefined ? at : saved > 0 ? saved : null;
  }

  /**
   * A preparation starts for the current file; the element comes back to `time` (when above 0)
   * and plays on if it was playing. Answers the request's number.
   */
  beginPreparation(time: number, playing: boolean): number {
    this.request += 1;
    this.resume = time > 0 ? { time, playing } : null;
    return this.request;
  }

  /** The number of the current request, for work that must not outlive a switch. */
  currentRequest(): number {
    return this.request;
  }

  /** Whether `request` is still the current one: only then may its answer change what plays. */
  isCurrent(request: number): boolean {
    return request === this.request;
  }

  /** The element is given the source of `path` (its own or its playback copy). */
  sourceSet(path: string): void {
    this.sourceFile = path;
    this.loaded = false;
  }

  /** The element holds no source (an image set, or nothing to play). */
  sourceCleared(): void {
    this.sourceFile = '';
    this.loaded = false;
  }

  /**
   * The metadata of the element's source arrived with `duration` (0 when unknown): answers where
   * to go (the pending position, else the time before a preparation, both at most the duration)
   * and whether to play on. Positions are saved from now on.
   */
  metadataLoaded(duration: number): LoadedStart {
    this.loaded = this.sourceFile === this.file && this.file !== '';
    if (duration > 0) this.seen[this.file] = duration;
    const resume = this.resume;
    const pending = this.pending;
    this.resume = null;
    this.pending = null;
    const clamp = (t: number) => Math.min(t, duration || t);
    const seek = pending !== null ? clamp(pending) : resume ? clamp(resume.time) : null;
    const play = Boolean(resume?.playing) || this.playOnLoad;
    this.playOnLoad = false;
    this.positionReady = true;
    return { seek, play };
  }

  /**
   * Whether the element shows the current file's own picture: only then is a frame a shot of that
   * file (between a switch and the new metadata it may still show the previous file's picture).
   */
  showsCurrentFile(): boolean {
    return this.loaded && this.sourceFile === this.file;
  }

  /** Whether positions may be saved: not between a switch and the new file's metadata. */
  canSavePosition(): boolean {
    return this.positionReady && this.file !== '';
  }
}
