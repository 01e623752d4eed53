// The text tables against the English one: the same keys, the same placeholders, a text in each,
// and nothing left in English but the names the program keeps in every language.
import { describe, expect, it } from 'vitest';
import { loadAllTextTables, textVariables } from './index';
import { tableIds, type TableId } from '../lib/locales';
import untranslatedNames from './untranslated_names.json';

const textTables = await loadAllTextTables();

// Tables whose translation has not landed yet: what they hold is checked, not that it is whole.
const tablesInProgress: readonly TableId[] = [];

const en = textTables.en;
const names = new Set<string>(untranslatedNames);
/** A text with nothing to translate: no letter outside its placeholders ("{count}", "‹ {n}", ", "). */
const hasWords = (text: string) => /\p{L}/u.test(text.replace(/\{[A-Za-z0-9_]+\}/g, ''));

describe('the English table', () => {
  it('every plural expression parses and has "other"', () => {
    const bad = Object.entries(en).filter(([, text]) => textVariables(text) === null).map(([k]) => k);
    expect(bad).toEqual([]);
  });

  it('the names kept untranslated are English texts, listed once in order', () => {
    const texts = new Set(Object.values(en));
    expect(untranslatedNames.filter((n) => !texts.has(n))).toEqual([]);
    expect(untranslatedNames).toEqual([...new Set(untranslatedNames)].sort());
  });
});

describe.each(tableIds.filter((id) => id !== 'en').map((id) => [id]))('the %s table', (id) => {
  const table = textTables[id];

  it.skipIf(tablesInProgress.includes(id))('has exactly the English keys', () => {
    expect(Object.keys(en).filter((k) => !(k in table))).toEqual([]);
  });

  it('has no key the English table lacks', () => {
    expect(Object.keys(table).filter((k) => !(k in en))).toEqual([]);
  });

  it('has a text for every key, with the placeholders of its English text', () => {
    const faults: string[] = [];
    for (const [k, text] of Object.entries(table)) {
      if (!(k in en)) continue;
      if (typeof text !== 'string' || text.trim() === '') {
        faults.push(`${k}: empty`);
        continue;
      }
      const vars = textVariables(text);
      if (vars === null) faults.push(`${k}: malformed plural in ${JSON.stringify(text)}`);
      else if (vars.join() !== textVariables(en[k])!.join()) faults.push(`${k}: {${vars.join('} {')}} for {${textVariables(en[k])!.join('} {')}}`);
    }
    expect(faults).toEqual([]);
  });

  it('keeps a text in English only for a listed name', () => {
    const english = Object.entries(table)
      .filter(([k, text]) => text === en[k] && hasWords(text) && !names.has(text))
      .map(([k, text]) => `${k}: ${text}`);
    expect(english).toEqual([]);
  });
});
