// The player tab: plays the videos, clip sequences and image sets of the active evidence item,
// turns the frame on screen into a shot, and shows the shots of the current video. The tab fills
// the workspace: the playlist, the player column (the picture with its seek bar and toolbar, and
// the shot strip under or beside it) and the detail panel, each in a pane of its own.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText, asAppError } from '../../index/appError';
import { channelListen } from '../../index/bridge';
import { activeProjectView, resolveCasePath, toCaseRelPath } from '../../index/currentCase';
import { demoBlocked, isDemoBlockedError, useDemoMode } from '../../index/demoMode';
import { reportDiagnostic } from '../../index/diagnostics';
import { PROJECT_EVENT, onWindowEvent, raise } from '../../index/events';
import { mediaServerBaseCached } from '../../index/mediaClient';
import { rawShotDir, thumbDir, transcodeDir } from '../../index/projectDefaults';
import { readSettings } from '../../index/settings';
import { storageGet, storageSet } from '../../index/storage';
import {
  applyTags, currentTags, linksOf, loadLinks, loadTags, onTagsChanged, setCurrentEvidenceItem, stickyTags,
  tagForKey, toggleStickyTag,
} from '../../index/tagStore';
import type { ProjectView, VideoView } from '../../index/types';
import { removeVideo, setCurrentVideo, setVideoDone, setVideoPosition, updateFilesMeta } from '../../index/videoOps';
import { TagGlyph } from '../shared/TagGlyph';
import { AnnotatedShotImage } from './AnnotatedShotImage';
import {
  FileIds, missingFileIdDetails, pendingEntry, recordedEntry, takeFrame, upsertShot, withEntry, writeShotFiles,
} from './capture';
import { FrameEncoder } from './frameEncoder';
import { PlaybackState } from './playbackState';
import { PlayerDetail } from './PlayerDetail';
import { PlayerDialogs, type DialogState } from './PlayerDialogs';
import { isTypingTarget, keyAction } from './playerKeys';
import {
  clipSequence, detailWidth, formatClock, formatLong, isImageSetVideo, logicalPos, nextFps, parseStepAmount, seekTarget,
  stepSeconds, stepTarget, stripShare,
} from './playerMath';
import { PlayerToolbar, type CaptureMode, type StepUnit } from './PlayerToolbar';
import { Playlist } from './Playlist';
import { SeekBar } from './SeekBar';
import {
  SHOTS_EVENT, annotationItemsOf, baseName, canPlayHevc, deleteShot, loadFloatPos, openShotViewer as openViewerOn,
  remainText, saveFloatPos, shotFileName, shotHandover, stemName, tagKeyLabel,
} from './shotHelpers';
import { applyPresetTags, captureShot, fileUrl, imageSetShot, needsPathRepair, reportFirstFree, stripFromShots, type SeekMark, type Shot, type StripEntry } from './shots';
import { ShotStrip } from './ShotStrip';

export const CAPTURE_MODE_KEY = 'nubix.player.capturemode';
const DETAIL_W_KEY = 'nubix.player.detailw';
type Level = 'low' | 'medium' | 'high';

export const readCaptureMode = (): CaptureMode => (storageGet(CAPTURE_MODE_KEY) === 'continuous' ? 'continuous' : 'single');

interface Progress {
  kind: string;
  percent: number;
  remainingSecs: number;
}

const isWindows = () => /Windows/.test(globalThis.navigator?.userAgent ?? '');
const hevcCodec = (codec: string | undefined) => /hevc|h265|hvc1|hev1|265/i.test(codec ?? '');

function findVideo(item: ProjectView, path: string): VideoView | undefined {
  return item.videos.find((v) => v.path === path || v.files.includes(path));
}

const clipsOf = (v: VideoView | undefined) => (v ? (v.files.length > 0 ? v.files : [v.path]) : []);

const sleepFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Controls inside the picture (its overlays' buttons) are not the picture itself. */
const CONTROL = 'button, a, input, select, textarea, [role="slider"], [tabindex]:not([tabindex="-1"])';

export default function PlayerTab() {
  const { t } = useI18n();
  const demo = useDemoMode();
  const [item, setItem] = useState<ProjectView>(() => activeProjectView());
  const itemRef = useRef(item);
  itemRef.current = item;
  const [base, setBase] = useState('');
  const baseRef = useRef('');
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const areaRef = useRef<HTMLDivElement | null>(null);
  const [pb] = useState(() => new PlaybackState());
  const [encoder] = useState(() => new FrameEncoder());
  const [fileIds] = useState(() => new FileIds());

  const [file, setFile] = useState('');
  const [videoUrl, setVideoUrl] = useState('');
  // The current file's own video has loaded: what moves through it or captures from it works.
  const [videoReady, setVideoReady] = useState(false);
  const ffRef = useRef<string | null>(null);
  // Settled once the tab knows whether it has ffmpeg; playing waits for it.
  const ffKnown = useRef<{ promise: Promise<void>; resolve: () => void } | null>(null);
  if (!ffKnown.current) {
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    ffKnown.current = { promise, resolve };
  }
  const fpsRef = useRef(30);
  const [fps, setFps] = useState(30);
  const [stepText, setStepText] = useState('1');
  const [unit, setUnit] = useState<StepUnit>('秒');
  const [rate, setRate] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [level, setLevel] = useState<Level>('medium');
  const [defaultLevel, setDefaultLevel] = useState<Level>('medium');
  const [preparing, setPreparing] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [clipProgress, setClipProgress] = useState<{ done: number; total: number } | null>(null);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [dialog, setDialog] = useState<DialogState>({ kind: 'none' });
  /** A dialog's action: the dialog closes, then the action runs. */
  const closing =
    <A extends unknown[]>(action: (...args: A) => void) =>
    (...args: A) => {
      setDialog({ kind: 'none' });
      action(...args);
    };
  const [notice, setNotice] = useState('');
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [hint, setHint] = useState(true);
  const [flash, setFlash] = useState(false);

  const [captureMode, setCaptureMode] = useState<CaptureMode>(readCaptureMode);
  const [modeShown, setModeShown] = useState(false);
  const [entries, setEntries] = useState<StripEntry[]>([]);
  const entriesRef = useRef<StripEntry[]>([]);
  entriesRef.current = entries;
  const [marks, setMarks] = useState<SeekMark[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const selectedAtRef = useRef(0);
  const justRecordedRef = useRef<number | null>(null);
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const lastCaptureRef = useRef('');
  const repairedRef = useRef(new Set<string>());
  const backfilledRef = useRef(new Set<string>());
  const imageSetsTriedRef = useRef(new Set<string>());
  const thumbRetriesRef = useRef(0);
  const [presets, setPresets] = useState<number[]>([]);
  const [locked, setLocked] = useState<Record<string, number[]>>({});
  const [annotations, setAnnotations] = useState<Record<number, unknown[]>>({});
  const [stripOpen, setStripOpen] = useState(true);
  const [stripShareValue, setStripShareValue] = useState(1 / 3);
  const [lowLag, setLowLag] = useState(false);
  const [layoutRow, setLayoutRow] = useState(false);
  const [immersive, setImmersive] = useState(false);
  const [fullLayout, setFullLayout] = useState(false);
  const [floating, setFloating] = useState(false);
  const [floatPos, setFloatPos] = useState<{ x: number; y: number } | null>(null);
  const [detailW, setDetailW] = useState(() => detailWidth(storageGet(DETAIL_W_KEY)));
  const [tagBar, setTagBar] = useState(true);
  const [imageIndex, setImageIndex] = useState(0);
  const [, setTagTick] = useState(0);
  const [reloadTick, setReloadTick] = useState(0);

  const currentVideo = findVideo(item, file);
  const imageSet = currentVideo ? isImageSetVideo(currentVideo) : false;
  const clips = clipsOf(currentVideo);
  const seq = useMemo(
    () => clipSequence(clips, file, duration, pb.seen, (p) => currentVideo?.filesMeta[p]?.duration),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [clips.join('\n'), file, duration, currentVideo],
  );
  const clipIndex = Math.max(0, clips.indexOf(file));
  const logicalNow = seq.active ? seq.offsets[clipIndex]! + time : time;
  const totalNow = seq.active ? seq.total : duration;
  const lockedNow = currentVideo ? (locked[currentVideo.id] ?? []) : [];

  const show = useCallback((text: string) => {
    setNotice(text);
    clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => setNotice(''), 4000);
  }, []);

  const showError = useCallback(
    (e: unknown) => {
      if (!isDemoBlockedError(e)) show(appErrorText(e));
    },
    [show],
  );

  // ----------------------------------------------------------------------------------------
  // Playback

  const playSource = useCallback(
    (path: string, source: string) => {
      pb.sourceSet(path);
      setVideoReady(false);
      setZoom(1);
      setVideoUrl(fileUrl(baseRef.current, source));
    },
    [pb],
  );

  const preparePlayback = useCallback(
    async (path: string, quiet: boolean, processing: 'remux' | 'transcode' | null, noHevc = false) => {
      const ff = ffRef.current;
      if (!ff) {
        show(t('player.notice.ffmpeg.missing'));
        return;
      }
      const el = videoRef.current;
      const request = pb.beginPreparation(el?.currentTime ?? 0, el ? !el.paused : false);
      setPreparing(true);
      const it = itemRef.current;
      try {
        const answer = String(
          await appApi.prepareVideoPlayback(path, ff, transcodeDir(it) || null, level, noHevc ? false : canPlayHevc()),
        );
        if (answer === path) {
          if (!quiet) show(t('player.notice.direct.playable'));
          if (pb.isCurrent(request)) playSource(path, path);
        } else {
          const meta: Record<string, unknown> = { transcodedPath: toCaseRelPath(answer), transcodedMs: Date.now() };
          if (processing) meta.actualProcessing = processing;
          await updateFilesMeta({ [path]: meta });
          setItem(activeProjectView());
          if (pb.isCurrent(request)) playSource(path, answer);
        }
      } catch (e) {
        if (asAppError(e).code !== 'VIDEO.CANCELLED') show(appErrorText(e));
      } finally {
        if (pb.isCurrent(request)) setPreparing(false);
      }
    },
    [level, pb, playSource, show, t],
  );

  const playFile = useCallback(
    async (path: string) => {
      const v = findVideo(itemRef.current, path);
      if (v && isImageSetVideo(v)) {
        pb.sourceCleared();
        setVideoReady(false);
        setVideoUrl('');
        return;
      }
      await ffKnown.current?.promise;
      if (pb.file !== path) return;
      const ff = ffRef.current;
      if (!ff) {
        playSource(path, path);
        return;
      }
      let kind = 'direct';
      try {
        const answer = (await appApi.probePlayback(path, ff, canPlayHevc())) as { kind?: string } | null;
        kind = answer?.kind ?? 'direct';
      } catch {
        // A failed probe plays the file as it is.
      }
      if (pb.file !== path) return;
      if (kind === 'remux') void preparePlayback(path, true, 'remux');
      else if (kind === 'transcode') setDialog({ kind: 'transcode', file: path });
      else playSource(path, path);
    },
    [pb, playSource, preparePlayback],
  );

  const exists = async (path: string) => {
    try {
      return (await appApi.fileExists(path)) === true;
    } catch {
      return false;
    }
  };

  const savePosition = useCallback(() => {
    const el = videoRef.current;
    if (!el || !pb.canSavePosition() || !Number.isFinite(el.currentTime)) return;
    setVideoPosition(pb.file, el.currentTime);
  }, [pb]);

  /** The element lets go of its picture: a frame of one file never stands for another. */
  const dropPicture = useCallback(() => {
    setFile(pb.file);
    setVideoUrl('');
    setVideoReady(false);
    setImageIndex(0);
    const el = videoRef.current;
    if (el && el.getAttribute('src')) {
      el.removeAttribute('src');
      el.load();
    }
  }, [pb]);

  const switchVideo = useCallback(
    async (path: string, at?: number, force = false) => {
      if (path === pb.file && !force) return;
      savePosition();
      setCurrentVideo(path);
      setItem(activeProjectView());
      const v = findVideo(itemRef.current, path);
      pb.switchTo(path, at, v?.position ?? 0);
      dropPicture();
      setPreparing(false);
      setProgress(null);
      setTime(0);
      setDuration(0);
      if (!(await exists(path))) {
        setDialog({ kind: 'missing', file: path });
        return;
      }
      void playFile(path);
    },
    [dropPicture, pb, playFile, savePosition],
  );

  // Opening the tab.
  useEffect(() => {
    let alive = true;
    const it = activeProjectView();
    setCurrentEvidenceItem(it.id);
    // The first capture finds the frame encoder started.
    encoder.warm();
    void (async () => {
      try {
        baseRef.current = await mediaServerBaseCached();
        if (alive) setBase(baseRef.current);
      } catch (e) {
        show(appErrorText(e));
      }
      try {
        const d = String((await appApi.transcodeDefaultPreset()) || 'medium') as Level;
        const s = readSettings().transcodePreset;
        if (!alive) return;
        setDefaultLevel(d);
        setLevel(s === 'auto' ? d : (s as Level));
      } catch {
        // Without an answer the level stays "medium".
      }
      let ff: string | null = null;
      try {
        const r = await appApi.probeFfmpeg(null);
        ff = typeof r === 'string' && r ? r : null;
      } catch {
        // No ffmpeg: videos play as they are.
      }
      if (!alive) return;
      ffRef.current = ff;
      ffKnown.current?.resolve();
      // A video the user chose meanwhile stays.
      if (pb.file) return;
      const pending = shotHandover.pendingSeek;
      shotHandover.pendingSeek = null;
      let start = it.currentVideoPath || it.videos[0]?.path || '';
      let at: number | undefined;
      const target = pending ? it.videos.find((v) => v.id === pending.videoId) : undefined;
      if (target && pending) {
        start = target.path;
        at = pending.time;
      }
      if (!start) return;
      if (!(await exists(start))) {
        if (alive) setDialog({ kind: 'missing', file: start });
        return;
      }
      if (!alive || pb.file) return;
      if (!it.currentVideoPath || target) setCurrentVideo(start);
      pb.start(start, at, findVideo(it, start)?.position ?? 0);
      dropPicture();
      void playFile(start);
    })();
    const hintTimer = setTimeout(() => setHint(false), 5000);
    return () => {
      alive = false;
      clearTimeout(hintTimer);
      clearTimeout(noticeTimer.current);
      encoder.close();
    };
    // Once per opening of the tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => onWindowEvent(PROJECT_EVENT, () => setItem(activeProjectView())), []);

  useEffect(() => {
    let progressTimer: ReturnType<typeof setTimeout> | undefined;
    let unlisten: (() => void) | null = null;
    let alive = true;
    channelListen('transcode-progress', (payload) => {
      const p = payload as Partial<Progress> | null;
      if (!p || typeof p !== 'object') return;
      setProgress({ kind: String(p.kind ?? ''), percent: Number(p.percent) || 0, remainingSecs: Number(p.remainingSecs) || 0 });
      clearTimeout(progressTimer);
      progressTimer = setTimeout(() => setProgress(null), 1500);
    }).then(
      (u) => (alive ? (unlisten = u) : u()),
      () => {
        // Without progress events the overlay still shows that a preparation runs.
      },
    );
    return () => {
      alive = false;
      clearTimeout(progressTimer);
      unlisten?.();
    };
  }, []);

  // Leaving the tab keeps the position.
  useEffect(() => () => savePosition(), [savePosition]);

  useEffect(() => {
    const el = videoRef.current;
    if (el) el.playbackRate = rate;
  }, [rate, videoUrl]);

  // fps estimate from the frames the web view presents; the tab draws again only when the
  // shown figure changes, not for every frame.
  useEffect(() => {
    const el = videoRef.current as (HTMLVideoElement & { requestVideoFrameCallback?: (cb: (now: number, m: { mediaTime: number }) => void) => number; cancelVideoFrameCallback?: (h: number) => void }) | null;
    if (!el || !el.requestVideoFrameCallback || !videoUrl) return;
    let last = -1;
    let handle = 0;
    const tick = (_now: number, m: { mediaTime: number }) => {
      if (last >= 0) {
        fpsRef.current = nextFps(fpsRef.current, m.mediaTime - last);
        const shown = Math.round(fpsRef.current * 10) / 10;
        setFps((f) => (Math.round(f * 10) / 10 === shown ? f : fpsRef.current));
      }
      last = m.mediaTime;
      handle = el.requestVideoFrameCallback!(tick);
    };
    handle = el.requestVideoFrameCallback(tick);
    return () => el.cancelVideoFrameCallback?.(handle);
  }, [videoUrl]);

  const positionTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const decodeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelDecodeTimer = () => clearTimeout(decodeTimer.current);

  const onLoadedMetadata = () => {
    cancelDecodeTimer();
    const el = videoRef.current;
    if (!el) return;
    const d = Number.isFinite(el.duration) ? el.duration : 0;
    const startAt = pb.metadataLoaded(d);
    setVideoReady(pb.showsCurrentFile());
    setDuration(d);
    if (startAt.seek !== null) el.currentTime = startAt.seek;
    if (startAt.play) void el.play().catch(() => {});
  };

  const onTimeUpdate = () => {
    const el = videoRef.current;
    if (!el) return;
    setTime(el.currentTime);
    if (pb.canSavePosition()) {
      clearTimeout(positionTimer.current);
      positionTimer.current = setTimeout(savePosition, 800);
    }
    // A selection that the playhead has left is dropped, except in its first moments.
    if (selectedId !== null && !imageSet && Date.now() - selectedAtRef.current > 1200) dropSelectionIfAway();
  };

  const onMediaError = () => {
    const el = videoRef.current;
    const code = el?.error?.code;
    if (code !== 3 && code !== 4) return;
    const codec = currentVideo?.filesMeta[pb.file]?.codec;
    if (codec && !hevcCodec(codec)) return;
    const f = pb.file;
    cancelDecodeTimer();
    decodeTimer.current = setTimeout(() => {
      if (videoRef.current) setDialog({ kind: 'decode', file: f });
    }, 3000);
  };

  const laterVideo = (path: string): VideoView | undefined => {
    const vids = itemRef.current.videos;
    const k = vids.findIndex((v) => v.path === path);
    return k >= 0 ? vids[k + 1] : undefined;
  };

  const onEnded = () => {
    if (seq.active && clipIndex < clips.length - 1) {
      pb.playOnLoad = true;
      void switchVideo(clips[clipIndex + 1]!, 0);
      return;
    }
    openEndDialog();
  };

  const openEndDialog = () => {
    const f = pb.file;
    if (f) setDialog({ kind: 'end', file: f, next: Boolean(laterVideo(f)) });
  };

  const confirmEnd = (path: string) => {
    setVideoDone(path, true);
    setItem(activeProjectView());
    setDialog({ kind: 'none' });
    const next = laterVideo(path);
    if (next) {
      pb.playOnLoad = true;
      void switchVideo(next.path, 0, true);
    }
  };

  const seekTo = (t2: number) => {
    const el = videoRef.current;
    if (!el) return;
    el.currentTime = Math.min(Math.max(0, t2), Number.isFinite(el.duration) ? el.duration : t2);
    setTime(el.currentTime);
  };

  const seekLogical = (logical: number) => {
    if (seq.active) {
      const target = seekTarget(seq, logical);
      const path = clips[target.clip]!;
      if (path !== pb.file) void switchVideo(path, target.time);
      else seekTo(target.time);
    } else seekTo(logical);
  };

  const stepBy = (direction: number, frames?: number) => {
    setHint(false);
    if (imageSet) {
      stepImage(direction);
      return;
    }
    const el = videoRef.current;
    if (!el) return;
    const step = stepSeconds(direction, fpsRef.current, parseStepAmount(stepText), unit, frames);
    if (!seq.active) {
      seekTo(el.currentTime + step);
      return;
    }
    const target = stepTarget(seq, clipIndex, el.currentTime, step);
    if (target.clip === clipIndex) seekTo(target.time);
    else void switchVideo(clips[target.clip]!, target.time);
  };

  const toStart = () => {
    const el = videoRef.current;
    if (!el) return;
    if (seq.active && el.currentTime < 0.05 && clipIndex > 0) void switchVideo(clips[clipIndex - 1]!, 0);
    else seekTo(0);
  };

  const toEnd = () => {
    const el = videoRef.current;
    if (!el) return;
    seekTo(el.duration);
    if (!seq.active || clipIndex === clips.length - 1) openEndDialog();
  };

  const togglePlay = () => {
    const el = videoRef.current;
    if (!el || !videoUrl) return;
    if (el.paused) void el.play().catch(() => {});
    else el.pause();
  };

  const transcodeAllClips = async (path: string) => {
    const v = findVideo(itemRef.current, path);
    const ff = ffRef.current;
    if (!v) return;
    if (!ff) {
      show(t('player.notice.ffmpeg.missing'));
      return;
    }
    const todo = clipsOf(v).filter((c) => !v.filesMeta[c]?.transcodedPath);
    if (todo.length === 0) {
      show(t('player.notice.seq.transcoded'));
      return;
    }
    const request = pb.currentRequest();
    setPreparing(true);
    setClipProgress({ done: 0, total: todo.length });
    try {
      let done = 0;
      for (const clip of todo) {
        const answer = String(
          await appApi.prepareVideoPlayback(clip, ff, transcodeDir(itemRef.current) || null, level, canPlayHevc()),
        );
        if (answer !== clip) await updateFilesMeta({ [clip]: { transcodedPath: toCaseRelPath(answer), transcodedMs: Date.now() } });
        done += 1;
        setClipProgress({ done, total: todo.length });
        if (clip === pb.file && answer !== clip && pb.isCurrent(request)) playSource(clip, answer);
      }
      setItem(activeProjectView());
      show(t('player.notice.seq.transcoded'));
    } catch (e) {
      if (asAppError(e).code !== 'VIDEO.CANCELLED') show(appErrorText(e));
    } finally {
      setClipProgress(null);
      if (pb.isCurrent(request)) setPreparing(false);
    }
  };

  // ----------------------------------------------------------------------------------------
  // Shots of the current video

  const loadVideoShots = useCallback(async () => {
    const f = pb.file;
    if (!f) {
      setEntries([]);
      setMarks([]);
      return;
    }
    const it = itemRef.current;
    const v = findVideo(it, f);
    let shots: Shot[];
    try {
      shots = ((await appApi.shotsListVideo(v?.id ?? '')) ?? []) as Shot[];
    } catch {
      setEntries([]);
      setMarks([]);
      return;
    }
    if (pb.file !== f) return;
    const built = stripFromShots(shots, it.videos, baseRef.current, resolveCasePath);
    setEntries((prev) => {
      const temps = prev.filter((e) => e.id < 0 && !built.entries.some((b) => b.name === e.name));
      return [...built.entries, ...temps].sort((a, b) => a.time - b.time);
    });
    setMarks(built.marks);
    if (v && shots.some((s) => needsPathRepair(s.relPath)) && !repairedRef.current.has(v.id)) {
      repairedRef.current.add(v.id);
      try {
        if (Number(await appApi.shotRepairRelPaths(v.id)) > 0) setReloadTick((n) => n + 1);
      } catch {
        // The strip shows what it has; the repair is tried once per video.
      }
    }
    if (v && built.entries.some((e) => !e.thumbUrl) && !backfilledRef.current.has(v.id)) {
      backfilledRef.current.add(v.id);
      try {
        if (Number(await appApi.shotsBackfillThumbs(it.id)) > 0) setReloadTick((n) => n + 1);
      } catch {
        // Cells without thumbnails show their image instead.
      }
    }
  }, [pb]);

  useEffect(() => {
    void loadVideoShots();
  }, [file, reloadTick, base, loadVideoShots]);

  useEffect(() => onWindowEvent(SHOTS_EVENT, () => setReloadTick((n) => n + 1)), []);

  const onThumbError = async () => {
    if (thumbRetriesRef.current >= 2) return;
    thumbRetriesRef.current += 1;
    try {
      if (Number(await appApi.shotsBackfillThumbs(itemRef.current.id)) > 0) setReloadTick((n) => n + 1);
    } catch {
      // The cell keeps its placeholder.
    }
  };

  // Image sets: their images are their shots; the strip's first load creates missing ones.
  useEffect(() => {
    const v = currentVideo;
    if (!v || !imageSet || entries.length > 0 || imageSetsTriedRef.current.has(v.id)) return;
    imageSetsTriedRef.current.add(v.id);
    void (async () => {
      try {
        if (Number(await appApi.shotRepairRelPaths(v.id)) > 0) {
          setReloadTick((n) => n + 1);
          return;
        }
      } catch {
        // Counts as nothing repaired.
      }
      let created = 0;
      const files = clipsOf(v);
      for (let i = 0; i < files.length; i++) {
        const f = files[i]!;
        if (!f) continue;
        let fileId: number | null = v.fileIds[f] ?? null;
        if (!fileId) {
          try {
            fileId = await appApi.videoFileIdByPath(f);
          } catch {
            continue;
          }
        }
        if (!fileId) continue;
        try {
          await appApi.shotUpsert(
            imageSetShot({ fileId, relPath: toCaseRelPath(f), name: baseName(f), index: i, videoId: v.id, now: Date.now() }),
          );
          created += 1;
        } catch (e) {
          console.warn('[imgset] 补建截图失败', f, e);
        }
      }
      if (created > 0) setReloadTick((n) => n + 1);
    })();
  }, [currentVideo, imageSet, entries.length]);

  // Tags, categories and annotations.
  useEffect(() => {
    const caseKey = item.id;
    loadTags(caseKey).catch(() => {});
    loadLinks([item.id]).catch(() => {});
    return onTagsChanged(() => setTagTick((n) => n + 1));
  }, [item.id]);

  useEffect(() => {
    let alive = true;
    appApi
      .videoCategories(item.id)
      .then((pairs) => {
        if (!alive) return;
        const map: Record<string, number[]> = {};
        for (const [vid, tag] of pairs ?? []) (map[vid] ??= []).push(tag);
        setLocked(map);
        const lockedIds = currentVideo ? (map[currentVideo.id] ?? []) : [];
        setPresets([...new Set([...lockedIds, ...stickyTags(item.id)])]);
      })
      .catch(() => {
        if (alive) setPresets(stickyTags(item.id));
      });
    return () => {
      alive = false;
    };
  }, [item.id, currentVideo?.id]);

  useEffect(() => {
    const load = () =>
      appApi
        .shotAnnotationsAll(item.id)
        .then((rows) => {
          const map: Record<number, unknown[]> = {};
          for (const r of (rows as { shotId: number; items: unknown }[]) ?? []) map[r.shotId] = annotationItemsOf(r.items);
          setAnnotations(map);
        })
        .catch(() => {
          // Shots show without their annotations.
        });
    void load();
    window.addEventListener('focus', load);
    return () => window.removeEventListener('focus', load);
  }, [item.id]);

  // ----------------------------------------------------------------------------------------
  // Selection

  const posOf = (e: { time: number; videoName: string }) => logicalPos(seq, file, e, stemName);
  const selected = entries.find((e) => e.id === selectedId) ?? null;

  function dropSelectionIfAway() {
    const el = videoRef.current;
    const s = entriesRef.current.find((e) => e.id === selectedId);
    if (!el || !s) return;
    const stemOk = s.name.startsWith(`${stemName(pb.file)}@`);
    if (!stemOk || Math.abs(el.currentTime - s.time) > 0.5) setSelectedId(null);
  }

  useEffect(() => {
    if (selectedId === null) return;
    if (!entries.some((e) => e.id === selectedId) && justRecordedRef.current !== selectedId) setSelectedId(null);
  }, [entries, selectedId]);

  const select = (id: number | null) => {
    selectedAtRef.current = Date.now();
    setSelectedId(id);
  };

  const seekToEntry = (e: StripEntry) => {
    const p = posOf(e);
    if (Number.isFinite(p)) seekLogical(p);
  };

  const onCellClick = (index: number) => {
    const e = entries[index];
    if (!e) return;
    setFocusIndex(index);
    if (imageSet) {
      setImageIndex(index);
      select(e.id);
      return;
    }
    select(e.id);
    seekToEntry(e);
  };

  const stepImage = (direction: number) => {
    const n = Math.max(entries.length, clips.length);
    if (n === 0) return;
    const next = Math.min(n - 1, Math.max(0, imageIndex + direction));
    setImageIndex(next);
    const e = entries[next];
    if (e) {
      select(e.id);
      setFocusIndex(next);
    }
  };

  // ----------------------------------------------------------------------------------------
  // Capture

  const captureShotNow = async () => {
    if (demoBlocked() || imageSet) return;
    const el = videoRef.current;
    const f = pb.file;
    if (!el || !videoUrl || !pb.showsCurrentFile()) {
      show(t('player.notice.open.first'));
      return;
    }
    const start = performance.now();
    const marksAt: Record<string, number> = {};
    const mark = (k: string) => (marksAt[k] = Math.round(performance.now() - start));
    const tAt = el.currentTime;
    if (captureMode === 'single' && !el.paused) {
      el.pause();
      await sleepFrame();
      await sleepFrame();
      mark('paused');
    }
    let frame;
    try {
      frame = await takeFrame(el, encoder, { file: f, time: tAt, ffmpeg: ffRef.current }, mark);
    } catch (e) {
      show(e instanceof Error ? e.message : String(e));
      return;
    }
    const name = shotFileName(f, tAt);
    if (name === lastCaptureRef.current) {
      show(t('player.notice.shot.duplicate'));
      return;
    }
    const it = itemRef.current;
    const raw = rawShotDir(it) ? resolveCasePath(rawShotDir(it)) : '';
    if (!raw) {
      show(t('player.notice.no.work.dir'));
      return;
    }
    const thumbsFolder = thumbDir(it) ? resolveCasePath(thumbDir(it)) : '';
    let files;
    try {
      files = await writeShotFiles(raw, thumbsFolder, name, frame.png, frame.thumb);
    } catch (e) {
      show(t('player.notice.shot.save.failed', { detail: appErrorText(e) }));
      return;
    }
    mark('saved');
    const imageUrl = URL.createObjectURL(frame.png);
    const thumbRel = files.thumbPath ? toCaseRelPath(files.thumbPath) : null;
    const thumbUrl = thumbRel && frame.thumb ? URL.createObjectURL(frame.thumb) : null;
    const temp = pendingEntry({ name, time: tAt, file: f, path: files.path, base: baseRef.current, thumbRelPath: thumbRel, thumbUrl, now: Date.now() });
    setEntries((prev) => withEntry(prev, temp));
    setTimeout(() => setEntries((prev) => prev.filter((e) => e.id !== temp.id)), 20_000);
    reportDiagnostic('SHOT_TIMING', JSON.stringify({ ...marksAt, w: el.videoWidth, h: el.videoHeight, ready: el.readyState, pngKB: Math.round(frame.png.size / 1024), src: frame.src })).catch(() => {});
    await recordShot(f, name, imageUrl, files.path, tAt, thumbRel, thumbUrl);
  };

  const recordShot = async (f: string, name: string, imageUrl: string, path: string, tAt: number, thumbRel: string | null, thumbUrl: string | null) => {
    const it = itemRef.current;
    const v = findVideo(it, f);
    const start = Date.now();
    const steps: Record<string, number> = {};
    const step = (k: string) => (steps[k] = Date.now() - start);
    reportFirstFree('SHOT_MAINBLOCK', 'after');
    const fileId = await fileIds.of(v, f);
    step('fileid');
    if (!fileId) {
      const d = missingFileIdDetails(v, f);
      show(t('player.notice.shot.no.file', { ...d, keys: d.keys ?? t('player.notice.no.file.ids') }));
      console.warn('shot_upsert 跳过：找不到物理文件 id', { path: f, video: v?.id });
      return;
    }
    const record = captureShot({ fileId, relPath: toCaseRelPath(path), thumbRelPath: thumbRel, name, timeSecs: tAt, now: Date.now() });
    reportFirstFree('UPSERT_BLOCK', 'delay');
    let upserted;
    try {
      upserted = await upsertShot(record);
    } catch (e) {
      console.warn('shot_upsert 失败', e);
      show(t('player.notice.shot.record.failed', { detail: appErrorText(e) }));
      return;
    }
    const { saved, figures } = upserted;
    step('db');
    if (captureMode === 'single') videoRef.current?.pause();
    const preset = [...new Set([...stickyTags(it.id), ...(v ? (locked[v.id] ?? []) : [])])];
    // Not awaited: the capture goes on while the tags are applied.
    const tagsDone = applyPresetTags(saved.id, preset).then((r) => {
      if (r.err) show(t('player.notice.shot.tags.failed', { detail: r.err }));
      return r;
    });
    step('tags');
    reportDiagnostic('SHOT_PRESET', JSON.stringify({ vid: v?.id ?? '', cur: v?.id ?? '', proj: it.id, preset: v ? (locked[v.id] ?? []) : [], shot: saved.id, err: '' })).catch(() => {});
    shotHandover.toAssemble.push({ name, imageUrl });
    setFlash(true);
    setTimeout(() => setFlash(false), 220);
    lastCaptureRef.current = name;
    justRecordedRef.current = saved.id;
    select(saved.id);
    if (!fullLayout && !immersive) setStripOpen(true);
    if (captureMode === 'single' && !fullLayout && !immersive) setTagBar(true);
    else show(t('player.notice.shot.continuous', { n: entriesRef.current.filter((e) => e.id > 0).length + 1 }));
    step('detail');
    const entry = recordedEntry(saved, { name, file: f, path, imageUrl, thumbUrl, base: baseRef.current, resolve: resolveCasePath, now: Date.now() });
    setEntries((prev) => {
      const next = withEntry(prev, entry);
      setFocusIndex(next.findIndex((e) => e.id === saved.id));
      return next;
    });
    setMarks((prev) => [...prev.filter((m) => m.name !== name), { id: saved.id, time: entry.time, videoName: entry.videoName, name }].sort((a, b) => a.time - b.time));
    step('end');
    const assemble = shotHandover.toAssemble.length;
    // The commit's report waits for the tags' figures; the capture itself is done.
    void tagsDone.then((tags) =>
      reportDiagnostic('SHOT_COMMIT', JSON.stringify({ ...steps, ...figures, tagsIpc: tags.ms, tagsGap: tags.gap, assemble })),
    ).catch(() => {});
  };

  // ----------------------------------------------------------------------------------------
  // Marks, tags, deletion

  const setFeatured = (id: number, featured: boolean) => {
    if (demoBlocked()) return;
    const before = entriesRef.current.find((e) => e.id === id)?.featured ?? 0;
    setEntries((prev) => prev.map((e) => (e.id === id ? { ...e, featured: featured ? 1 : 0 } : e)));
    appApi.shotSetFeatured(id, featured).catch((e) => {
      setEntries((prev) => prev.map((x) => (x.id === id ? { ...x, featured: before } : x)));
      showError(e);
    });
  };

  const setFocus = (id: number, purpose: string, note: string) => {
    if (demoBlocked()) return;
    const before = entriesRef.current.find((e) => e.id === id);
    setEntries((prev) => prev.map((e) => (e.id === id ? { ...e, focusPurpose: purpose, focusNote: note } : e)));
    appApi.shotSetFocus(id, purpose, note).catch((e) => {
      if (before) {
        setEntries((prev) => prev.map((x) => (x.id === id ? { ...x, focusPurpose: before.focusPurpose, focusNote: before.focusNote } : x)));
      }
      showError(e);
    });
  };

  const toggleTagOnShot = (tagId: number, shotId: number) => {
    const has = linksOf(shotId).tagIds.includes(tagId);
    applyTags([shotId], has ? [] : [tagId], has ? [tagId] : []).catch(showError);
  };

  const togglePreset = (tagId: number) => {
    if (demoBlocked()) return;
    if (lockedNow.includes(tagId)) {
      show(t('player.tagbar.locked'));
      return;
    }
    const next = toggleStickyTag(item.id, tagId);
    setPresets([...new Set([...lockedNow, ...next])]);
  };

  const pickTagKey = (n: number) => {
    const tag = tagForKey(n);
    if (!tag) return;
    if (lockedNow.includes(tag.id)) {
      show(t('player.tagbar.locked'));
      return;
    }
    if (selectedId !== null && selectedId > 0) toggleTagOnShot(tag.id, selectedId);
    else togglePreset(tag.id);
  };

  const removeEntry = async (e: StripEntry) => {
    if (demoBlocked()) return;
    try {
      await deleteShot(e.path, toCaseRelPath(e.path));
    } catch (err) {
      showError(err);
      return;
    }
    if (e.name === lastCaptureRef.current) lastCaptureRef.current = '';
    show(t('player.notice.shot.deleted', { name: e.name }));
    setEntries((prev) => prev.filter((x) => x.path !== e.path));
    setMarks((prev) => prev.filter((m) => m.name !== e.name));
  };

  const openShotViewer = async (shotId: number) => {
    if (shotId <= 0 || !item.id) return;
    try {
      await openViewerOn(item.id, shotId, t('viewer.window.title'));
    } catch (e) {
      show(appErrorText(e));
    }
  };

  const chooseCaptureMode = (m: CaptureMode) => {
    setCaptureMode(m);
    storageSet(CAPTURE_MODE_KEY, m);
  };

  const toggleCaptureMode = () => {
    if (imageSet) return;
    chooseCaptureMode(captureMode === 'single' ? 'continuous' : 'single');
    setModeShown(true);
    setTimeout(() => setModeShown(false), 1500);
  };

  // ----------------------------------------------------------------------------------------
  // Keyboard

  const keyRef = useRef<(e: KeyboardEvent) => void>(() => {});
  keyRef.current = (e: KeyboardEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    const focused = document.activeElement;
    const area = areaRef.current;
    const onPlayer = Boolean(area && focused && area.contains(focused) && (focused === area || !focused.closest(CONTROL)));
    const action = keyAction(e, {
      typing: isTypingTarget(target),
      onPlayer,
      onButton: Boolean(target && /^(BUTTON|A)$/.test(target.tagName)),
      otherDialog: Boolean(document.querySelector('.modal-overlay')) && dialog.kind !== 'end',
      endDialog: dialog.kind === 'end',
      demo,
      imageSet,
      hasVideo: videoUrl !== '',
      fullLayout,
    });
    switch (action.kind) {
      case 'none':
        return;
      case 'refused':
        demoBlocked();
        e.preventDefault();
        return;
      case 'tag':
        pickTagKey(action.digit);
        break;
      case 'full-layout':
        setFullLayout((v) => !v);
        break;
      case 'leave-full-layout':
        setFullLayout(false);
        break;
      case 'capture-mode':
        toggleCaptureMode();
        break;
      case 'play-pause':
        togglePlay();
        break;
      case 'confirm-end':
        if (dialog.kind === 'end') confirmEnd(dialog.file);
        break;
      case 'capture':
        void captureShotNow();
        break;
      case 'step':
        stepBy(action.direction, action.frames);
        break;
    }
    e.preventDefault();
    setHint(false);
  };
  useEffect(() => {
    const h = (e: KeyboardEvent) => keyRef.current(e);
    window.addEventListener('keydown', h);
    return () => window.removeEventListener('keydown', h);
  }, []);

  // ----------------------------------------------------------------------------------------
  // Drawing

  const tags = currentTags();
  const shotForOverlay = imageSet ? (entries[imageIndex] ?? null) : selected;
  const imagePath = imageSet ? (selected?.path ?? entries[imageIndex]?.path ?? clips[imageIndex] ?? '') : '';
  const imageEntry = imageSet ? (selected ?? entries[imageIndex] ?? null) : null;
  const progressTitle = clipProgress
    ? t('player.transcode.slice.progress', clipProgress)
    : progress
      ? progress.kind === 'remux'
        ? t('player.transcode.remuxing')
        : t('player.transcode.transcoding')
      : t('player.transcode.preparing');
  const codec = (currentVideo?.filesMeta[file]?.codec ?? '').toLowerCase();
  const overlayBody =
    progress?.kind === 'remux'
      ? 'player.transcode.remux.text'
      : hevcCodec(codec) && isWindows() && !canPlayHevc()
        ? 'player.transcode.hevc.text'
        : 'player.transcode.generic.text';

  const stripHidden = immersive || fullLayout;
  const colRef = useRef<HTMLDivElement | null>(null);
  const dividerRef = useRef<{ last: number } | null>(null);
  const floatRef = useRef<HTMLDivElement | null>(null);
  const floatDragRef = useRef<{ dx: number; dy: number } | null>(null);

  const dividerPoint = (e: React.PointerEvent) => (layoutRow ? e.clientX : e.clientY);
  const onDividerDown = (e: React.PointerEvent) => {
    dividerRef.current = { last: dividerPoint(e) };
    (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onDividerMove = (e: React.PointerEvent) => {
    const d = dividerRef.current;
    const col = colRef.current;
    if (!d || !col) return;
    const p = dividerPoint(e);
    // A jump of the pointer (a lost capture) is not a drag.
    if (Math.abs(p - d.last) > 80) return;
    d.last = p;
    const r = col.getBoundingClientRect();
    setStripShareValue(layoutRow ? stripShare(p, r.left, r.width, 6) : stripShare(p, r.top, r.height, 6));
  };

  const toggleFloating = () => {
    if (!floating && !floatPos) {
      const stored = loadFloatPos();
      if (stored) setFloatPos(stored);
      else {
        const area = areaRef.current?.getBoundingClientRect();
        // The first placement is not stored.
        if (area) setFloatPos({ x: Math.max(8, area.left - 260), y: Math.max(area.bottom - 60, 8) });
      }
    }
    setFloating((v) => !v);
  };
  const onFloatDown = (e: React.PointerEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest('button, input, select, .player-seek')) return;
    const r = floatRef.current?.getBoundingClientRect();
    if (!r) return;
    floatDragRef.current = { dx: e.clientX - r.left, dy: e.clientY - r.top };
    floatRef.current?.setPointerCapture?.(e.pointerId);
  };
  const onFloatMove = (e: React.PointerEvent) => {
    const d = floatDragRef.current;
    const el = floatRef.current;
    if (!d || !el || !(e.buttons & 1)) return;
    const x = Math.min(Math.max(0, e.clientX - d.dx), window.innerWidth - el.offsetWidth);
    const y = Math.min(Math.max(0, e.clientY - d.dy), window.innerHeight - el.offsetHeight);
    const pos = { x: Math.max(0, x), y: Math.max(0, y) };
    setFloatPos(pos);
    saveFloatPos(pos);
  };

  const toolbar = (
    <PlayerToolbar
      t={t}
      imageSet={imageSet}
      videoReady={videoReady}
      hasFile={file !== ''}
      playing={playing}
      preparing={preparing}
      floating={floating}
      layoutRow={layoutRow}
      immersive={immersive}
      captureMode={captureMode}
      zoom={zoom}
      stepText={stepText}
      unit={unit}
      rate={rate}
      onToStart={toStart}
      onStep={(d) => stepBy(d)}
      onTogglePlay={togglePlay}
      onToEnd={toEnd}
      onCaptureMode={chooseCaptureMode}
      onCapture={() => void captureShotNow()}
      onZoom={setZoom}
      onStepText={setStepText}
      onUnit={setUnit}
      onRate={setRate}
      onBlackFix={() => {
        const s = readSettings().transcodePreset;
        setLevel(s === 'auto' ? defaultLevel : (s as Level));
        setDialog({ kind: 'blackfix', file });
      }}
      onFloat={toggleFloating}
      onLayout={() => setLayoutRow((v) => !v)}
      onImmersive={() => setImmersive((v) => !v)}
    />
  );

  const noVideo = imageSet || !videoReady;
  const fsBar = (
    <div className="player-fs-bar" role="toolbar" aria-label={t('player.toolbar.label')}>
      <span className="time">
        {formatClock(logicalNow)} / {formatClock(totalNow)}
      </span>
      <span className="presets" title={t('player.detail.fs.readonly')}>
        {tags.filter((tag) => presets.includes(tag.id)).map((tag) => (
          <span key={tag.id} className="tag-chip on">
            <TagGlyph tag={tag} size={10} />
            {tag.name}
          </span>
        ))}
      </span>
      <button type="button" title={t('player.toolbar.to.seg.start')} disabled={noVideo} onClick={toStart}>⏮</button>
      <button type="button" title={t('player.toolbar.back')} disabled={!imageSet && !videoReady} onClick={() => stepBy(-1)}>◀</button>
      <button type="button" title={t('player.toolbar.play.pause.title')} disabled={noVideo} onClick={togglePlay}>
        {t(playing ? 'player.toolbar.pause' : 'player.toolbar.play')}
      </button>
      <button type="button" title={t('player.toolbar.forward')} disabled={!imageSet && !videoReady} onClick={() => stepBy(1)}>▶</button>
      <button type="button" title={t('player.toolbar.to.seg.end')} disabled={noVideo} onClick={toEnd}>⏭</button>
      <button type="button" className="primary" disabled={noVideo} title={t('player.capture.title')} onClick={() => void captureShotNow()}>
        {t('player.capture.short')}
      </button>
      <button type="button" aria-pressed={lowLag} onClick={() => setLowLag((v) => !v)}>
        {t('player.corner.lag.short')}
        {lowLag ? ' ✓' : ''}
      </button>
      <button type="button" onClick={() => setFullLayout(false)}>
        {t('player.detail.fs.exit')}
      </button>
    </div>
  );

  return (
    <div className={fullLayout ? 'player-tab full' : 'player-tab'}>
      {immersive || fullLayout ? null : (
        <Playlist item={item} current={file} onSwitch={(path, force) => void switchVideo(path, undefined, force)} />
      )}
      <div ref={colRef} className={layoutRow ? 'player-col row' : 'player-col'}>
        <div className="player-main" style={{ flex: `${stripHidden ? 1 : 1 - stripShareValue} 1 0` }}>
          <div
            ref={areaRef}
            className={flash ? 'player-area flash' : 'player-area'}
            // Focusable by a click, not by Tab: while it has the focus, Tab switches the capture mode.
            tabIndex={-1}
            onWheel={(e) => stepBy(e.deltaY > 0 ? 1 : -1)}
            onClick={() => setHint(false)}
          >
            {imageSet ? (
              imagePath ? (
                <div className="player-image" style={{ transform: `scale(${zoom})` }} onClick={() => imageEntry && select(imageEntry.id)}>
                  <AnnotatedShotImage
                    src={imageEntry ? imageEntry.url : fileUrl(base, imagePath)}
                    alt={baseName(imagePath)}
                    items={imageEntry ? annotations[imageEntry.id] : undefined}
                  />
                </div>
              ) : null
            ) : (
              <video
                ref={videoRef}
                className="player-video"
                aria-label={t('player.video.label')}
                crossOrigin="anonymous"
                src={videoUrl || undefined}
                style={{ transform: `scale(${zoom})` }}
                onClick={togglePlay}
                onLoadedMetadata={onLoadedMetadata}
                onLoadedData={() => {
                  cancelDecodeTimer();
                  // The first frame the tab reads costs most; it is read here, not at the first capture.
                  if (videoRef.current && pb.showsCurrentFile()) encoder.prime(videoRef.current);
                }}
                onPlay={() => {
                  cancelDecodeTimer();
                  setPlaying(true);
                  setTagBar(false);
                }}
                onPause={() => {
                  cancelDecodeTimer();
                  setPlaying(false);
                  setTagBar(true);
                  savePosition();
                }}
                onTimeUpdate={onTimeUpdate}
                onEnded={onEnded}
                onError={onMediaError}
              />
            )}
            {!playing && shotForOverlay && !imageSet ? (
              <div className="player-shot-overlay" onDoubleClick={() => void openShotViewer(shotForOverlay.id)}>
                <AnnotatedShotImage src={shotForOverlay.url} alt={shotForOverlay.name} items={annotations[shotForOverlay.id]} />
              </div>
            ) : null}
            <div className="player-overlays">
              {hint ? (
                <div className="player-hint" role="note">
                  <div className="head">
                    <strong>{t('player.hint.title')}</strong>
                    <button type="button" onClick={() => setHint(false)}>
                      {t('player.hint.close')}
                    </button>
                  </div>
                  <div className="rows">
                    <div>{t('player.hint.key.space')} · {t('player.hint.play.pause')}</div>
                    <div>{t('player.hint.key.enter')} · {t('player.hint.capture')}</div>
                    <div>→ · {t('player.hint.forward')}</div>
                    <div>← · {t('player.hint.backward')}</div>
                    {!imageSet ? <div>{t('player.hint.key.tab')} · {t('player.hint.switch.mode')}</div> : null}
                    <small>{t('player.hint.sub')}</small>
                  </div>
                </div>
              ) : null}
              {tagBar ? (
                <div className="player-tagbar" role="group" aria-label={t('player.tagbar.label')}>
                  <span className="label">{t('player.tagbar.label')}</span>
                  {tags.length === 0 ? <span className="empty">{t('player.tagbar.empty')}</span> : null}
                  {tags.map((tag, i) => {
                    const on = selected && selected.id > 0 ? linksOf(selected.id).tagIds.includes(tag.id) : presets.includes(tag.id);
                    return (
                      <button
                        key={tag.id}
                        type="button"
                        className={on ? 'tag-chip on' : 'tag-chip'}
                        aria-pressed={on}
                        onClick={() => {
                          if (demoBlocked()) return;
                          if (selected && selected.id > 0 && !lockedNow.includes(tag.id)) toggleTagOnShot(tag.id, selected.id);
                          else togglePreset(tag.id);
                        }}
                      >
                        <TagGlyph tag={tag} size={10} />
                        <span className="key">{tagKeyLabel(tag.shortcut, i)}</span>
                        <span>{tag.name}</span>
                        {lockedNow.includes(tag.id) ? <span title={t('player.tagbar.locked')}>🔒</span> : null}
                      </button>
                    );
                  })}
                  {shotForOverlay && shotForOverlay.id > 0 ? (
                    <button
                      type="button"
                      className={shotForOverlay.featured ? 'overlay-btn corner-star on' : 'overlay-btn corner-star'}
                      title={t(shotForOverlay.featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
                      onClick={() => setFeatured(shotForOverlay.id, !shotForOverlay.featured)}
                    >
                      ★
                    </button>
                  ) : null}
                  {!playing && shotForOverlay && shotForOverlay.id > 0 ? (
                    <button type="button" className="overlay-btn" title={t('player.annot.enter')} onClick={() => void openShotViewer(shotForOverlay.id)}>
                      {t('player.annot.enter.short')}
                    </button>
                  ) : null}
                </div>
              ) : null}
            </div>
            {modeShown ? <div className="player-mode-flash">{t(`player.capture.mode.${captureMode}`)}</div> : null}
            {preparing ? (
              <div className="player-progress" role="status">
                <strong>{progressTitle}</strong>
                {progress && !clipProgress ? (
                  <>
                    <div className="bar">
                      <div style={{ width: `${Math.max(0, Math.min(100, progress.percent))}%` }} />
                    </div>
                    <div>{t('player.transcode.remain', { percent: Math.round(progress.percent), remain: remainText(progress.remainingSecs, t) })}</div>
                  </>
                ) : null}
                <p>{t(overlayBody, { tail: t('player.transcode.tail') })}</p>
                <button type="button" className="overlay-btn" onClick={() => appApi.cancelTranscode().catch(showError)}>
                  {t('player.transcode.abort')}
                </button>
              </div>
            ) : null}
            {notice ? (
              <div className="player-notice" role="alert">
                {notice}
              </div>
            ) : null}
          </div>
          {!imageSet ? (
            <SeekBar
              t={t}
              seq={seq}
              clips={clips}
              clipIndex={clipIndex}
              time={logicalNow}
              total={totalNow}
              marks={marks}
              posOf={posOf}
              highlight={selectedId}
              onSeek={seekLogical}
              onMark={(m) => {
                select(m.id);
                const p = posOf(m);
                if (Number.isFinite(p)) seekLogical(p);
              }}
            />
          ) : null}
          {!imageSet && videoUrl ? (
            <div className="player-frame-info">
              {formatLong(time)} / {formatLong(duration)} · {fps.toFixed(1)} fps · {t('player.frame.info.frame', { frame: Math.floor(time * fps) })}
            </div>
          ) : null}
          {!floating && !fullLayout ? toolbar : null}
          {fullLayout ? fsBar : null}
        </div>
        {stripHidden ? null : (
          <>
            <div
              className="player-divider"
              title={t(layoutRow ? 'player.shot.resize.row.title' : 'player.shot.resize.column.title')}
              onPointerDown={onDividerDown}
              onPointerMove={onDividerMove}
              onPointerUp={() => (dividerRef.current = null)}
            />
            <div className="player-strip-wrap" style={{ flex: `${stripShareValue} 1 0` }}>
              <ShotStrip
                t={t}
                entries={entries}
                open={stripOpen}
                onOpen={setStripOpen}
                focusIndex={focusIndex ?? nearestIndex(entries, posOf, logicalNow)}
                selectedId={selectedId}
                imageSet={imageSet}
                hint={hint}
                annotations={annotations}
                posOf={posOf}
                tagsOf={(id) => linksOf(id).tagIds.map((tid) => tags.find((x) => x.id === tid)).filter((x) => x !== undefined)}
                onFocus={setFocusIndex}
                onCell={onCellClick}
                onOpenViewer={(id) => void openShotViewer(id)}
                onSeekEntry={(e) => {
                  videoRef.current?.pause();
                  select(e.id);
                  seekToEntry(e);
                }}
                onDelete={(e) => void removeEntry(e)}
                onThumbError={() => void onThumbError()}
                lowLag={lowLag}
                onLowLag={setLowLag}
                onResetShare={() => setStripShareValue(1 / 3)}
              />
            </div>
          </>
        )}
      </div>
      {fullLayout ? null : (
        <PlayerDetail
          t={t}
          width={detailW}
          onWidth={setDetailW}
          onWidthDone={(w) => storageSet(DETAIL_W_KEY, String(w))}
          selected={selected}
          annotations={annotations}
          lockedTagIds={lockedNow}
          tags={tags}
          presets={presets}
          onClose={() => setSelectedId(null)}
          onOpenViewer={(id) => void openShotViewer(id)}
          onFeatured={setFeatured}
          onFocus={setFocus}
          onChanged={() => setTagTick((n) => n + 1)}
          onTogglePreset={togglePreset}
        />
      )}
      {floating && !fullLayout && (videoUrl || imageSet) ? (
        <div
          ref={floatRef}
          className="player-float"
          style={floatPos ? { left: floatPos.x, top: floatPos.y } : undefined}
          onPointerDown={onFloatDown}
          onPointerMove={onFloatMove}
          onPointerUp={() => (floatDragRef.current = null)}
        >
          {toolbar}
        </div>
      ) : null}
      <PlayerDialogs
        t={t}
        state={dialog}
        demo={demo}
        level={level}
        defaultLevel={defaultLevel}
        preparing={preparing}
        windows={isWindows()}
        clipCount={clips.length}
        onLevel={setLevel}
        onClose={() => setDialog({ kind: 'none' })}
        onTranscode={closing((f) => void preparePlayback(f, true, 'transcode'))}
        onConvert={closing((f) => void preparePlayback(f, false, 'transcode', true))}
        onBlackFix={closing((f) => {
          if (!ffRef.current) show(t('player.notice.ffmpeg.missing'));
          else void preparePlayback(f, false, null, true);
        })}
        onAllClips={closing((f) => void transcodeAllClips(f))}
        onDeleteRecord={closing((f) => {
          const wasCurrent = findVideo(itemRef.current, pb.file) === findVideo(itemRef.current, f);
          removeVideo(f);
          setItem(activeProjectView());
          if (wasCurrent) {
            pb.makeCurrent('');
            dropPicture();
          }
        })}
        onRelocate={closing(() => raise('nubix:goto-settings'))}
        onConfirmEnd={confirmEnd}
      />
    </div>
  );
}

function nearestIndex(entries: StripEntry[], posOf: (e: StripEntry) => number, at: number): number {
  let best = 0;
  let gap = Infinity;
  entries.forEach((e, i) => {
    const d = Math.abs(posOf(e) - at);
    if (d < gap) {
      gap = d;
      best = i;
    }
  });
  return best;
}
