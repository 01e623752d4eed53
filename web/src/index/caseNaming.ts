// The four default names a case keeps in its meta table, in the language the case was set up in.
import { loadTextTables } from '../i18n';
import { appApi } from './appApi';
import { openCaseId } from './caseState';
import {
  defaultNamingFor, namingLanguage, namingMetaKeys, NAMING_LANGUAGE_KEY, shownBookTitle, type NamingDefaults,
} from './projectDefaults';

const cache = new Map<string, NamingDefaults>();
const fields = Object.keys(namingMetaKeys) as (keyof NamingDefaults)[];

/** The open case's default names; missing ones are completed in the UI language and stored. */
export async function caseNamingDefaults(): Promise<NamingDefaults> {
  const caseId = openCaseId();
  const cached = cache.get(caseId);
  if (cached) return { ...cached };
  // Names are stored in the naming language's own words: without its table nothing is stored.
  const tablesHere = await loadTextTables(namingLanguage()).then(() => true, () => false);
  const fallback = defaultNamingFor();
  if (!caseId || !tablesHere) return fallback;
  try {
    const stored = await Promise.all(fields.map((f) => appApi.caseMetaGet(namingMetaKeys[f])));
    const record = { ...fallback };
    const missing: (keyof NamingDefaults)[] = [];
    fields.forEach((f, i) => {
      const v = stored[i];
      if (typeof v === 'string' && v !== '') record[f] = f === 'bookTitle' ? shownBookTitle(v) : v;
      else missing.push(f);
    });
    if (missing.length > 0) {
      await Promise.all([
        ...missing.map((f) => appApi.caseMetaSet(namingMetaKeys[f], record[f])),
        appApi.caseMetaSet(NAMING_LANGUAGE_KEY, namingLanguage()),
      ]);
    }
    cache.set(caseId, record);
    return { ...record };
  } catch {
    // Not cached: names not stored yet are read, and written, again on the next use.
    return fallback;
  }
}

/** Writes the defaults of a locale's naming language into the open case; a failed write rejects. */
export async function resetCaseNamingDefaults(locale?: string): Promise<NamingDefaults> {
  await loadTextTables(namingLanguage(locale));
  const values = defaultNamingFor(locale);
  const caseId = openCaseId();
  if (caseId) {
    await Promise.all([
      ...fields.map((f) => appApi.caseMetaSet(namingMetaKeys[f], values[f])),
      appApi.caseMetaSet(NAMING_LANGUAGE_KEY, namingLanguage(locale)),
    ]);
    cache.set(caseId, values);
  }
  return { ...values };
}

/** Forgets every cached entry (tests). */
export function clearCaseNamingCache(): void {
  cache.clear();
}
