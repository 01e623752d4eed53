import { useSyncExternalStore } from 'react';
import { readSettings } from '../lib/settings';
import { isUiLocale, tableIds, tableOf, type LocaleSetting, type TableId, type UiLocale } from '../lib/locales';
import en from './locales/en.json';

export { uiLocales, isUiLocale, localeDisplayNames, type UiLocale, type LocaleSetting } from '../lib/locales';

export type TextTable = Readonly<Record<string, string>>;
export type TextParams = Readonly<Record<string, unknown>>;

// English is in the page itself (every table falls back to it); each other table is a chunk of
// its own, fetched when a locale in use needs it, so the first page carries one table, not 14.
const tableChunks = import.meta.glob<TextTable>(['./locales/*.json', '!./locales/en.json'], { import: 'default' });
const loadedTables: Partial<Record<TableId, TextTable>> = { en };
const pendingTables = new Map<TableId, Promise<TextTable>>();

/** A table already here, or undefined while it has not been fetched. */
export function loadedTextTable(id: TableId): TextTable | undefined {
  return loadedTables[id];
}

function loadTable(id: TableId): Promise<TextTable> {
  const here = loadedTables[id];
  if (here) return Promise.resolve(here);
  let pending = pendingTables.get(id);
  if (!pending) {
    const chunk = tableChunks[`./locales/${id}.json`];
    if (!chunk) return Promise.reject(new Error(`no text table ${id}`));
    pending = chunk().then(
      (table) => {
        loadedTables[id] = table;
        pendingTables.delete(id);
        return table;
      },
      (error: unknown) => {
        // A failed fetch is tried again by the next caller.
        pendingTables.delete(id);
        throw error;
      },
    );
    pendingTables.set(id, pending);
  }
  return pending;
}

/** The tables a locale's texts come from: its own, then Simplified Chinese for Traditional. */
function tablesFor(locale: UiLocale): TableId[] {
  return locale === 'zh-Hant' ? ['zh-Hant', 'zh-CN'] : [tableOf(locale)];
}

function hasTablesFor(locale: UiLocale): boolean {
  return tablesFor(locale).every((id) => loadedTables[id] !== undefined);
}

/** Fetches the tables a locale needs; until they are here its texts come from English. */
export async function loadTextTables(locale: UiLocale): Promise<void> {
  await Promise.all(tablesFor(locale).map(loadTable));
}

/** Every table, fetched (the table checks and tests that compare languages). */
export async function loadAllTextTables(): Promise<Readonly<Record<TableId, TextTable>>> {
  await Promise.all(tableIds.map(loadTable));
  return loadedTables as Record<TableId, TextTable>;
}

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

// Every UI locale writes a whole number below a thousand in plain ASCII digits, as String does;
// the common small counts skip the number format, whose first use loads the locale's data.
function formatNumberIn(locale: UiLocale, n: number): string {
  if (Number.isInteger(n) && n > -1000 && n < 1000 && !Object.is(n, -0)) return String(n);
  let f = formatters.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 3 });
    formatters.set(locale, f);
  }
  return f.format(n);
}

const pluralRules = new Map<UiLocale, Intl.PluralRules>();

function pluralCategory(locale: UiLocale, n: number): string {
  let r = pluralRules.get(locale);
  if (!r) {
    r = new Intl.PluralRules(locale);
    pluralRules.set(locale, r);
  }
  return r.select(n);
}

/** The index of the brace that closes the one at `open`, or -1. */
function closingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return i;
  }
  return -1;
}

