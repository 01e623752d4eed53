import { describe, expect, it } from 'vitest';
import { breakLines, docxFontName, fontStack, setDocumentFontLanguage, textWidth } from './text';

describe('text width estimate', () => {
  it.each([
    ['mmmm', 34],
    ['iiii', 12],
    ['证据', 20],
    ['ab', 11],
    ['（）', 20],
    ['😀', 5.5],
    ['', 0],
  ])('measures "%s" at 10 pt as %s', (text, want) => {
    expect(textWidth(text, 10)).toBeCloseTo(want, 10);
    expect(textWidth(text, 10, 'bold')).toBeCloseTo(want, 10);
  });
});

describe('line breaking', () => {
  const three = 30; // three wide characters at 10 pt
  it.each([
    ['an empty text', '', 100, ['']],
    ['line feeds', 'a\n\nb', 100, ['a', '', 'b']],
    ['a full stop that may not begin a line', '一二三。', three, ['一二', '三。']],
    ['a bracket that may not end a line', '一二（三', three, ['一二', '（三']],
    ['a closing bracket with its character', '一二三）四', three, ['一二', '三）四']],
    ['Latin split between letters without a hyphen', 'abcdefgh', 22, ['abcd', 'efgh']],
    ['mixed Chinese and Latin', '证据abc证据', 31, ['证据ab', 'c证据']],
    ['a width below one character', '证据', 3, ['证', '据']],
    ['one punctuation mark alone on a narrow line', '。。', 3, ['。', '。']],
  ])('breaks %s', (_name, text, width, want) => {
    expect(breakLines(text, width, 10)).toEqual(want);
  });

  it('never makes a line wider than the width unless punctuation moved down with a character', () => {
    const text = '本证据由当事人提交，用于证明被告于2023年3月在网络平台（某某网）上发布了侵权内容。Screenshot 17 shows the page.';
    for (const width of [40, 55, 80, 133]) {
      const lines = breakLines(text, width, 10);
      expect(lines.join('')).toBe(text);
      for (const line of lines) {
        if (textWidth(line, 10) > width) expect(line.length).toBeLessThanOrEqual(2);
        expect(line.startsWith('，') || line.startsWith('。') || line.startsWith('）')).toBe(false);
        expect(line.endsWith('（')).toBe(false);
      }
    }
  });
});

describe('fonts by script', () => {
  it('follows the current document language and names the CJK and Liberation families', () => {
    setDocumentFontLanguage('zh-CN');
    expect(fontStack('serif')).toContain('"Noto Serif CJK SC"');
    expect(docxFontName('sans')).toBe('Microsoft YaHei');
    expect(fontStack('sans', 'zh-Hant')).toContain('"Noto Sans CJK TC"');
    expect(fontStack('serif', 'de-DE')).toMatch(/^"Times New Roman", "Liberation Serif"/);
    expect(docxFontName('serif', 'ko-KR')).toBe('Batang');
    expect(docxFontName('sans', 'ja-JP')).toBe('MS Gothic');
  });
});
