import { useSyncExternalStore } from 'react';
import { readSettings } from '../index/settings';
import { isUiLocale, tableOf, type LocaleSetting, type TableId, type UiLocale } from './locales';
import en from './locales/en.json';
import deDE from './locales/de-DE.json';
import frFR from './locales/fr-FR.json';
import es419 from './locales/es-419.json';
import itIT from './locales/it-IT.json';
import nlNL from './locales/nl-NL.json';
import ptBR from './locales/pt-BR.json';
import zhCN from './locales/zh-CN.json';
import zhHant from './locales/zh-Hant.json';
import jaJP from './locales/ja-JP.json';
import koKR from './locales/ko-KR.json';
import ruRU from './locales/ru-RU.json';
import idID from './locales/id-ID.json';
import viVN from './locales/vi-VN.json';

export { uiLocales, isUiLocale, localeDisplayNames, type UiLocale, type LocaleSetting } from './locales';

export type TextTable = Readonly<Record<string, string>>;
export type TextParams = Readonly<Record<string, unknown>>;

export const textTables: Readonly<Record<TableId, TextTable>> = {
  en,
  'de-DE': deDE,
  'fr-FR': frFR,
  'es-419': es419,
  'it-IT': itIT,
  'nl-NL': nlNL,
  'pt-BR': ptBR,
  'zh-CN': zhCN,
  'zh-Hant': zhHant,
  'ja-JP': jaJP,
  'ko-KR': koKR,
  'ru-RU': ruRU,
  'id-ID': idID,
  'vi-VN': viVN,
};

/** The nearest UI locale for a system language tag; any language we do not offer gives en-US. */
export function mapSystemLanguage(tag: string): UiLocale {
  const s = (tag ?? '').toLowerCase();
  if (s.startsWith('zh')) {
    return ['hant', 'tw', 'hk', 'mo'].some((m) => s.includes(m)) ? 'zh-Hant' : 'zh-CN';
  }
  if (s.startsWith('en')) {
    if (['en-gb', 'en-au', 'en-nz', 'en-sg'].includes(s)) return 'en-GB';
    if (s === 'en-in') return 'en-IN';
    return 'en-US';
  }
  const byPrefix: [string, UiLocale][] = [
    ['es', 'es-419'], ['pt', 'pt-BR'], ['fr', 'fr-FR'], ['de', 'de-DE'], ['ru', 'ru-RU'], ['id', 'id-ID'],
    ['vi', 'vi-VN'], ['ja', 'ja-JP'], ['ko', 'ko-KR'], ['it', 'it-IT'], ['nl', 'nl-NL'],
  ];
  for (const [prefix, locale] of byPrefix) if (s.startsWith(prefix)) return locale;
  return 'en-US';
}

function systemLanguageTag(): string {
  return globalThis.navigator?.language ?? '';
}

/** The locale in force for a setting: a UI locale as it is, anything else follows the system. */
export function resolveUiLocale(setting: unknown, systemTag: string = systemLanguageTag()): UiLocale {
  return isUiLocale(setting) ? setting : mapSystemLanguage(systemTag);
}

const formatters = new Map<UiLocale, Intl.NumberFormat>();

function formatNumberIn(locale: UiLocale, n: number): string {
  let f = formatters.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 3 });
    formatters.set(locale, f);
  }
  return f.format(n);
}

function fill(locale: UiLocale, text: string, params?: TextParams): string {
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const v = params[name];
    if (v === null || v === undefined) return whole;
    return typeof v === 'number' ? formatNumberIn(locale, v) : String(v);
  });
}

function lookup(locale: UiLocale, key: string): string | undefined {
  const own = textTables[tableOf(locale)][key];
  if (own !== undefined) return own;
  if (locale === 'zh-Hant') {
    const simplified = textTables['zh-CN'][key];
    if (simplified !== undefined) return simplified;
  }
  return textTables.en[key];
}

/** The text of a key in a given locale; a key no table has comes back unchanged, unfilled. */
export function translateIn(locale: UiLocale, key: string, params?: TextParams): string {
  const text = lookup(locale, key);
  return text === undefined ? key : fill(locale, text, params);
}

/** Whether the English table has the key (the error texts test their codes with it). */
export function hasTextKey(key: string): boolean {
  return Object.prototype.hasOwnProperty.call(textTables.en, key);
}

function initialSetting(): LocaleSetting {
  const s = readSettings().locale;
  return s === 'system' || isUiLocale(s) ? s : 'system';
}

let uiLocale: UiLocale = resolveUiLocale(initialSetting());
const listeners = new Set<() => void>();

export function currentUiLocale(): UiLocale {
  return uiLocale;
}

/** The document language in force: the settings' own choice, else the UI language. */
export function currentDocLocale(): string {
  const s = readSettings();
  return s.docLocale !== 'ui' ? s.docLocale : uiLocale;
}

/** The text of a key in the UI language. */
export function t(key: string, params?: TextParams): string {
  return translateIn(uiLocale, key, params);
}

/** Marks the document with the UI language and names it in that language. */
export function applyDocumentLanguage(): void {
  if (typeof document === 'undefined') return;
  document.documentElement.lang = uiLocale;
  document.documentElement.dir = 'ltr';
  document.title = t('app.name');
}

/** Switches the UI language at once; the caller stores the setting itself. */
export function setUiLocale(setting: LocaleSetting): void {
  const next = resolveUiLocale(setting);
  if (next === uiLocale) return;
  uiLocale = next;
  applyDocumentLanguage();
  for (const l of Array.from(listeners)) l();
}

export function onUiLocaleChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Views re-render when the UI language changes. */
export function useI18n(): { t: typeof t; locale: UiLocale } {
  const locale = useSyncExternalStore(onUiLocaleChange, currentUiLocale, currentUiLocale);
  return { t, locale };
}
