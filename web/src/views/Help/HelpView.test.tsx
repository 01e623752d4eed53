import { describe, expect, it } from 'vitest';
import { translateIn } from '../../i18n';
import { filterHelp } from './HelpView';

const en = (key: string) => translateIn('en-US', key);
const zh = (key: string) => translateIn('zh-CN', key);

describe('help search', () => {
  it('keeps every entry for an empty or blank query', () => {
    const all = filterHelp('', en);
    expect(all.features.length * all.questions.length).toBeGreaterThan(0);
    expect(filterHelp('  ', zh)).toEqual(all);
  });

  it.each([
    ['THUMBNAILS', 0, 1, en],
    ['sha-256', 1, 0, en],
    ['zzz-nothing', 0, 0, en],
    ['未分类', 1, 1, zh],
  ])('"%s" keeps %i features and %i questions', (query, features, questions, text) => {
    const r = filterHelp(query, text);
    expect([r.features.length, r.questions.length]).toEqual([features, questions]);
  });
});
