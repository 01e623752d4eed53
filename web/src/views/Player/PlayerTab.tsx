// The player tab: plays the videos, clip sequences and image sets of the active evidence item,
// turns the frame on screen into a shot, and shows the shots of the current video. The tab fills
// the workspace: the playlist, the player column (the picture with its seek bar and toolbar, and
// the shot strip under or beside it) and the detail panel, each in a pane of its own.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { channelListen } from '../../index/bridge';
import { resolveCasePath, toCaseRelPath } from '../../index/casePaths';
import { activeProjectView } from '../../index/currentCase';
import { demoBlocked, isDemoBlockedError, useDemoMode } from '../../index/demoMode';
import { reportDiagnostic } from '../../index/diagnostics';
import { PROJECT_EVENT, onWindowEvent, raise } from '../../index/events';
import { mediaServerBaseCached } from '../../index/mediaClient';
import { rawShotDir, thumbDir, transcodeDir } from '../../index/projectDefaults';
import { readSettings } from '../../lib/settings';
import { storageGet, storageSet } from '../../lib/storage';
import {
  applyTags, currentTags, linksOf, loadLinks, loadTags, onTagsChanged, setCurrentEvidenceItem, stickyTags,
  tagForKey, toggleStickyTag,
} from '../../index/tagStore';
import type { ProjectView, VideoView } from '../../index/types';
import { removeVideo, setCurrentVideo, setVideoDone, setVideoPosition } from '../../index/videoOps';
import { AnnotatedShotImage } from '../shared/AnnotatedShotImage';
import { FileIds, pendingEntry, recordCapture, takeFrame, withEntry, writeShotFiles } from './capture';
import { FrameEncoder } from './frameEncoder';
import { PlaybackState } from './playbackState';
import { preparePlayback as prepareFile, transcodeAllClips as transcodeClips, type Level, type Preparer, type Processing } from './preparation';
import { PlayerDetail } from './PlayerDetail';
import { PictureOverlays, PreparingOverlay, type Progress } from './PlayerOverlays';
import { PlayerDialogs, type DialogState } from './PlayerDialogs';
import { isTypingTarget, keyAction } from '../shared/playerKeys';
import {
  clipSequence, detailWidth, formatLong, frameAt, logicalPos, nextFps, parseStepAmount, seekTarget,
  stepSeconds, stepTarget, stripShare,
} from './playerMath';
import { FullLayoutBar, PlayerToolbar, type CaptureMode, type StepUnit } from './PlayerToolbar';
import { Playlist } from './Playlist';
import { SeekBar } from './SeekBar';
import {
  SHOTS_EVENT, annotationItemsOf, baseName, canPlayHevc, deleteShot, loadFloatPos, openShotViewer as openViewerOn,
  saveFloatPos, shotFileName, shotHandover, stemName,
} from '../../shots/shotHelpers';
import { fileUrl, isImageSetVideo, stripFromShots, type SeekMark, type Shot, type StripEntry } from '../../shots/shots';
import { ShotStrip } from './ShotStrip';
import { VideoFacts } from './videoFacts';
import { ShotUpkeep } from './videoShots';
import './player.css';

export const CAPTURE_MODE_KEY = 'nubix.player.capturemode';
const DETAIL_W_KEY = 'nubix.player.detailw';

