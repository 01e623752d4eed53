// The UI locales in the order the language choices list them. Three English variants share one
// text table, so 16 locales use 14 tables.
export const uiLocales = [
  'en-US', 'en-GB', 'en-IN', 'de-DE', 'fr-FR', 'es-419', 'it-IT', 'nl-NL',
  'pt-BR', 'zh-CN', 'zh-Hant', 'ja-JP', 'ko-KR', 'ru-RU', 'id-ID', 'vi-VN',
] as const;

export type UiLocale = (typeof uiLocales)[number];

export type LocaleSetting = UiLocale | 'system';

export function isUiLocale(value: unknown): value is UiLocale {
  return typeof value === 'string' && (uiLocales as readonly string[]).includes(value);
}

export const tableIds = [
  'en', 'de-DE', 'fr-FR', 'es-419', 'it-IT', 'nl-NL', 'pt-BR',
  'zh-CN', 'zh-Hant', 'ja-JP', 'ko-KR', 'ru-RU', 'id-ID', 'vi-VN',
] as const;

export type TableId = (typeof tableIds)[number];

export function tableOf(locale: UiLocale): TableId {
  return locale.startsWith('en-') ? 'en' : (locale as TableId);
}
