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

/** How each UI locale names itself in the language choices. */
export const localeDisplayNames: Readonly<Record<UiLocale, string>> = {
  'zh-CN': '简体中文',
  'zh-Hant': '繁體中文',
  'en-US': 'English (US)',
  'en-GB': 'English (UK)',
  'en-IN': 'English (India)',
  'es-419': 'Español (Latinoamérica)',
  'ja-JP': '日本語',
  'ko-KR': '한국어',
  'pt-BR': 'Português (Brasil)',
  'fr-FR': 'Français',
  'de-DE': 'Deutsch',
  'ru-RU': 'Русский',
  'id-ID': 'Bahasa Indonesia',
  'vi-VN': 'Tiếng Việt',
  'it-IT': 'Italiano',
  'nl-NL': 'Nederlands',
};
