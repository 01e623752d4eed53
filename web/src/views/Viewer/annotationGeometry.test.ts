import { describe, expect, it } from 'vitest';
import type { AnnotationItem } from '../../document/annotationItem';
import {
  annotationBox, applyShapeTransform, editableItems, extendItem, handleAt, hitTest, keepDrawn, moveAnnotation, pointIn,
  resizeAcceptable, resizeAnnotation, startItem, textItem, textSizeFraction, wavePolyline,
} from './annotationGeometry';

const close = (a: number, b: number) => expect(a).toBeCloseTo(b, 9);

describe('annotationBox', () => {
  it.each<[string, AnnotationItem, [number, number, number, number]]>([
    ['box kind', { kind: 'rect', x: 0.1, y: 0.2, w: 0.3, h: 0.4 }, [0.1, 0.2, 0.3, 0.4]],
    ['arrow drawn right to left', { kind: 'arrow', x1: 0.8, y1: 0.6, x2: 0.2, y2: 0.1 }, [0.2, 0.1, 0.6, 0.5]],
    ['wave', { kind: 'wave', x1: 0.1, y1: 0.5, x2: 0.5, y2: 0.5 }, [0.1, 0.5, 0.4, 0]],
    ['pen, with array points read too', { kind: 'pen', points: [{ x: 0.5, y: 0.5 }, [0.2, 0.9], { x: 'bad', y: 1 } as never] }, [0.2, 0.5, 0.3, 0.4]],
    ['pen without points', { kind: 'pen', points: [] }, [0, 0, 0, 0]],
    ['text of 3 characters, size 50 read as per mille', { kind: 'text', x: 0.1, y: 0.5, text: 'abc', size: 50 }, [0.1, 0.45, 3 * 0.05 * 0.62, 0.07]],
    ['empty text counts one character', { kind: 'text', x: 0, y: 0.5, text: '', size: 0.05 }, [0, 0.45, 0.05 * 0.62, 0.07]],
  ])('%s', (_, item, [x, y, w, h]) => {
    const b = annotationBox(item);
    close(b.x, x);
    close(b.y, y);
    close(b.w, w);
    close(b.h, h);
  });

  it.each([[undefined, 0.03], [16, 0.016], [0.5, 0.1], [0.001, 0.006], [5000, 0.1]])('text size %s reads as %s', (size, f) => {
    close(textSizeFraction(size), f);
  });
});

describe('moveAnnotation', () => {
  it('moves an arrow by the pointer offset over the layer and keeps its length', () => {
    const W = 800, H = 400;
    const arrow: AnnotationItem = { kind: 'arrow', x1: 0.1, y1: 0.2, x2: 0.4, y2: 0.6 };
    const moved = moveAnnotation(arrow, 40 / W, -20 / H);
    close(moved.x1!, 0.15);
    close(moved.y1!, 0.15);
    close(moved.x2!, 0.45);
    close(moved.y2!, 0.55);
    close(Math.hypot(moved.x2! - moved.x1!, moved.y2! - moved.y1!), Math.hypot(0.3, 0.4));
  });

  it.each<[AnnotationItem, Partial<AnnotationItem>]>([
    [{ kind: 'mask', x: 0.1, y: 0.1, w: 0.2, h: 0.2 }, { x: 0.2, y: 0.3 }],
    [{ kind: 'text', x: 0.1, y: 0.1, text: 'a' }, { x: 0.2, y: 0.3 }],
    [{ kind: 'pen', points: [[0, 0], { x: 0.5, y: 0.5 }] }, { points: [{ x: 0.1, y: 0.2 }, { x: 0.6, y: 0.7 }] }],
    [{ kind: 'transform', x: 0.1 }, { x: 0.1 }],
  ])('%o shifts as its kind does', (item, expected) => {
    const moved = moveAnnotation(item, 0.1, 0.2);
    for (const [k, v] of Object.entries(expected)) {
      if (Array.isArray(v)) (v as { x: number; y: number }[]).forEach((p, i) => {
        close((moved.points![i] as { x: number }).x, p.x);
        close((moved.points![i] as { y: number }).y, p.y);
      });
      else close(moved[k as 'x'] as number, v as number);
    }
  });
});

