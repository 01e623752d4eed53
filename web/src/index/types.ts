// Records as the backend sends them (camelCase JSON) and the page forms built from them. The
// records' keys are checked against the backend's record descriptions
// (tests/contract/page_records.mjs): a field added there is added here.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface CaseInfo {
  id: string;
  name: string;
  alias: string;
  caseNumber: string;
  caseNumber2: string;
  caseType: string;
  lawFirm: string;
  lawyer: string;
  opposingParty: string;
  applicant: string;
  applicantRole: string;
  thirdParty: string;
  court: string;
  amount: string;
  status: string;
  openedAt: string;
  closedAt: string;
  remark: string;
  copyVideosToCase: boolean;
  lastActiveProjectId: string | null;
  createdMs: number;
  updatedMs: number;
}

export interface VideoFile {
  id: number;
  videoId: string;
  seqIndex: number;
  fileName: string;
  originFilepath: string;
  inCaseFileName: string;
  sizeBytes: number | null;
  hash: string;
  hashMs: number | null;
  creationTime: string;
  modifiedMs: number | null;
  fileCreatedMs: number | null;
  location: string;
  embeddedLocation: string;
  duration: number | null;
  bitrate: number | null;
  width: number | null;
  height: number | null;
  codec: string;
  container: string;
  suggestedProcessing: string;
  actualProcessing: string;
  transcodedPath: string;
  transcodedMs: number | null;
  createdMs: number;
}

export type VideoKind = 'video' | 'images';

export interface Video {
  id: string;
  projectId: string;
  kind: VideoKind;
  sortSeq: number;
  name: string;
  meaning: string;
  aspectRatio: string;
  resolution: string;
  position: number;
  done: boolean;
  addedMs: number;
  files: VideoFile[];
}

export interface Project {
  id: string;
  caseId: string;
  name: string;
  currentVideoId: string;
  workDir: string;
  screenshotDir: string;
  outDir: string;
  scaleCounter: number;
  videoSort: Json;
  setting: Json;
  annotate: Json;
  dedup: Json;
  remark: string;
  createdMs: number;
  updatedMs: number;
  videos: Video[];
}

export type ProjectPatch = Partial<
  Pick<
    Project,
    | 'name'
    | 'currentVideoId'
    | 'workDir'
    | 'screenshotDir'
    | 'outDir'
    | 'scaleCounter'
    | 'videoSort'
    | 'setting'
    | 'annotate'
    | 'dedup'
    | 'remark'
  >
>;

export interface CaseNote {
  id: number;
  caseId: string;
  noteDate: string;
  author: string;
  content: string;
  createdMs: number;
  updatedMs: number;
  type?: string | null;
  done?: boolean | null;
  [extra: string]: unknown;
}

/** The fields one change of a video's file may carry; absent ones stay as stored. */
export type VideoFilePatch = Partial<
  Pick<
    VideoFile,
    | 'sizeBytes'
    | 'hash'
    | 'hashMs'
    | 'creationTime'
    | 'modifiedMs'
    | 'fileCreatedMs'
    | 'location'
    | 'embeddedLocation'
    | 'duration'
    | 'bitrate'
    | 'width'
    | 'height'
    | 'codec'
    | 'container'
    | 'suggestedProcessing'
    | 'actualProcessing'
    | 'originFilepath'
    | 'inCaseFileName'
    | 'transcodedPath'
    | 'transcodedMs'
  >
>;

/** A watermark of the case. */
export interface Watermark {
  id: number;
  caseId: string;
  label: string;
  template: string;
  enabled: boolean;
  position: string;
  x: number | null;
  y: number | null;
  scale: number;
  rotation: number;
  fontSize: number;
  fontEffect: Json;
  opacity: number;
  bgEnabled: boolean;
  sortSeq: number;
  createdMs: number;
}

/** An evidence item's override of one watermark; null inherits the watermark's value. */
export interface ProjectWatermark {
  projectId: string;
  watermarkId: number;
  visible: boolean | null;
  position: string | null;
  x: number | null;
  y: number | null;
  scale: number | null;
  rotation: number | null;
  fontSize: number | null;
  fontEffect: Json;
  opacity: number | null;
  bgEnabled: boolean | null;
  updatedMs: number;
}

/** A watermark template of an evidence item. */
export interface WatermarkTemplate {
  id: number;
  projectId: string;
  label: string;
  text: string;
  position: string;
  x: number | null;
  y: number | null;
  scale: number;
  rotation: number;
  fontSize: number;
  fontEffect: Json;
  opacity: number;
  sortSeq: number;
  createdMs: number;
}

