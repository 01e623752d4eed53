import { describe, expect, it } from 'vitest';
import { exportImageWidth } from './exportImage';
import { normalizeDocumentModel } from './model';

describe('exportImageWidth', () => {
  const model = normalizeDocumentModel({
    v: 2,
    page: { margin: { left: 56, right: 56 } },
    sections: [
      { blocks: [{ kind: 'grid', cols: 2, gap: 4, shotRefs: [{ shotId: 1 }, { shotId: 2 }] }] },
      { blocks: [{ kind: 'grid', cols: 6, gap: 4, shotRefs: [{ shotId: 2 }, { shotId: 3 }] }, { kind: 'feature', refs: [{ shotId: 4 }] }] },
    ],
  })!;

  it.each([
    [1, 666], // a 239.64-point column at 200 dpi
    [2, 666], // the widest grid that holds the shot
    [3, 320], // a 77.2-point column, raised to the floor of 320
    [4, 1200], // no grid holds it
  ])('gives shot %s a width of %s pixels', (shotId, want) => {
    expect(exportImageWidth(model, shotId)).toBe(want);
  });
});
