import { describe, expect, it } from 'vitest';
import {
  exportFileName, exportOutputPath, fileTimeText, littleName, longestEdge, maxWidthForPct, pctForMaxWidth, pctText, quickStats,
  recompressTarget, sizeText,
} from './quickExportRules';

const layout = { cols: 3, rows: 2, marginPt: 30 };

describe('statistics and the suggested longest edge', () => {
  it('counts sizes, the most frequent resolutions and ratios, and the cell size at 300 dpi', () => {
    const s = quickStats(
      [{ width: 1920, height: 1080, size: 100 }, { width: 1920, height: 1080, size: 300 }, { width: 800, height: 600, size: 200 }, { size: 0 }],
      layout,
    );
    expect(s.count).toBe(4);
    expect(s.averageBytes).toBe(150);
    expect(s.resolutions[0]).toEqual({ text: '1920×1080', count: 2 });
    expect(s.ratios.map((r) => r.text)).toEqual(['0.56:1', '0.75:1']);
    expect([s.cellW, s.cellH]).toEqual([684, 1499]);
    // Every image is wider than a cell; the 1920 wide ones most: f = 684 / 1920.
    expect(s.oversize).toBe(3);
    expect([s.suggestW, s.suggestH, s.suggest]).toEqual([684, 385, 684]);
    expect(s.areaPct).toBe(13);
  });
  it('suggests the cell itself when nothing is oversize', () => {
    const s = quickStats([{ width: 100, height: 100 }], { ...layout, landscape: true });
    expect([s.suggestW, s.suggestH, s.suggest, s.areaPct]).toEqual([s.cellW, s.cellH, Math.max(s.cellW, s.cellH), 100]);
    expect(quickStats([], layout).averageBytes).toBe(0);
  });
  it.each([
    // [L, pct, maxWidth]
    [4000, 50, 2000],
    [4000, 0, 1],
    [0, 50, 0],
  ])('longest edge %i at %i %% gives %i', (L, p, want) => expect(maxWidthForPct(L, p)).toBe(want));
  it.each([
    // [L, n, pct]
    [4000, 2000, 50],
    [4000, 100, 10],
    [4000, 8000, 100],
    [0, 500, 100],
    [4000, 0, 100],
  ])('longest edge %i typed %i gives %i %%', (L, n, want) => expect(pctForMaxWidth(L, n)).toBe(want));
  it('finds the longest edge', () => expect(longestEdge([{ width: 10, height: 3000 }, { width: 2000 }, {}])).toBe(3000));
});

describe('names and texts', () => {
  it.each([
    // [file, existing, next]
    ['report.docx', ['report.docx', 'report_little1.docx', 'report_little3.docx'], 'report_little4.docx'],
    ['report_little3.docx', ['report_little1.docx', 'report_little3.DOCX'], 'report_little4.docx'],
    ['Report.DOCX', ['other_little9.docx'], 'Report_little1.docx'],
  ])('%s next to %j becomes %s', (f, e, want) => expect(littleName(f, e)).toBe(want));
  it.each([
    [100, 60, 60],
    [85, 60, 51],
    [1, 10, 1],
  ])('quality %i at %i %% gives %i', (b, q, want) => expect(recompressTarget(b, q)).toBe(want));
  it('makes the export name from the item and the local time', () => {
    const now = new Date(2024, 2, 5, 14, 7, 9);
    expect(exportFileName('A/B:C', now, 'docx')).toBe('A_B_C_20240305_140709.docx');
    expect(exportOutputPath('/out//', 'x.pdf')).toBe('/out/x.pdf');
    expect(fileTimeText(now.getTime())).toBe('2024-03-05 14:07');
  });
  it.each([
    [1_048_576, '1024.0 KB'],
    [1_048_577, '1.0 MB'],
    [512, '0.5 KB'],
  ])('%i bytes read %s', (b, want) => expect(sizeText(b)).toBe(want));
  it.each([[12, '12'], [12.34, '12.3'], [0.05, '0.1']])('percentage %f reads %s', (p, want) => expect(pctText(p)).toBe(want));
});