/** The shot record in its fixed key order. */
export interface Shot {
  id: number;
  fileId: number;
  relPath: string;
  thumbRelPath: string | null;
  name: string;
  timeSecs: number | null;
  voiceRelPath: string | null;
  voiceMs: number | null;
  layout: unknown;
  wmFixed: unknown;
  wmApplied: unknown;
  createdMs: number;
  updatedMs: number;
  featured: number;
  focusPurpose: string;
  focusNote: string;
  videoName: string;
  videoId: string;
  logicalTime: number | null;
}

/** A shot's caption (kind 'caption') or one of its notes (kind 'note'), as stored. */
export interface ShotNote {
  id: number;
  shotId: number;
  kind: string;
  purpose: string;
  body: string;
  author: string;
  createdMs: number;
  updatedMs: number;
}

/** A shot's note as the page sends it: with an id it changes that note, else the shot's note of the purpose. */
export interface ShotNoteInput {
  id?: number | null;
  shotId: number;
  body: string;
  purpose?: string | null;
  author?: string | null;
}

export interface CaseSnapshot {
  case: CaseInfo;
  projects: Project[];
  watermarks: Watermark[];
  projectWatermarks: ProjectWatermark[];
  watermarkTemplates: WatermarkTemplate[];
  notes?: CaseNote[] | null;
}

/** What the page knows of one file of a video, by its resolved path. */
export interface FileMeta {
  creationTime?: string;
  modifiedMs?: number | null;
  sizeBytes?: number | null;
  duration?: number | null;
  bitrate?: number | null;
  width?: number | null;
  height?: number | null;
  codec?: string;
  embeddedLocation?: string;
  hash?: string;
  hashMs?: number | null;
  originFilepath?: string;
  inCaseFileName?: string;
  transcodedPath?: string;
  transcodedMs?: number | null;
  fileCreatedMs?: number | null;
  container?: string;
  suggestedProcessing?: string;
  actualProcessing?: string;
  [extra: string]: unknown;
}

export interface VideoView {
  id: string;
  kind: VideoKind;
  path: string;
  files: string[];
  name: string;
  filesMeta: Record<string, FileMeta>;
  fileIds: Record<string, number>;
  position: number;
  addedMs: number;
  createdMs?: number;
  done: boolean;
}

export interface VideoSort {
  by: string;
  dir: number;
  [extra: string]: unknown;
}

export interface LayoutSetting {
  cols: number;
  rows: number;
  marginPt: number;
  fillPct: number;
  headerText: string;
  showPageNo: boolean;
  showFileName: boolean;
  showTotalPages: boolean;
  pageStart: number;
  verticalFirst: boolean;
  evidenceList: boolean;
  sortMode: string;
  landscape: boolean;
  [extra: string]: unknown;
}

export interface CompressSetting {
  format: string;
  quality: number;
  maxWidth: number;
  resPct: number;
  [extra: string]: unknown;
}

export interface ModeSetting<T> {
  mode: 'simple' | 'advanced';
  simple: T;
  advanced: T;
  default: T;
}

export interface ProjectSetting {
  layout: ModeSetting<LayoutSetting>;
  compress: ModeSetting<CompressSetting>;
}

export interface AnnotateSetting {
  tool: string;
  color: string;
  fontSize: number;
  [extra: string]: unknown;
}

export interface DedupSetting {
  realtime: boolean;
  global: boolean;
  precision: number;
  [extra: string]: unknown;
}

/** The page form of an evidence item: videos addressed by their resolved file paths. */
export interface ProjectView {
  id: string;
  name: string;
  videos: VideoView[];
  currentVideoPath: string;
  videoSort: VideoSort;
  workDir: string;
  screenshotDir: string;
  outDir: string;
  scaleCounter: number;
  setting: ProjectSetting;
  annotate: AnnotateSetting;
  dedup: DedupSetting;
}

export interface ShotTag {
  id: number;
  name: string;
  nameLong: string;
  color: string;
  shortcut: number | null;
  sortOrder: number;
  createdMs: number;
  updatedMs: number;
}

export interface ShotTagWithCount extends ShotTag {
  shotCount: number;
}

export interface ShotTagLinks {
  shotId: number;
  tagIds: number[];
  primaryTagId: number | null;
}

export interface ShotTagsApplySummary {
  added: number;
  removed: number;
  skipped: number;
  repinned: number;
}

export interface TagDeleteSummary {
  unlinked: number;
  repinned: number;
}