/** The arms of a plural expression's body ("one {# file} other {# files}"), or null when malformed. */
function pluralArms(body: string): Map<string, string> | null {
  const arms = new Map<string, string>();
  let i = 0;
  for (;;) {
    while (i < body.length && /\s/.test(body[i])) i++;
    if (i === body.length) break;
    const selector = /^(=\d+(?:\.\d+)?|zero|one|two|few|many|other)\s*\{/.exec(body.slice(i));
    if (!selector || arms.has(selector[1])) return null;
    const open = i + selector[0].length - 1;
    const close = closingBrace(body, open);
    if (close < 0) return null;
    arms.set(selector[1], body.slice(open + 1, close));
    i = close + 1;
  }
  return arms.has('other') ? arms : null;
}

/** `#` of an arm, outside the arm's own nested braces, stands for the formatted number. */
function replaceHash(arm: string, number: string): string {
  let out = '';
  let depth = 0;
  for (const ch of arm) {
    if (ch === '{') depth++;
    else if (ch === '}') depth--;
    out += ch === '#' && depth === 0 ? number : ch;
  }
  return out;
}

const malformed = Symbol('malformed');

/**
 * Fills plain placeholders ("{name}") and plural expressions
 * ("{count, plural, =0 {none} one {# file} other {# files}}"): an exact "=N" arm first, then the
 * locale's plural category, then "other". A placeholder or plural without a value stays as it stands.
 */
function fillPart(locale: UiLocale, text: string, params: TextParams): string | typeof malformed {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const open = text.indexOf('{', i);
    if (open < 0) {
      out += text.slice(i);
      break;
    }
    out += text.slice(i, open);
    const plain = /^\{([A-Za-z0-9_]+)\}/.exec(text.slice(open));
    if (plain) {
      const name = plain[1];
      const v = Object.prototype.hasOwnProperty.call(params, name) ? params[name] : undefined;
      out += v === null || v === undefined ? plain[0] : typeof v === 'number' ? formatNumberIn(locale, v) : String(v);
      i = open + plain[0].length;
      continue;
    }
    const plural = /^\{\s*([A-Za-z0-9_]+)\s*,\s*plural\s*,/.exec(text.slice(open));
    if (!plural) {
      out += '{';
      i = open + 1;
      continue;
    }
    const close = closingBrace(text, open);
    if (close < 0) return malformed;
    const arms = pluralArms(text.slice(open + plural[0].length, close));
    if (!arms) return malformed;
    const name = plural[1];
    const v = Object.prototype.hasOwnProperty.call(params, name) ? params[name] : undefined;
    if (v === null || v === undefined) {
      out += text.slice(open, close + 1);
    } else {
      // A value that is no number (a caller's own formatted figure) takes the "other" arm as it is.
      const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
      const counted = Number.isFinite(n);
      const arm = (counted ? arms.get(`=${n}`) ?? arms.get(pluralCategory(locale, n)) : undefined) ?? arms.get('other')!;
      const filled = fillPart(locale, replaceHash(arm, counted ? formatNumberIn(locale, n) : String(v)), params);
      if (filled === malformed) return malformed;
      out += filled;
    }
    i = close + 1;
  }
  return out;
}

/**
 * The variable names a text uses, plain or plural (arms included), sorted and unique; null when a
 * plural expression in it is malformed or lacks "other". The table checks compare translations with it.
 */
export function textVariables(text: string): string[] | null {
  const names = new Set<string>();
  const walk = (part: string): boolean => {
    let i = 0;
    for (;;) {
      const open = part.indexOf('{', i);
      if (open < 0) return true;
      const plain = /^\{([A-Za-z0-9_]+)\}/.exec(part.slice(open));
      if (plain) {
        names.add(plain[1]);
        i = open + plain[0].length;
        continue;
      }
      const plural = /^\{\s*([A-Za-z0-9_]+)\s*,\s*plural\s*,/.exec(part.slice(open));
      if (!plural) {
        i = open + 1;
        continue;
      }
      const close = closingBrace(part, open);
      const arms = close < 0 ? null : pluralArms(part.slice(open + plural[0].length, close));
      if (!arms) return false;
      names.add(plural[1]);
      for (const arm of arms.values()) if (!walk(arm)) return false;
      i = close + 1;
    }
  };
  return walk(text) ? [...names].sort() : null;
}

/** A text with its placeholders filled; a text whose plural syntax is malformed shows as it stands. */
export function fillText(locale: UiLocale, text: string, params?: TextParams): string {
  if (!params) return text;
  const filled = fillPart(locale, text, params);
  return filled === malformed ? text : filled;
}

function lookup(locale: UiLocale, key: string): string | undefined {
  for (const id of tablesFor(locale)) {
    const text = loadedTables[id]?.[key];
    if (text !== undefined) return text;
  }
  return en[key as keyof typeof en];
}

/** The text of a key in a given locale; a key no table has comes back unchanged, unfilled. */
export function translateIn(locale: UiLocale, key: string, params?: TextParams): string {
  const text = lookup(locale, key);
  return text === undefined ? key : fillText(locale, text, params);
}

/** Whether the English table has the key (the error texts test their codes with it). */
export function hasTextKey(key: string): boolean {
  return Object.prototype.hasOwnProperty.call(en, key);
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

function switchTo(next: UiLocale): void {
  if (next === uiLocale) return;
  uiLocale = next;
  applyDocumentLanguage();
  for (const l of Array.from(listeners)) l();
}

let lastRequest = 0;

/**
 * Switches the UI language: at once when its tables are here, else once they have arrived (a
 * later switch wins over one still waiting). A table that cannot be fetched leaves the language
 * as it was and rejects. The caller stores the setting itself.
 */
export function setUiLocale(setting: LocaleSetting): Promise<void> {
  const next = resolveUiLocale(setting);
  const request = ++lastRequest;
  if (hasTablesFor(next)) {
    switchTo(next);
    return Promise.resolve();
  }
  return loadTextTables(next).then(() => {
    if (request === lastRequest) switchTo(next);
  });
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