describe('resizeAnnotation', () => {
  const text: AnnotationItem = { kind: 'text', x: 0.2, y: 0.5, text: 'ab', size: 0.05 };
  const box = annotationBox(text);

  it.each([
    ['twice the width: factor held at 1.6', 2, 0.08],
    ['a tenth of the width: factor held at 0.7', 0.1, 0.035],
  ])('text resized to %s', (_, factor, size) => {
    const point = { x: box.x + box.w * factor, y: box.y + box.h };
    const r = resizeAnnotation(text, box, 'se', point);
    close(r.size!, size);
    close(r.x!, box.x);
    close(r.y!, box.y + size);
  });

  it('a text dragged by its north-west corner keeps its anchor at the fixed south-east corner', () => {
    const r = resizeAnnotation(text, box, 'nw', { x: box.x - box.w, y: box.y - box.h });
    close(r.size!, 0.08);
    close(r.x!, box.x + box.w - 2 * 0.08 * 0.62);
    close(r.y!, box.y + box.h - 0.4 * 0.08);
  });

  it('a box takes the new box from the fixed corner to the point, at least 0.002 each way', () => {
    const rect: AnnotationItem = { kind: 'rect', x: 0.2, y: 0.2, w: 0.2, h: 0.2 };
    expect(resizeAnnotation(rect, annotationBox(rect), 'nw', { x: 0.1, y: 0.3 })).toMatchObject({ x: 0.1, y: 0.3 });
    const r = resizeAnnotation(rect, annotationBox(rect), 'nw', { x: 0.1, y: 0.3 });
    close(r.w!, 0.3);
    close(r.h!, 0.1);
    const flat = resizeAnnotation(rect, annotationBox(rect), 'se', { x: 0.2, y: 0.2 });
    close(flat.w!, 0.002);
    close(flat.h!, 0.002);
  });

  it('an arrow maps its ends into the new box', () => {
    const arrow: AnnotationItem = { kind: 'arrow', x1: 0.2, y1: 0.2, x2: 0.4, y2: 0.6 };
    const r = resizeAnnotation(arrow, annotationBox(arrow), 'se', { x: 0.6, y: 0.4 });
    close(r.x1!, 0.2);
    close(r.y1!, 0.2);
    close(r.x2!, 0.6);
    close(r.y2!, 0.4);
  });

  it('refuses results outside [-0.3, 1.3] and texts smaller than 0.004', () => {
    expect(resizeAcceptable({ kind: 'rect', x: -0.31, y: 0, w: 1, h: 1 })).toBe(false);
    expect(resizeAcceptable({ kind: 'rect', x: 1.3, y: -0.3, w: 1, h: 1 })).toBe(true);
    expect(resizeAcceptable({ kind: 'text', x: 0.1, y: 0.1, size: 0.003 })).toBe(false);
    expect(resizeAcceptable({ kind: 'arrow', x1: 5 })).toBe(true);
  });
});

describe('drawing', () => {
  const rect = { left: 100, top: 50, width: 400, height: 200 };

  it.each([
    [100, 50, 0, 0], [500, 250, 1, 1], [0, 0, 0, 0], [900, 900, 1, 1], [300, 150, 0.5, 0.5],
  ])('a pointer at (%d, %d) is the point (%d, %d), held to the image', (cx, cy, x, y) => {
    expect(pointIn(cx, cy, rect)).toEqual({ x, y });
  });

  it('an empty rectangle gives (0, 0)', () => {
    expect(pointIn(10, 10, { left: 0, top: 0, width: 0, height: 0 })).toEqual({ x: 0, y: 0 });
  });

  it.each([
    ['rect under 0.01 wide is dropped', 'rect', { x: 0.509, y: 0.6 }, false],
    ['rect just over 0.01 is kept', 'rect', { x: 0.5101, y: 0.5101 }, true],
    ['mosaic too flat is dropped', 'mosaic', { x: 0.7, y: 0.505 }, false],
    ['arrow under 0.01 long is dropped', 'arrow', { x: 0.506, y: 0.506 }, false],
    ['wave over 0.01 long is kept', 'wave', { x: 0.6, y: 0.5 }, true],
  ] as const)('%s', (_, tool, q, kept) => {
    const p = { x: 0.5, y: 0.5 };
    const item = extendItem(startItem(tool, p, '#ff3b30', 3, 2)!, p, q);
    expect(keepDrawn(item)).toBe(kept);
  });

  it('a freehand stroke needs three points', () => {
    let pen = startItem('pen', { x: 0.1, y: 0.1 }, '#00ff00', 3, 2)!;
    pen = extendItem(pen, { x: 0.1, y: 0.1 }, { x: 0.2, y: 0.2 });
    expect(keepDrawn(pen)).toBe(false);
    pen = extendItem(pen, { x: 0.1, y: 0.1 }, { x: 0.3, y: 0.2 });
    expect(keepDrawn(pen)).toBe(true);
  });

  it.each([['#ff3b30', '#000000'], ['#00ff00', '#00ff00']])('the mask tool with colour %s draws %s', (colour, drawn) => {
    expect(startItem('mask', { x: 0, y: 0 }, colour, 3, 2)?.color).toBe(drawn);
  });

  it('a wave keeps its amplitude; text, select and none start nothing by dragging', () => {
    expect(startItem('wave', { x: 0, y: 0 }, '#ff3b30', 3, 3.5)).toMatchObject({ kind: 'wave', amp: 3.5 });
    for (const tool of ['text', 'select', 'none'] as const) expect(startItem(tool, { x: 0, y: 0 }, '#ff3b30', 3, 2)).toBeNull();
  });

  it.each([['   ', null], ['  a  ', 'a'], ['x\ny', 'x\ny']])('text %j is added as %j', (raw, text) => {
    const item = textItem(raw, { x: 0.1, y: 0.2 }, '#fff', 24, 600);
    expect(item?.text ?? null).toBe(text);
    if (item) expect(item).toMatchObject({ kind: 'text', x: 0.1, y: 0.2, size: 24, relSize: 24 / 600 });
  });

  it('a wave on a short line keeps its amplitude within 0.3 of the length and ends at its end', () => {
    const pts = wavePolyline({ kind: 'wave', x1: 0, y1: 0.5, x2: 0.01, y2: 0.5, amp: 10 }, 1000, 100);
    expect(pts.at(-1)).toEqual([10, 50]);
    for (const [, y] of pts) expect(Math.abs(y - 50)).toBeLessThanOrEqual(3 + 1e-9);
  });
});