export const readCaptureMode = (): CaptureMode => (storageGet(CAPTURE_MODE_KEY) === 'continuous' ? 'continuous' : 'single');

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
  const [upkeep] = useState(() => new ShotUpkeep());
  const [facts] = useState(() => new VideoFacts());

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
  // The frame rate is the file's own when it gives one; the estimate from the presented frames
  // serves only for a file that gives none.
  const fpsRef = useRef(30);
  const [fps, setFps] = useState(30);
  const [fileRate, setFileRate] = useState<number | null>(null);
  const fileRateRef = useRef<number | null>(null);
  fileRateRef.current = fileRate;
  const frameRate = fileRate ?? fps;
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

  const levelRef = useRef(level);
  levelRef.current = level;
  // Preparations read the tab's current values through refs, so one preparer serves the tab's life.
  const [preparer] = useState<Preparer>(() => ({
    state: pb,
    ffmpeg: () => ffRef.current,
    level: () => levelRef.current,
    folder: () => transcodeDir(itemRef.current) || null,
    element: () => {
      const el = videoRef.current;
      return { time: el?.currentTime ?? 0, playing: el ? !el.paused : false };
    },
    play: playSource,
    notice: show,
    preparing: setPreparing,
    clips: setClipProgress,
    stored: () => setItem(activeProjectView()),
  }));
  const preparePlayback = (path: string, quiet: boolean, processing: Processing, noHevc = false) =>
    prepareFile(preparer, path, quiet, processing, noHevc);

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
        const answer = await appApi.probePlayback(path, ff, canPlayHevc());
        kind = answer?.kind ?? 'direct';
      } catch {
        // A failed probe plays the file as it is.
      }
      if (pb.file !== path) return;
      if (kind === 'remux') void prepareFile(preparer, path, true, 'remux');
      else if (kind === 'transcode') setDialog({ kind: 'transcode', file: path });
      else playSource(path, path);
    },
    [pb, playSource, preparer],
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

  // The current file's own frame rate, once `video_meta` has answered for it.
  useEffect(() => {
    setFileRate(null);
    if (!file || imageSet) return;
    let alive = true;
    void facts.rateOf(file).then((r) => {
      if (alive) setFileRate(r);
    });
    return () => {
      alive = false;
    };
  }, [facts, file, imageSet]);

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
    const step = stepSeconds(direction, fileRateRef.current ?? fpsRef.current, parseStepAmount(stepText), unit, frames, {
      time: el.currentTime,
      duration: Number.isFinite(el.duration) ? el.duration : 0,
    });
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

  const transcodeAllClips = (path: string) => {
    const v = findVideo(itemRef.current, path);
    if (v) void transcodeClips(preparer, clipsOf(v), (c) => Boolean(v.filesMeta[c]?.transcodedPath));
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
      shots = (await appApi.shotsListVideo(v?.id ?? '')) ?? [];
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
    if ((await upkeep.repair(v, shots)) || (await upkeep.backfill(v, it.id, built.entries))) setReloadTick((n) => n + 1);
  }, [pb, upkeep]);

  useEffect(() => {
    void loadVideoShots();
  }, [file, reloadTick, base, loadVideoShots]);

  useEffect(() => onWindowEvent(SHOTS_EVENT, () => setReloadTick((n) => n + 1)), []);

  const onThumbError = async () => {
    if (await upkeep.thumbFailed(itemRef.current.id)) setReloadTick((n) => n + 1);
  };

  // Image sets: their images are their shots; the strip's first load creates missing ones.
  useEffect(() => {
    const v = currentVideo;
    if (!v || !imageSet || entries.length > 0) return;
    void upkeep.imageSet(v, toCaseRelPath).then((reload) => reload && setReloadTick((n) => n + 1));
  }, [currentVideo, imageSet, entries.length, upkeep]);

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
    const lockedTags = v ? (locked[v.id] ?? []) : [];
    const start = Date.now();
    const steps: Record<string, number> = {};
    const step = (k: string) => (steps[k] = Date.now() - start);
    const r = await recordCapture(
      {
        file: f, video: v, itemId: it.id, name, path, relPath: toCaseRelPath(path), time: tAt, thumbRelPath: thumbRel, imageUrl, thumbUrl,
        presetTags: [...stickyTags(it.id), ...lockedTags], lockedTags, base: baseRef.current, resolve: resolveCasePath,
      },
      fileIds,
      step,
    );
    if (r.kind === 'no-file') {
      show(t('player.notice.shot.no.file', { ...r.details, keys: r.details.keys ?? t('player.notice.no.file.ids') }));
      return;
    }
    if (r.kind === 'failed') {
      show(t('player.notice.shot.record.failed', { detail: appErrorText(r.error) }));
      return;
    }
    const { saved, entry } = r;
    if (captureMode === 'single') videoRef.current?.pause();
    const tagsDone = r.tags.then((tags) => {
      if (tags.err) show(t('player.notice.shot.tags.failed', { detail: tags.err }));
      return tags;
    });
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
      reportDiagnostic('SHOT_COMMIT', JSON.stringify({ ...steps, ...r.figures, tagsIpc: tags.ms, tagsGap: tags.gap, assemble })),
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
  // A collapsed strip under the player keeps only its head and dot bar; the picture takes the rest.
  const stripFolded = !stripHidden && !stripOpen && !layoutRow;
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

  // What the docked or floating toolbar and the full-screen layout's bar share.
  const moving = {
    t, imageSet, videoReady, playing, onToStart: toStart, onStep: (d: 1 | -1) => stepBy(d), onTogglePlay: togglePlay, onToEnd: toEnd,
  };

  const toolbar = (
    <PlayerToolbar
      {...moving}
      hasFile={file !== ''}
      preparing={preparing}
      floating={floating}
      layoutRow={layoutRow}
      immersive={immersive}
      captureMode={captureMode}
      zoom={zoom}
      stepText={stepText}
      unit={unit}
      rate={rate}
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

  const fsBar = (
    <FullLayoutBar
      {...moving}
      time={logicalNow}
      total={totalNow}
      presetTags={tags.filter((tag) => presets.includes(tag.id))}
      lowLag={lowLag}
      onCapture={() => void captureShotNow()}
      onLowLag={() => setLowLag((v) => !v)}
      onExit={() => setFullLayout(false)}
    />
  );

  return (
    <div className={fullLayout ? 'player-tab full' : 'player-tab'}>
      {immersive || fullLayout ? null : (
        <Playlist item={item} current={file} facts={facts} onSwitch={(path, force) => void switchVideo(path, undefined, force)} />
      )}
      <div ref={colRef} className={layoutRow ? 'player-col row' : 'player-col'}>
        <div className="player-main" style={{ flex: `${stripHidden || stripFolded ? 1 : 1 - stripShareValue} 1 0` }}>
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
            <PictureOverlays
              t={t}
              hint={hint}
              onHintClose={() => setHint(false)}
              imageSet={imageSet}
              tagBar={tagBar}
              tags={tags}
              isOn={(id) => (selected && selected.id > 0 ? linksOf(selected.id).tagIds.includes(id) : presets.includes(id))}
              lockedTagIds={lockedNow}
              onChip={(id) => {
                if (demoBlocked()) return;
                if (selected && selected.id > 0 && !lockedNow.includes(id)) toggleTagOnShot(id, selected.id);
                else togglePreset(id);
              }}
              shot={shotForOverlay}
              playing={playing}
              onStar={(s) => setFeatured(s.id, !s.featured)}
              onAnnotate={(s) => void openShotViewer(s.id)}
            />
            {modeShown ? <div className="player-mode-flash">{t(`player.capture.mode.${captureMode}`)}</div> : null}
            {preparing ? (
              <PreparingOverlay
                t={t}
                title={progressTitle}
                progress={progress}
                clips={clipProgress !== null}
                body={t(overlayBody, { tail: t('player.transcode.tail') })}
                onStop={() => appApi.cancelTranscode().catch(showError)}
              />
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
              {formatLong(time)} / {formatLong(duration)} · {frameRate.toFixed(1)} fps · {t('player.frame.info.frame', { frame: frameAt(time, frameRate, duration) })}
            </div>
          ) : null}
          {!floating && !fullLayout ? toolbar : null}
          {fullLayout ? fsBar : null}
        </div>
        {stripHidden ? null : (
          <>
            {stripFolded ? null : (
              <div
                className="player-divider"
                title={t(layoutRow ? 'player.shot.resize.row.title' : 'player.shot.resize.column.title')}
                onPointerDown={onDividerDown}
                onPointerMove={onDividerMove}
                onPointerUp={() => (dividerRef.current = null)}
              />
            )}
            <div className={stripFolded ? 'player-strip-wrap folded' : 'player-strip-wrap'} style={{ flex: stripFolded ? '0 0 auto' : `${stripShareValue} 1 0` }}>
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
