// The case list's cards, drawn straight into their grid rather than through React: a library of a
// hundred cases is a few thousand nodes, which React takes several times as long to make as the
// DOM itself, and the counts that arrive one case after the other would each redraw every card.
// Each card is made once per folder and then only changed where its case, its counts, the texts
// or the busy state changed. The grid's owner handles clicks: each button names its action
// (data-action) and its card the folder (data-dir).
import type { CaseStats } from '../../index/types';
import type { CaseRef } from '../../index/caseLibrary';
import { iconElement } from '../shared/Icon';

export type { CaseStats } from '../../index/types';

export type CardAction = 'open' | 'export' | 'delete';

/** The texts every card shows; `key` changes whenever any of them may read otherwise. */
export interface CardTexts {
  key: string;
  enter: string;
  exportText: string;
  deleteText: string;
  deleteTitle: string;
  created: (ms: number) => string;
  /** The count line's parts, in order. */
  counts: (s: CaseStats) => string[];
}

interface Card {
  root: HTMLElement;
  name: HTMLElement;
  stats: HTMLElement;
  date: HTMLElement;
  buttons: HTMLButtonElement[];
  ref: CaseRef | null;
  counts: CaseStats | undefined;
  textsKey: string;
  busy: boolean;
}

// Each grid's cards by folder; a grid that is gone takes its cards with it.
const gridCards = new WeakMap<HTMLElement, Map<string, Card>>();

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = className;
  return e;
}

function button(className: string, action: CardAction): HTMLButtonElement {
  const b = element('button', className);
  b.type = 'button';
  b.dataset.action = action;
  return b;
}

// A card as the texts make it before its case is filled in; each new card is a copy of it, quicker
// to make than the same nodes one call at a time.
let blank: { key: string; card: HTMLElement } | null = null;

function labelButtons([open, exp, del]: HTMLButtonElement[], texts: CardTexts) {
  open!.textContent = texts.enter;
  exp!.replaceChildren(iconElement('folder'), texts.exportText);
  del!.replaceChildren(iconElement('delete'), texts.deleteText);
  del!.title = texts.deleteTitle;
}

function blankCard(texts: CardTexts): HTMLElement {
  if (blank?.key === texts.key) return blank.card;
  const buttons = [button('btn btn-tint', 'open'), button('btn btn-ghost', 'export'), button('btn btn-ghost cl-delete', 'delete')];
  labelButtons(buttons, texts);
  const actions = element('div', 'cl-card-actions');
  actions.append(...buttons);
  const stats = element('div', 'cl-stats');
  stats.setAttribute('aria-busy', 'true');
  const card = element('article', 'cl-card');
  card.append(element('div', 'cl-card-name'), stats, element('div', 'cl-date'), actions);
  blank = { key: texts.key, card };
  return card;
}

function makeCard(dir: string, texts: CardTexts): Card {
  const root = blankCard(texts).cloneNode(true) as HTMLElement;
  root.dataset.dir = dir;
  const [name, stats, date, actions] = root.children as unknown as [HTMLElement, HTMLElement, HTMLElement, HTMLElement];
  name.title = dir;
  const buttons = [...actions.children] as HTMLButtonElement[];
  return { root, name, stats, date, buttons, ref: null, counts: undefined, textsKey: texts.key, busy: false };
}

function fillCounts(card: Card, counts: CaseStats | undefined, texts: CardTexts) {
  // The line keeps its place while the counts are asked for, so the buttons below do not move.
  if (!counts) {
    card.stats.replaceChildren();
    card.stats.setAttribute('aria-busy', 'true');
    return;
  }
  card.stats.removeAttribute('aria-busy');
  card.stats.replaceChildren(
    ...texts.counts(counts).map((text) => {
      const span = document.createElement('span');
      span.textContent = text;
      return span;
    }),
  );
}

function update(card: Card, ref: CaseRef, counts: CaseStats | undefined, busy: boolean, texts: CardTexts) {
  const textsChanged = card.textsKey !== texts.key;
  if (card.ref?.name !== ref.name) card.name.textContent = ref.name;
  if (textsChanged || card.ref?.createdAtMs !== ref.createdAtMs) card.date.textContent = texts.created(ref.createdAtMs);
  if (textsChanged) labelButtons(card.buttons, texts);
  if (textsChanged || card.counts !== counts) fillCounts(card, counts, texts);
  if (card.busy !== busy) for (const b of card.buttons) b.disabled = busy;
  card.ref = ref;
  card.counts = counts;
  card.textsKey = texts.key;
  card.busy = busy;
}

/**
 * Makes the grid hold one card per case, in order, each showing its counts when known; cards of
 * cases no longer shown leave the grid and the cache.
 */
export function drawCaseCards(
  grid: HTMLElement,
  cases: readonly CaseRef[],
  stats: Readonly<Record<string, CaseStats>>,
  busy: boolean,
  texts: CardTexts,
): void {
  let cache = gridCards.get(grid);
  if (!cache) gridCards.set(grid, (cache = new Map()));
  const shown = new Set<string>();
  const made = document.createDocumentFragment();
  let next: ChildNode | null = grid.firstChild;
  for (const ref of cases) {
    if (shown.has(ref.dir)) continue;
    shown.add(ref.dir);
    let card = cache.get(ref.dir);
    if (!card) {
      card = makeCard(ref.dir, texts);
      cache.set(ref.dir, card);
    }
    update(card, ref, stats[ref.dir], busy, texts);
    if (card.root === next) {
      next = next.nextSibling;
      continue;
    }
    // New cards of a first drawing go in together; a card out of place moves before the next.
    if (!card.root.isConnected && next === null) made.appendChild(card.root);
    else {
      if (made.firstChild) grid.insertBefore(made, next);
      grid.insertBefore(card.root, next);
    }
  }
  if (made.firstChild) grid.appendChild(made);
  for (const [dir, card] of cache) {
    if (shown.has(dir)) continue;
    card.root.remove();
    cache.delete(dir);
  }
}

/** The action and the folder of a click inside the grid, if it was on a card's button. */
export function cardActionAt(target: EventTarget | null): { action: CardAction; dir: string } | null {
  if (!(target instanceof Element)) return null;
  const b = target.closest<HTMLButtonElement>('button[data-action]');
  const dir = b?.closest<HTMLElement>('article.cl-card')?.dataset.dir;
  if (!b || dir === undefined || b.disabled) return null;
  return { action: b.dataset.action as CardAction, dir };
}