describe('select without a measured layer', () => {
  const items: AnnotationItem[] = [
    { kind: 'rect', x: 0.1, y: 0.1, w: 0.2, h: 0.2 },
    { kind: 'arrow', x1: 0.5, y1: 0.5, x2: 0.9, y2: 0.5 },
    { kind: 'pen', points: [{ x: 0.1, y: 0.8 }, { x: 0.3, y: 0.8 }, { x: 0.3, y: 0.9 }] },
    { kind: 'text', x: 0.6, y: 0.2, text: 'hi' },
  ];
  it.each([
    [{ x: 0.2, y: 0.2 }, 0], [{ x: 0.305, y: 0.2 }, 0], [{ x: 0.7, y: 0.505 }, 1], [{ x: 0.2, y: 0.805 }, 2],
    [{ x: 0.3, y: 0.85 }, 2], [{ x: 0.61, y: 0.21 }, 3], [{ x: 0.5, y: 0.9 }, -1],
  ])('a press at %o hits item %d', (p, index) => {
    expect(hitTest(items, p, 800)).toBe(index);
  });

  it('the later of two overlapping items wins', () => {
    expect(hitTest([items[0], { kind: 'mask', x: 0.15, y: 0.15, w: 0.1, h: 0.1 }], { x: 0.2, y: 0.2 }, 800)).toBe(1);
  });

  it('finds corner and rotation handles, turned back by the rotation', () => {
    const rect: AnnotationItem = { kind: 'rect', x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
    expect(handleAt(rect, { x: 0.25 + 10 / 400, y: 0.25 }, 400, 400)).toBe('nw');
    expect(handleAt(rect, { x: 0.75, y: 0.75 }, 400, 400)).toBe('se');
    expect(handleAt(rect, { x: 0.5, y: 0.25 - 30 / 400 }, 400, 400)).toBe('rotate');
    expect(handleAt(rect, { x: 0.5, y: 0.5 }, 400, 400)).toBeNull();
    // Turned by 90 degrees, the screen's top-right corner is the box's top-left.
    expect(handleAt({ ...rect, rot: 90 }, { x: 0.75, y: 0.25 }, 400, 400)).toBe('nw');
  });
});

describe('scene shapes back to items', () => {
  it.each<[string, AnnotationItem, AnnotationItem]>([
    ['a box', { kind: 'rect', x: 0, y: 0, w: 0.1, h: 0.1 }, { kind: 'rect', x: 0.25, y: 0.5, w: 0.2, h: 0.1, rot: 12.3 }],
    ['a text', { kind: 'text', x: 0, y: 0, size: 16, text: 'a' }, { kind: 'text', x: 0.25, y: 0.5, size: 24, text: 'a', rot: 12.3 }],
    ['an arrow', { kind: 'arrow', x1: 0.1, y1: 0.1, x2: 0.2, y2: 0.2 }, { kind: 'arrow', x1: 0.45, y1: 0.6, x2: 0.65, y2: 0.7, rot: 12.3 }],
  ])('%s', (_, item, expected) => {
    const r = applyShapeTransform(item, { px: 100, py: 100, sx: 2, sy: 1, r: 12.34, width: 40, height: 20 }, 400, 200);
    for (const [k, v] of Object.entries(expected)) {
      if (typeof v === 'number') close(r[k as 'x'] as number, v);
      else expect(r[k as 'kind']).toBe(v);
    }
  });
});

it('a stored list loses its "transform" items and entries that are no marks', () => {
  expect(editableItems([{ kind: 'rect' }, { kind: 'transform' }, null, 3, [1], { x: 1 }])).toEqual([{ kind: 'rect' }]);
  expect(editableItems({ items: [] })).toEqual([]);
});
