import keyList from './keys.json';

/** Every text key of the page. The English and simplified Chinese tables are meant to hold all of them. */
export const textKeys: readonly string[] = keyList;
