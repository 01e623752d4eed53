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
    ['a Latin word wider than the line with hyphens', 'abcdefgh', 22, ['abc-', 'def-', 'gh']],
    ['a word that holds a digit without hyphens', 'ab12cd34', 22, ['ab12', 'cd34']],
    ['Latin words whole, at the blanks', 'ab cd ef', 22, ['ab', 'cd', 'ef']],
    ['after a dash inside a word', 'ab-cdefg', 40, ['ab-', 'cdefg']],
    ['mixed Chinese and Latin, the Latin word kept whole', '证据abc证据', 31, ['证据', 'abc证', '据']],
    ['a width below one character', '证据', 3, ['证', '据']],
    ['one punctuation mark alone on a narrow line', '。。', 3, ['。', '。']],
  ])('breaks %s', (_name, text, width, want) => {
    expect(breakLines(text, width, 10)).toEqual(want);
  });

  it('never makes a line wider than the width unless punctuation moved down with a character', () => {
    const text = '本证据由当事人提交，用于证明被告于2023年3月在网络平台（某某网）上发布了侵权内容。Screenshot 17 shows the page.';
    for (const width of [40, 55, 80, 133]) {
      const lines = breakLines(text, width, 10);
      // Only blanks at the breaks and the hyphens of cut words are not the text's own.
      expect(lines.join('').replace(/[\s-]/g, '')).toBe(text.replace(/\s/g, ''));
      for (const line of lines) {
        if (textWidth(line, 10) > width) expect(line.length).toBeLessThanOrEqual(2);
        expect(line.startsWith('，') || line.startsWith('。') || line.startsWith('）')).toBe(false);
        expect(line.endsWith('（')).toBe(false);
      }
    }
  });

  // Headings as the layout breaks them: bold 20 points across the content width of A4 portrait.
  const A4_CONTENT = 595.28 - 2 * 56;
  it.each([
    ['Vehicle camera footage recorded before the collision at the north gate of the parking structure', 20],
    ['Statements of the witnesses interviewed after the incident, with their signatures', 20],
    ['Photographs of the damaged rear bumper and the licence plate', 14],
    ['Counterclaimant’s uncharacteristically incomprehensible correspondence', 20],
    ['Electroencephalographically-documented neuropsychological observations', 20],
  ])('cuts no English word without a hyphen: "%s" at %s pt', (heading, size) => {
    const lines = breakLines(heading, A4_CONTENT, size, 'bold');
    const words = heading.split(' ');
    for (const line of lines) {
      expect(textWidth(line, size)).toBeLessThanOrEqual(A4_CONTENT);
      expect(line).toBe(line.trim());
    }
    // Rejoined, the lines give the heading back: a line either ends a word (a blank follows in
    // the heading) or ends in a hyphen that the heading does not hold there.
    let rebuilt = '';
    for (const [i, line] of lines.entries()) {
      if (i === lines.length - 1) rebuilt += line;
      else if (heading.startsWith(rebuilt + line + ' ')) rebuilt += `${line} `;
      else {
        expect(line.endsWith('-')).toBe(true);
        rebuilt += heading.startsWith(rebuilt + line) ? line : line.slice(0, -1);
      }
    }
    expect(rebuilt).toBe(heading);
    // A word narrower than the line is never cut.
    for (const w of words) {
      if (textWidth(w, size) <= A4_CONTENT) expect(lines.some((l) => l.includes(w))).toBe(true);
    }
  });

  it('breaks the heading that was cut as "coll / ision" before the word', () => {
    expect(breakLines('Vehicle camera footage recorded before the collision at the north gate', A4_CONTENT, 20, 'bold')).toEqual([
      'Vehicle camera footage recorded before the',
      'collision at the north gate',
    ]);
  });

  it.each([
    ['第三章　被告车辆在事故发生前进入停车场的监控录像截图（北门入口）', 20, A4_CONTENT, ['第三章　被告车辆在事故发生前进入停车场的监控录像', '截图（北门入口）']],
    ['证据一：现场照片，拍摄于二〇二四年三月五日上午十时许。', 14, 200, ['证据一：现场照片，拍摄于二〇', '二四年三月五日上午十时许。']],
    ['「重点证据」《监控记录》【附件】', 10, 55, ['「重点证', '据」《监控', '记录》【附', '件】']],
    ['附件三（续）：被申请人于二〇二三年十二月十八日发布的声明全文', 14, 140, ['附件三（续）：被申请', '人于二〇二三年十二月', '十八日发布的声明全文']],
  ])('breaks the Chinese heading "%s" between characters, as it always has', (heading, size, width, want) => {
    expect(breakLines(heading, width, size, 'bold')).toEqual(want);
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
