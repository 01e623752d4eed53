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

/** One line of an evidence item's notes index: a shot's caption or note. */
export interface ShotNoteLine {
  shotId: number;
  kind: string;
  purpose: string;
  body: string;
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

/** One image file whole (read_image). */
export interface ImageData {
  name: string;
  data_base64: string;
  width: number;
  height: number;
}

/** An image file of a folder (list_images); createdMs is 0 where the file system keeps none. */
export interface ImageFile {
  name: string;
  path: string;
  createdMs: number;
  modifiedMs: number;
}

/** A folder that directly holds image files (list_screenshot_dirs). */
export interface ScreenshotDir {
  name: string;
  path: string;
  imageCount: number;
}

/** A document of an output folder (list_generated_files). */
export interface GeneratedFile {
  name: string;
  path: string;
  kind: 'pdf' | 'docx';
  size: number;
  modifiedMs: number;
  pageCount: number;
  imageCount: number;
}

/** A screen or region capture as Base64 PNG. */
export interface CapturedImage {
  data_base64: string;
  width: number;
  height: number;
}

/** An image file of a scanned folder with its hash (analyze_dir). */
export interface DedupImage {
  name: string;
  path: string;
  size: number;
  modifiedMs: number;
  width: number;
  height: number;
  dhashHex: string;
}

/** Two image files compared (compare_images). */
export interface ImageComparison {
  similarity: number;
  sizeRatio: number;
  aSize: number;
  bSize: number;
}

/** A new screenshot against the newest other image of its folder (dedup_check_new). */
export interface NewShotCheck {
  prevName: string;
  prevPath: string;
  similarity: number;
  sizeRatio: number;
  timeSame: boolean;
}

/** The pictures a DOCX holds (inspect_docx). */
export interface DocxInfo {
  image_count: number;
  max_longest_edge: number;
  estimated_quality: number | null;
}

/** A cell picture written to a folder (extract_docx_images_to). */
export interface ExtractedImage {
  name: string;
  width: number;
  height: number;
  size: number;
}

/** A cell picture with its caption, as Base64 (extract_docx_images_named). */
export interface DocxCellPicture {
  caption: string;
  media: string;
  data_base64: string;
  width: number;
  height: number;
}

/** A stored picture of a DOCX as Base64 (extract_docx_images). */
export interface DocxMedia {
  name: string;
  data_base64: string;
  width: number;
  height: number;
}

/** The document rebuild_docx wrote. */
export interface RebuildResult {
  out_path: string;
  kept_cells: number;
  dropped_cells: number;
  tables: number;
  last_table_cells: number;
}

/** An appended file whose comment references the merge leaves out. */
export interface MergeLeftOut {
  path: string;
  comments: number;
}

/** The document merge_docx wrote. */
export interface MergeResult {
  out_path: string;
  files: number;
  images: number;
  left_out?: MergeLeftOut[];
}

/** The picture compress_image wrote. */
export interface ImageCompression {
  name: string;
  out_path: string;
  original_bytes: number;
  compressed_bytes: number;
  saved_percent: number;
}

/** The document compress_docx wrote. */
export interface DocxCompression {
  out_path: string;
  original_bytes: number;
  compressed_bytes: number;
  image_count: number;
  saved_percent: number;
}

/** What video_meta tells of a video file; null where it cannot tell. */
export interface VideoMeta {
  creationTime: string | null;
  modifiedMs: number | null;
  embeddedLocation: string | null;
  width: number | null;
  height: number | null;
  duration: number | null;
  bitrate: number | null;
  codec: string | null;
  fps: number | null;
  sizeBytes: number | null;
  audioCodec: string | null;
  audioChannels: number | null;
}

/** How the web view is to get a video (probe_playback). */
export interface PlaybackProbe {
  kind: 'direct' | 'remux' | 'transcode';
}

/** A frame written to a file (video_frame). */
export interface FrameWritten {
  ok: boolean;
  out_path: string;
}

/** The Toolbox's run histories, one record per run. */
export interface RebuildRecord {
  input: string;
  output: string;
  startPage: number;
  ts: number;
}
export interface MergeRecord {
  inputs: string[];
  output: string;
  useFirstHeader: boolean;
  restartPageNum: boolean;
  ts: number;
}
export interface CompressRecord {
  input: string;
  output: string;
  originalBytes: number;
  compressedBytes: number;
  imageCount: number;
  savedPercent: number | null;
  ts: number;
}
export interface GenDocxRecord {
  inputDir: string;
  count: number;
  pages: number;
  output: string;
  imageBytes: number;
  docBytes: number;
  ts: number;
}
export interface ExtractRecord {
  input: string;
  output: string;
  count: number;
  ts: number;
}

/** A shot's image file on disk (shots_meta); width, height and size are null where unknown. */
export interface ShotMeta {
  id: number;
  fileId: number;
  name: string;
  timeSecs: number | null;
  createdMs: number;
  fileExists: boolean;
  width: number | null;
  height: number | null;
  size: number | null;
}

/** The size a shot's preview is laid out with (shots_preview_dims). */
export interface ShotPreviewDims {
  shotId: number;
  w: number;
  h: number;
}

/** Where a shot was taken from (shot_source_info). */
export interface ShotSource {
  shotId: number;
  videoName: string;
  fileName: string;
  timeSecs: number | null;
  hash: string;
  duration: number | null;
  width: number | null;
  height: number | null;
}

/** The tag links of many shots (shot_tags_map). */
export interface ShotTagsMap {
  links: ShotTagLinks[];
}

export interface ShotTagsClearSummary {
  cleared: number;
  repinned: number;
}

/** A shot's annotation document. */
export interface ShotAnnotation {
  shotId: number;
  v: number;
  items: Json;
  updatedMs: number;
}

/** The annotation items of one shot of an evidence item. */
export interface ShotAnnotationItems {
  shotId: number;
  items: Json;
}

/** A document draft's model text and revision (doc_draft_get). */
export type DocDraft = [model: string, revision: number];
/** A draft snapshot: its id, revision and time (doc_draft_history). */
export type DocDraftEntry = [id: number, revision: number, savedMs: number];
/** The evidence item and shot the viewer window was opened on (viewer_target). */
export type ViewerTarget = [projectId: string, shotId: number];

/** The figures of a case folder (case_stats). */
export interface CaseStats {
  videos: number;
  shots: number;
  tags: number;
  exports: number;
}

/** A video file inside a case folder (list_case_videos). */
export interface CaseVideo {
  srcPath: string;
  name: string;
}

/** What copy_dir_recursive copied. */
export interface CopyTotals {
  files: number;
  bytes: number;
}

/** What archive_case_with_videos did. */
export interface ArchiveResult {
  videoCount: number;
  videoBytes: number;
  removedSource: boolean;
}

/** A case folder of the case library (case_scan). */
export interface CaseFolderEntry {
  dir: string;
  name: string;
  createdMs: number;
}

/** A video file's hash and the time it took (hash_video). */
export interface VideoHash {
  hash: string;
  sizeBytes: number;
  ms: number;
}

/** A file's times; null where the file system does not tell. */
export interface FileTime {
  createdMs?: number | null;
  modifiedMs?: number | null;
}
/** The times of files, by the path asked for (file_times). */
export type FileTimes = Record<string, FileTime>;

/** A category of an evidence item's videos: its name and how many videos carry it. */
export type VideoCategoryCount = [name: string, count: number];
/** A trust mark of a video file: the file id, the mark's name and its value. */
export type VideoTrustEntry = [fileId: number, name: string, value: string];
