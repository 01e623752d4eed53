// Records as the backend sends them (camelCase JSON) and the page forms built from them.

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
  [extra: string]: unknown;
}

export interface CaseSnapshot {
  case: CaseInfo;
  projects: Project[];
  watermarks: unknown[];
  projectWatermarks: unknown[];
  watermarkTemplates: unknown[];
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
