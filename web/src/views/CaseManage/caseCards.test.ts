import { describe, expect, it } from 'vitest';
import type { CaseRef } from '../../index/caseLibrary';
import { cardActionAt, drawCaseCards, type CardTexts, type CaseStats } from './caseCards';

const ref = (name: string, createdAtMs = 1_700_000_000_000): CaseRef => ({ name, dir: `/lib/${name}`, createdAtMs }) as CaseRef;

const texts = (lang: string): CardTexts => ({
  key: lang,
  enter: `${lang}:open`,
  exportText: `${lang}:export`,
  deleteText: `${lang}:archive`,
  deleteTitle: `${lang}:archive-title`,
  created: (ms) => `${lang}:${ms}`,
  counts: (s) => [`${s.videos}v`, `${s.shots}s`, `${s.tags}t`, `${s.exports}e`],
});

function setUp() {
  const grid = document.createElement('div');
  const draw = (cases: CaseRef[], stats: Record<string, CaseStats> = {}, busy = false, t = texts('en')) =>
    drawCaseCards(grid, cases, stats, busy, t);
  const cards = () => [...grid.children] as HTMLElement[];
  const names = () => cards().map((c) => c.querySelector('.cl-card-name')!.textContent);
  return { grid, draw, cards, names };
}

describe('the case cards', () => {
  it('draws one card per case with its texts, an empty count line and its buttons', () => {
    const { draw, cards, names } = setUp();
    draw([ref('A'), ref('B', 5)]);
    expect(names()).toEqual(['A', 'B']);
    const b = cards()[1]!;
    expect(b.className).toBe('cl-card');
    expect(b.querySelector('.cl-card-name')!.getAttribute('title')).toBe('/lib/B');
    expect(b.querySelector('.cl-date')!.textContent).toBe('en:5');
    expect(b.querySelector('.cl-stats')!.getAttribute('aria-busy')).toBe('true');
    const buttons = [...b.querySelectorAll('button')];
    expect(buttons.map((x) => [x.dataset.action, x.textContent, x.type, x.disabled])).toEqual([
      ['open', 'en:open', 'button', false],
      ['export', 'en:export', 'button', false],
      ['delete', 'en:archive', 'button', false],
    ]);
    expect(buttons[2]!.title).toBe('en:archive-title');
    expect(buttons.slice(1).map((x) => x.querySelector('svg.ico')?.getAttribute('aria-hidden'))).toEqual(['true', 'true']);
  });

  it('keeps each card across drawings and changes only what changed', () => {
    const { draw, cards, names } = setUp();
    draw([ref('A'), ref('B'), ref('C')]);
    const [a, b, c] = cards();
    const cExport = c!.querySelector('[data-action="export"]')!.firstChild;

    // Counts for B; the order reversed; a case gone and one new in the middle; busy.
    draw([ref('C'), ref('D'), ref('A')], { '/lib/A': { videos: 1, shots: 2, tags: 3, exports: 4 } }, true);
    expect(names()).toEqual(['C', 'D', 'A']);
    expect(cards()[0]).toBe(c);
    expect(c!.querySelector('[data-action="export"]')!.firstChild).toBe(cExport);
    expect(cards()[2]).toBe(a);
    expect(b!.isConnected).toBe(false);
    expect([...a!.querySelectorAll('.cl-stats span')].map((s) => s.textContent)).toEqual(['1v', '2s', '3t', '4e']);
    expect(a!.querySelector('.cl-stats')!.hasAttribute('aria-busy')).toBe(false);
    expect(cards().every((card) => [...card.querySelectorAll('button')].every((x) => x.disabled))).toBe(true);

    // A case renamed, and another language: the same card, its texts redrawn.
    draw([ref('C'), ref('D'), { ...ref('A'), name: 'A2' }], {}, false, texts('de'));
    expect(cards()[2]).toBe(a);
    expect(names()).toEqual(['C', 'D', 'A2']);
    expect(a!.querySelector('.cl-date')!.textContent).toMatch(/^de:/);
    expect(a!.querySelector('.cl-stats')!.getAttribute('aria-busy')).toBe('true');
    expect(a!.querySelector('button')!.textContent).toBe('de:open');
    expect(a!.querySelector('.cl-delete')!.getAttribute('title')).toBe('de:archive-title');

    draw([]);
    expect(cards()).toEqual([]);
    // B comes back: a card of its own, not the one that left.
    draw([ref('B')]);
    expect(cards()).toHaveLength(1);
    expect(cards()[0]).not.toBe(b);
  });

  it('names the action and the folder of a click on a card button, whatever inside it was hit', () => {
    const { draw, cards } = setUp();
    draw([ref('A'), ref('B')]);
    const b = cards()[1]!;
    const exportButton = b.querySelector<HTMLButtonElement>('[data-action="export"]')!;
    expect(cardActionAt(exportButton.querySelector('path'))).toEqual({ action: 'export', dir: '/lib/B' });
    expect(cardActionAt(b.querySelector('[data-action="delete"]'))).toEqual({ action: 'delete', dir: '/lib/B' });
    expect(cardActionAt(b.querySelector('.cl-card-name'))).toBeNull();
    expect(cardActionAt(null)).toBeNull();
    exportButton.disabled = true;
    expect(cardActionAt(exportButton)).toBeNull();
  });
});
