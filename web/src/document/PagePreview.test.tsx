import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { layoutDocument } from './layout';
import type { LaidOutPage } from './layoutTypes';
import { normalizeDocumentModel } from './model';
import { PagePreview } from './PagePreview';

afterEach(cleanup);

const model = normalizeDocumentModel({
  v: 2,
  page: { header: { text: 'Case · 证据册' } },
  sections: [
    {
      id: 's',
      blocks: [
        { id: 'h', kind: 'heading', text: 'Title' },
        { id: 'g', kind: 'grid', manualLayout: true, cols: 1, rows: 2, shotRefs: [{ shotId: 1 }, { shotId: 2 }] },
      ],
    },
  ],
})!;
const layout = layoutDocument(model, {
  docLocale: 'en-US',
  images: new Map([
    [1, { w: 800, h: 400, src: 'one.png' }],
    [2, { w: 800, h: 400, src: 'two.png' }],
  ]),
  annotations: new Map([[1, [{ kind: 'arrow', x1: 0.1, y1: 0.1, x2: 0.9, y2: 0.9 }, { kind: 'text', x: 0.5, y: 0.5, text: 'A' }]]]),
});
const [first, second] = layout.pages;

function show(page: LaidOutPage, props: Partial<Parameters<typeof PagePreview>[0]> = {}) {
  const { container } = render(<PagePreview page={page} zoom={1} {...props} />);
  return container.querySelector('.doc-page-html') as HTMLElement;
}

describe('PagePreview', () => {
  it('draws an A4 page at zoom 1 about 794 x 1122 pixels, items in order', () => {
    const el = show(first);
    expect(parseFloat(el.style.width)).toBeCloseTo(793.7, 1);
    expect(parseFloat(el.style.height)).toBeCloseTo(1122.5, 1);
    const img = el.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('one.png');
    expect([img.getAttribute('alt'), img.getAttribute('loading'), img.getAttribute('draggable')]).toEqual(['', 'lazy', 'false']);
    const z = Array.from(el.querySelectorAll<HTMLElement>('[data-block-id]')).map((e) => Number(e.style.zIndex));
    expect(z).toEqual([...z].sort((a, b) => a - b));
  });

  it('puts an annotation arrow, line and head, in the vector overlay in page points', () => {
    const svg = show(first, { zoom: 2 }).querySelector('svg.doc-page-lines')!;
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${first.w} ${first.h}`);
    expect(Number(svg.getAttribute('width'))).toBeCloseTo(first.w * 2 * (96 / 72), 6);
    expect(svg.querySelectorAll('line')).toHaveLength(1);
    expect(svg.querySelectorAll('polyline')).toHaveLength(1);
    const img = first.items.find((i) => i.t === 'image')!;
    const line = svg.querySelector('line')!;
    expect(Number(line.getAttribute('x1'))).toBeCloseTo((img as { x: number; w: number }).x + 0.1 * (img as { w: number }).w, 6);
  });

  it('outlines the selected block on its page only, and colours its text', () => {
    const el = show(first, { selectedBlockId: 'h' });
    const outline = el.querySelector<HTMLElement>('.doc-block-outline')!;
    expect(outline.style.border).toBe('1px dashed rgb(47, 111, 235)');
    const heading = el.querySelector<HTMLElement>('[data-block-id="h"]')!;
    expect(heading.style.color).toBe('rgb(29, 78, 216)');
    cleanup();
    expect(show(second, { selectedBlockId: 'h' }).querySelector('.doc-block-outline')).toBeNull();
  });

  it('picks the header and footer by their block ids, and edits on a double click', () => {
    const onPick = vi.fn();
    const onEdit = vi.fn();
    const el = show(first, { onPick, onEdit });
    fireEvent.click(el.querySelector('[data-block-id="__header"]')!);
    fireEvent.click(el.querySelector('[data-block-id="__footer"]')!);
    fireEvent.doubleClick(el.querySelector('[data-block-id="g"]')!);
    expect(onPick.mock.calls).toEqual([['__header'], ['__footer']]);
    expect(onEdit.mock.calls).toEqual([['g']]);
    expect(el.querySelector<HTMLElement>('[data-block-id="__header"]')!.textContent).toBe('Case · Evidence book');
  });

  it('shows a placeholder with a spinner scaled to the box', () => {
    const page: LaidOutPage = { index: 0, w: 100, h: 100, sectionId: 's', items: [{ t: 'pending', blockId: 'g', x: 0, y: 0, w: 60, h: 30, shotId: 1 }] };
    const spin = show(page).querySelector<HTMLElement>('.doc-ph .doc-ph-spin')!;
    expect(parseFloat(spin.style.width)).toBeCloseTo(0.14 * 30 * (96 / 72), 6);
  });
});
