import { isUiLocale, type LocaleSetting } from './locales';
import { storageGet, storageSet } from './storage';

export const SETTINGS_KEY = 'nubix.settings';

export const transcodePresets = ['low', 'medium', 'high', 'auto'] as const;
export type TranscodePreset = (typeof transcodePresets)[number];

/** The user's settings for this machine, kept as one JSON record in local storage. */
export interface AppSettings {
  lawFirm: string;
  lawyer: string;
  caseRoot: string;
  transcodePreset: TranscodePreset;
  locale: LocaleSetting;
  docLocale: 'ui' | 'zh-CN' | 'en-US';
  docLocaleTouched: boolean;
  docProfile?: string;
  termOverrides?: Record<string, string>;
  termOverridesProfile?: string;
  termOverridesByProfile?: Record<string, Record<string, string>>;
  customPaper?: string;
  customDateFormat?: string;
  dateFormatOverride?: string;
  uiZoom?: number;
  numberStyleOverride?: 'western' | 'european' | 'space' | 'indian';
  currencyOverride?: string;
  sizeUnitOverride?: 'metric' | 'binary';
  fontFamilyOverride?: 'serif' | 'sans';
  fontSizeOverride?: number;
}

export function defaultSettings(): AppSettings {
  return {
    lawFirm: '',
    lawyer: '',
    caseRoot: '',
    transcodePreset: 'auto',
    locale: 'system',
    docLocale: 'ui',
    docLocaleTouched: false,
  };
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Applies the reader's rules to a parsed record: a field that is missing or not acceptable takes its default. */
export function normalizeSettings(raw: unknown): AppSettings {
  const s = defaultSettings();
  if (!isPlainObject(raw)) return s;
  const text = (k: string) => (typeof raw[k] === 'string' ? (raw[k] as string) : undefined);
  const num = (k: string) => (typeof raw[k] === 'number' ? (raw[k] as number) : undefined);
  // Fields taken as stored are not checked; a stored null counts as absent.
  const asStored = (k: string) => (raw[k] === null || raw[k] === undefined ? undefined : raw[k]);

  s.lawFirm = text('lawFirm') ?? s.lawFirm;
  s.lawyer = text('lawyer') ?? s.lawyer;
  s.caseRoot = text('caseRoot') ?? s.caseRoot;
  const preset = raw.transcodePreset;
  if ((transcodePresets as readonly unknown[]).includes(preset)) s.transcodePreset = preset as TranscodePreset;
  if (raw.locale === 'system' || isUiLocale(raw.locale)) s.locale = raw.locale as LocaleSetting;
  s.docLocaleTouched = raw.docLocaleTouched === true;
  if (s.docLocaleTouched && (raw.docLocale === 'zh-CN' || raw.docLocale === 'en-US')) s.docLocale = raw.docLocale;

  const out = s as unknown as Record<string, unknown>;
  const put = (k: string, v: unknown) => {
    if (v !== undefined) out[k] = v;
  };
  put('docProfile', asStored('docProfile'));
  put('termOverrides', isPlainObject(raw.termOverrides) ? raw.termOverrides : undefined);
  put('termOverridesProfile', asStored('termOverridesProfile'));
  put('termOverridesByProfile', isPlainObject(raw.termOverridesByProfile) ? raw.termOverridesByProfile : undefined);
  put('customPaper', asStored('customPaper'));
  put('customDateFormat', text('customDateFormat'));
  put('dateFormatOverride', text('dateFormatOverride'));
  put('uiZoom', num('uiZoom'));
  put('numberStyleOverride', asStored('numberStyleOverride'));
  put('currencyOverride', text('currencyOverride'));
  put('sizeUnitOverride', asStored('sizeUnitOverride'));
  put('fontFamilyOverride', asStored('fontFamilyOverride'));
  put('fontSizeOverride', num('fontSizeOverride'));
  return s;
}

/** Reads the settings record; anything unreadable gives the defaults. */
export function readSettings(): AppSettings {
  const text = storageGet(SETTINGS_KEY);
  if (text === null) return defaultSettings();
  try {
    return normalizeSettings(JSON.parse(text));
  } catch {
    // A record that is not JSON is no record: the defaults hold, as for none at all.
    return defaultSettings();
  }
}

/** Stores the record whole; a refused write is lost without an error. */
export function writeSettings(record: AppSettings): void {
  storageSet(SETTINGS_KEY, JSON.stringify(record));
}

export type SettingsChange = Partial<AppSettings> | ((current: AppSettings) => AppSettings);

/**
 * Reads the stored record, applies one change and writes it back. Every writer goes through
 * here for each change, so a writer never puts back fields that another one changed after it
 * read the record. A field given as undefined is removed from the record.
 */
export function updateSettings(change: SettingsChange): AppSettings {
  const current = readSettings();
  const next = typeof change === 'function' ? change(current) : { ...current, ...change };
  for (const key of Object.keys(next) as (keyof AppSettings)[]) {
    if (next[key] === undefined) delete next[key];
  }
  writeSettings(next);
  return next;
}
