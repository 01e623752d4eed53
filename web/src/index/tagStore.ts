// What the views know of the open case's tags: the dictionary, the tag links of the shots in
// view, and how a tag looks. Views read the cache while they draw and re-draw on "nubix:tags".
import { appApi } from './appApi';
import { DEMO_BLOCKED, demoBlocked } from './demoMode';
import { raise } from './events';
import { storageGet, storageSet } from '../lib/storage';

export type { ShotTag, ShotTagLinks, ShotTagsApplySummary, ShotTagWithCount, TagDeleteSummary } from './types';
import type { ShotTag, ShotTagLinks, ShotTagsApplySummary, ShotTagWithCount, TagDeleteSummary } from './types';

export const TAGS_EVENT = 'nubix:tags';

export const tagPalette = [
  '#0072B2', '#D55E00', '#009E73', '#CC79A7', '#E69F00', '#56B4E9', '#B79F00', '#8B5A2B', '#5D3A9B', '#6B7280',
] as const;

export const tagGlyphShapes = ['circle', 'square', 'triangle', 'diamond', 'chevron', 'hexagon', 'ring', 'plus'] as const;
export type TagGlyphShape = (typeof tagGlyphShapes)[number];

const idIndex = (id: number) => Math.max(1, Math.trunc(Number.isFinite(id) ? id : 1)) - 1;

/** The tag's own colour when it is a six-digit hex colour, else a palette colour picked by its id. */
export function tagColor(tag: { id: number; color?: string | null }): string {
  if (typeof tag.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(tag.color)) return tag.color;
  return tagPalette[idIndex(tag.id) % tagPalette.length]!;
}

export function tagGlyphShape(id: number): TagGlyphShape {
  return tagGlyphShapes[idIndex(id) % tagGlyphShapes.length]!;
}

/** The first palette colour no tag uses yet; with all of them taken, one picked by the tag count. */
export function nextTagColor(tags: readonly { color?: string | null }[]): string {
  const used = new Set(tags.map((tag) => (typeof tag.color === 'string' ? tag.color.toLowerCase() : '')).filter(Boolean));
  return tagPalette.find((c) => !used.has(c.toLowerCase())) ?? tagPalette[tags.length % tagPalette.length]!;
}

const cache = {
  tags: [] as ShotTagWithCount[],
  tagsKey: '',
  links: new Map<number, ShotTagLinks>(),
  linksKey: '',
  currentItem: '',
};

function announce(kind: 'tags' | 'links'): void {
  try {
    raise(TAGS_EVENT, { kind });
  } catch {
    /* a listener's failure is not the caller's */
  }
}

export function onTagsChanged(handler: (kind: 'tags' | 'links') => void): () => void {
  const listener = (e: Event) => handler(((e as CustomEvent<{ kind?: 'tags' | 'links' }>).detail?.kind) ?? 'tags');
  window.addEventListener(TAGS_EVENT, listener);
  return () => window.removeEventListener(TAGS_EVENT, listener);
}

/** The dictionary of a case: the cached list when it is for this case and not empty, unless forced. */
export async function loadTags(caseKey: string, force = false): Promise<ShotTagWithCount[]> {
  if (!force && caseKey === cache.tagsKey && cache.tags.length > 0) return cache.tags;
  const list = await appApi.tagList();
  cache.tags = Array.isArray(list) ? list : [];
  cache.tagsKey = caseKey;
  announce('tags');
  return cache.tags;
}

/** The tags last read for this case, if the cache holds them; a view can draw them at once. */
export function cachedTags(caseKey: string): ShotTagWithCount[] {
  return caseKey !== '' && caseKey === cache.tagsKey ? [...cache.tags] : [];
}

export function currentTags(): ShotTagWithCount[] {
  return cache.tags;
}

/** The shot-tag links of the shots of some evidence items; the cached map when it is for the same items. */
export async function loadLinks(evidenceItemIds: string[], force = false): Promise<void> {
  const key = [...evidenceItemIds].sort().join(',');
  if (!force && key === cache.linksKey) return;
  const answer = await appApi.shotTagsMap(evidenceItemIds);
  const list = Array.isArray(answer?.links) ? answer.links : [];
  cache.links = new Map(list.map((l) => [l.shotId, l]));
  cache.linksKey = key;
  announce('links');
}

