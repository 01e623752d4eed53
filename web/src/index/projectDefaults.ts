// Defaults of a new evidence item, the normalisation of its stored settings, the naming
// language of a case and the fixed folder names inside an evidence item.
import { currentUiLocale, translateIn } from '../i18n';
import { trimTrailingSeparators } from './paths';
import type {
  AnnotateSetting, CompressSetting, DedupSetting, LayoutSetting, ModeSetting, ProjectSetting, ProjectView, VideoFile,
  VideoSort,
} from './types';

export type NamingLanguage = 'en-US' | 'zh-CN' | 'zh-Hant';

export interface NamingDefaults {
  videoNameTemplate: string;
  bookTitle: string;
  coverTitle: string;
  trustTitle: string;
}

/** The meta keys the four defaults are stored under, in record order. */
export const namingMetaKeys: Record<keyof NamingDefaults, string> = {
  videoNameTemplate: 'default_video_name',
  bookTitle: 'default_book_title',
  coverTitle: 'default_cover_title',
  trustTitle: 'default_trust_title',
};
export const NAMING_LANGUAGE_KEY = 'default_naming_language';

const namingTextKeys: Record<keyof NamingDefaults, string> = {
  videoNameTemplate: 'projmsg.default.name',
  bookTitle: 'doc.bookName',
  coverTitle: 'doc.cover.defaultTitle',
  trustTitle: 'project_settings.trust.title',
};

/** What older versions stored as the English book title: the program's name. */
const LEGACY_BOOK_TITLE = 'Quillmark';

/** A stored book title as it reads now: the program's name, stored by older versions, reads as the book's English name. */
export function shownBookTitle(stored: string): string {
  return stored.trim() === LEGACY_BOOK_TITLE ? translateIn('en-US', 'doc.bookName') : stored;
}

export function namingLanguage(locale: string = currentUiLocale()): NamingLanguage {
  if (/^zh-(Hant|TW|HK)/.test(locale)) return 'zh-Hant';
  if (locale.startsWith('zh')) return 'zh-CN';
  return 'en-US';
}

/** The four default names in the naming language of a locale; the template keeps "{count}". */
export function defaultNamingFor(locale: string = currentUiLocale()): NamingDefaults {
  const lang = namingLanguage(locale);
  const text = (k: keyof NamingDefaults) => translateIn(lang, namingTextKeys[k], { count: '{count}' });
  return {
    videoNameTemplate: text('videoNameTemplate'),
    bookTitle: text('bookTitle'),
    coverTitle: text('coverTitle'),
    trustTitle: text('trustTitle'),
  };
}

export const layoutDefaults: Readonly<LayoutSetting> = Object.freeze({
  cols: 3,
  rows: 2,
  marginPt: 30,
  fillPct: 95,
  headerText: '',
  showPageNo: true,
  showFileName: true,
  showTotalPages: true,
  pageStart: 1,
  verticalFirst: false,
  evidenceList: true,
  sortMode: 'pointAsc',
  landscape: false,
});

export const compressDefaults: Readonly<CompressSetting> = Object.freeze({
  format: 'webp',
  quality: 80,
  maxWidth: 0,
  resPct: 100,
});

export const videoSortDefaults: Readonly<VideoSort> = Object.freeze({ by: 'manual', dir: 1 });
export const annotateDefaults: Readonly<AnnotateSetting> = Object.freeze({ tool: 'text', color: '#e53935', fontSize: 28 });
export const dedupDefaults: Readonly<DedupSetting> = Object.freeze({ realtime: false, global: true, precision: 92 });

/** A stored value that is not a plain object counts as an empty object. */
export function plainObject(v: unknown): Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

function normalizeMode<T extends object>(stored: unknown, defaults: Readonly<T>): ModeSetting<T> {
  const s = plainObject(stored);
  const base = { ...defaults, ...plainObject(s.default) } as T;
  return {
    mode: s.mode === 'advanced' ? 'advanced' : 'simple',
    simple: { ...base, ...plainObject(s.simple) },
    advanced: { ...base, ...plainObject(s.advanced) },
    default: base,
  };
}

/** An evidence item's stored setting with every level completed from the defaults. */
export function normalizeProjectSetting(stored: unknown): ProjectSetting {
  const s = plainObject(stored);
  return {
    layout: normalizeMode(s.layout, layoutDefaults),
    compress: normalizeMode(s.compress, compressDefaults),
  };
}

/** A new local id: the time in base 36 and a few random base-36 characters. */
export function newLocalId(): string {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

export function emptyProjectView(name: string): ProjectView {
  return {
    id: newLocalId(),
    name,
    videos: [],
    currentVideoPath: '',
    videoSort: { ...videoSortDefaults },
    workDir: '',
    screenshotDir: '',
    outDir: '',
    scaleCounter: 1,
    setting: normalizeProjectSetting(undefined),
    annotate: { ...annotateDefaults },
    dedup: { ...dedupDefaults },
  };
}

/** The path under which a video file is used: its copy in the case when the case copies videos. */
export function resolveVideoFilePath(
  caseDir: string,
  file: Pick<VideoFile, 'inCaseFileName' | 'originFilepath'>,
  copyToCase: boolean,
): string {
  if (copyToCase && file.inCaseFileName && caseDir) {
    return `${trimTrailingSeparators(caseDir)}/videos/${file.inCaseFileName}`;
  }
  return file.originFilepath ?? '';
}

export function projectDirsFor(workDir: string): { screenshotDir: string; outDir: string } {
  const w = trimTrailingSeparators(workDir);
  return { screenshotDir: `${w}/shots`, outDir: `${w}/output` };
}

const below = (dir: string, name: string) => (dir ? `${trimTrailingSeparators(dir)}/${name}` : '');

/** Full-size shots of an evidence item. */
export const rawShotDir = (view: Pick<ProjectView, 'screenshotDir'>) => below(view.screenshotDir, 'raw');
/** Thumbnails of an evidence item's shots. */
export const thumbDir = (view: Pick<ProjectView, 'screenshotDir'>) => below(view.screenshotDir, '.thumbs');
/** Transcoded playback copies of an evidence item's videos (the name is the same in every language). */
export const transcodeDir = (view: Pick<ProjectView, 'workDir'>) => below(view.workDir, '转码');
