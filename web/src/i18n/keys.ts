import keyList from './keys.json';
import type { TableId } from './locales';

/** Every text key of the page. The English and simplified Chinese tables are meant to hold all of them. */
export const textKeys: readonly string[] = keyList;

const fullTableOnly = new Set(['setup.fallback', 'cases.import.fixedpaths', 'doc.refresh.count', 'help.key.tag', 'help.search.ph2']);

/**
 * Whether a key belongs only to the English and simplified Chinese tables: the help centre's
 * longer texts and a few notices, which the other languages show in English (traditional
 * Chinese in simplified Chinese).
 */
export function isFullTableOnlyKey(key: string): boolean {
  return fullTableOnly.has(key) || /^help\.(concept|demo|flow|grp|intro|mod|sec|toc|faq5|faq6)\./.test(key);
}

/** The keys a table is meant to hold; a key it lacks falls back. */
export function tableKeys(id: TableId): string[] {
  return id === 'en' || id === 'zh-CN' ? [...textKeys] : textKeys.filter((k) => !isFullTableOnlyKey(k));
}