export function linksOf(shotId: number): ShotTagLinks {
  return cache.links.get(shotId) ?? { shotId, tagIds: [], primaryTagId: null };
}

/** The tag for a number key: the one with that shortcut, else the n-th of the dictionary. */
export function tagForKey(n: number): ShotTagWithCount | undefined {
  return cache.tags.find((tag) => tag.shortcut === n) ?? cache.tags[n - 1];
}

/** Creates a tag, then reloads the dictionary for the cached case; answers the new tag. */
export async function createTag(name: string, nameLong?: string, color?: string, shortcut?: number): Promise<ShotTag> {
  const tag = await appApi.tagCreate(name, nameLong as string, color, shortcut);
  await loadTags(cache.tagsKey, true);
  return tag;
}

/** Renames a tag (short and formal name), then reloads the dictionary; answers the stored tag. */
export async function updateTag(id: number, change: { name?: string; nameLong?: string }): Promise<ShotTag> {
  const fields: Record<string, unknown> = {};
  if (change.name !== undefined) fields.name = change.name;
  if (change.nameLong !== undefined) fields.name_long = change.nameLong;
  const tag = await appApi.tagUpdate(id, fields);
  await loadTags(cache.tagsKey, true);
  return tag;
}

/** Deletes a tag for the whole case, then reloads the dictionary and the current item's links. */
export async function deleteTag(id: number): Promise<TagDeleteSummary> {
  const summary = await appApi.tagDelete(id);
  await loadTags(cache.tagsKey, true);
  await loadLinks(cache.currentItem ? [cache.currentItem] : [], true);
  return summary;
}

export function setCurrentEvidenceItem(id: string): void {
  cache.currentItem = id;
}

export function currentEvidenceItem(): string {
  return cache.currentItem;
}

/**
 * Adds and removes tags on shots. The cached links follow the request; without a loaded map the
 * map is read again. Refused in presentation mode before anything is sent.
 */
export async function applyTags(shotIds: number[], addTagIds: number[], removeTagIds: number[]): Promise<ShotTagsApplySummary> {
  if (demoBlocked()) throw new Error(DEMO_BLOCKED);
  const summary = await appApi.shotTagsApply(shotIds, addTagIds, removeTagIds);
  if (cache.linksKey !== '') {
    const removed = new Set(removeTagIds);
    for (const shotId of shotIds) {
      const prev = linksOf(shotId);
      const tagIds = prev.tagIds.filter((id) => !removed.has(id));
      for (const id of addTagIds) if (!tagIds.includes(id) && !removed.has(id)) tagIds.push(id);
      const primaryTagId =
        prev.primaryTagId !== null && tagIds.includes(prev.primaryTagId) ? prev.primaryTagId : (tagIds[0] ?? null);
      if (tagIds.length === 0) cache.links.delete(shotId);
      else cache.links.set(shotId, { shotId, tagIds, primaryTagId });
    }
    announce('links');
  } else if (shotIds.length > 0) {
    await loadLinks(cache.currentItem ? [cache.currentItem] : [], true);
  }
  return summary;
}

const stickyKey = (itemId: string) => `nubix.tags.sticky.${itemId}`;

/** The tags an evidence item applies to every new capture, in the order they were switched on. */
export function stickyTags(itemId: string): number[] {
  if (!itemId) return [];
  try {
    const v = JSON.parse(storageGet(stickyKey(itemId)) ?? '') as unknown;
    return Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number') : [];
  } catch {
    // Unreadable storage means no sticky tags.
    return [];
  }
}

export function setStickyTags(itemId: string, tagIds: number[]): void {
  if (!itemId) return;
  storageSet(stickyKey(itemId), JSON.stringify(tagIds));
  announce('tags');
}

export function toggleStickyTag(itemId: string, tagId: number): number[] {
  const now = stickyTags(itemId);
  const next = now.includes(tagId) ? now.filter((id) => id !== tagId) : [...now, tagId];
  setStickyTags(itemId, next);
  return next;
}

/** Forgets the cache (tests). */
export function resetTagStore(): void {
  cache.tags = [];
  cache.tagsKey = '';
  cache.links = new Map();
  cache.linksKey = '';
  cache.currentItem = '';
}
