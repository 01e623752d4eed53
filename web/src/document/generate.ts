// A document model made from an evidence item's shots and their tags: a front section with
// cover, contents, source list and notes index, then one chapter per tag category with an image
// grid and the category's key images. Also the operations that keep a model in step with the
// shots afterwards.
import {
  defaultGridShape,
  newBlockId,
  newSectionId,
  sortShotIds,
  type DocumentBlock,
  type DocumentModel,
  type DocumentSection,
  type FeatureBlock,
  type GridBlock,
  type ShotRef,
  type ShotSortInfo,
} from './model';
import { formatDatePattern } from './profiles';
import { documentTerms } from './terms';

export interface GeneratorShot {
  id: number;
  fileId?: number;
  /** Index of the shot's file within its video. */
  seq?: number;
  timeSecs?: number | null;
  name?: string;
  featured?: boolean;
}

export interface TagCategory {
  id: number;
  name: string;
  nameLong?: string;
}

/** The ids of the tags on a shot. */
export type TagLookup = (shotId: number) => readonly number[] | undefined;

export const FEATURE_TITLE = '重点图';

function featureDefaults(model: DocumentModel) {
  return {
    showMeta: model.options.featureDefaults?.showMeta !== false,
    showPurpose: model.options.featureDefaults?.showPurpose !== false,
  };
}

/** Each category's shots, in the given shot order. */
function categoryLists(shots: readonly GeneratorShot[], categories: readonly TagCategory[], tags: TagLookup): Map<number, GeneratorShot[]> {
  const lists = new Map<number, GeneratorShot[]>(categories.map((c) => [c.id, []]));
  for (const shot of shots) {
    for (const tagId of tags(shot.id) ?? []) lists.get(tagId)?.push(shot);
  }
  return lists;
}

function sortedShots(list: readonly GeneratorShot[], mode: string): GeneratorShot[] {
  const byId = new Map(list.map((s) => [s.id, s]));
  const info = (id: number): ShotSortInfo | undefined => {
    const s = byId.get(id);
    if (!s || typeof s.seq !== 'number') return undefined;
    return { seq: s.seq, timeSecs: s.timeSecs ?? null, name: s.name ?? '' };
  };
  return sortShotIds(list.map((s) => s.id), mode, info).map((id) => byId.get(id)!);
}

const refOf = (s: GeneratorShot): ShotRef => ({ shotId: s.id, fileId: s.fileId ?? 0 });

function gridOf(refs: ShotRef[], cols: number, rows: number, autoLayout: boolean): GridBlock {
  return {
    id: newBlockId(),
    kind: 'grid',
    ...(autoLayout ? { autoLayout: true as const } : {}),
    cols,
    rows,
    fillPct: 95,
    gap: 4,
    showCaption: true,
    captionSource: 'caption-or-name',
    shotRefs: refs,
  };
}

/** A new model: the base model with a new page header and sections generated from the shots. */
export function generateDocumentModel(
  base: DocumentModel,
  shots: readonly GeneratorShot[],
  categories: readonly TagCategory[],
  tags: TagLookup,
  itemName: string,
  caseName: string,
  lang = 'en-US',
  dateFormat = 'YYYY-MM-DD',
): DocumentModel {
  const terms = documentTerms(lang);
  const volume = caseName.trim() || itemName;
  const baseText = base.page.header.text.trim();
  const isDefault = baseText === '' || baseText === '证据册' || baseText === 'Quillmark' || baseText === terms.bookSuffix;
  const newText = !isDefault ? base.page.header.text : volume ? `${volume} · ${terms.bookSuffix}` : '';
  const page = isDefault && newText !== '' ? { ...base.page, header: { ...base.page.header, enabled: true, text: newText } } : base.page;

  const mode = base.options.imageSort ?? 'pointAsc';
  const lists = categoryLists(shots, categories, tags);
  // The cover's date in the pattern the document's settings name, as the layout writes a date.
  const date = formatDatePattern(dateFormat);

  const front: DocumentSection = {
    id: newSectionId(),
    key: 'front',
    breakBefore: true,
    blocks: [
      { id: newBlockId(), kind: 'cover', title: terms.coverTitle, subtitle: caseName.trim() || itemName, org: '', author: '', date },
      { id: newBlockId(), kind: 'toc', title: terms.btToc, levels: [1, 2], showPageNo: true, leader: true },
      { id: newBlockId(), kind: 'source', title: terms.btSource, showVideos: true, showImages: true },
      { id: newBlockId(), kind: 'notesIndex', title: terms.btNotes, includeCaptions: true, includeNotes: true },
    ],
  };

  let shape = { cols: 2, rows: 2 };
  if (base.options.mixedLayout) {
    const l = defaultGridShape(base.page, false);
    const p = defaultGridShape(base.page, true);
    const pick = l.rows * l.cols <= p.rows * p.cols ? l : p;
    shape = { cols: Math.min(10, Math.max(1, pick.cols)), rows: Math.min(10, Math.max(1, pick.rows)) };
  }
  const fd = featureDefaults(base);
  const header = (text: string) => ({ header: { ...base.page.header, enabled: true, text } });

  const chapters: DocumentSection[] = [];
  for (const cat of categories) {
    const list = lists.get(cat.id) ?? [];
    if (list.length === 0) continue;
    const sorted = sortedShots(list, mode);
    const blocks: DocumentBlock[] = [
      { id: newBlockId(), kind: 'heading', text: cat.nameLong || cat.name, level: 1, inToc: true },
    ];
    const plain = sorted.filter((s) => !s.featured);
    if (plain.length > 0) blocks.push(gridOf(plain.map(refOf), shape.cols, shape.rows, true));
    const featured = sorted.filter((s) => s.featured);
    if (featured.length > 0) {
      blocks.push({
        id: newBlockId(),
        kind: 'feature',
        title: FEATURE_TITLE,
        refs: featured.map((s) => ({ ...refOf(s), featured: true as const })),
        breakBefore: false,
        ...fd,
      });
    }
    chapters.push({ id: newSectionId(), key: `cat:${cat.id}`, page: header(cat.name), breakBefore: true, blocks });
  }
  if (chapters.length === 0) {
    chapters.push({
      id: newSectionId(),
      key: 'cat:fallback',
      page: header(terms.allShots),
      breakBefore: true,
      blocks: [
        { id: newBlockId(), kind: 'heading', text: terms.allShots, level: 1, inToc: true },
        gridOf(sortedShots(shots, mode).map(refOf), 2, 2, false),
      ],
    });
  }
  return { ...base, page, sections: [front, ...chapters] };
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Moves every featured shot out of the grids into its chapter's feature block (one per section);
 * with a reference maker, featured shots that no section holds get a section of their own at
 * the end. The same model object comes back when nothing changed.
 */
export function gatherFeaturedShots(model: DocumentModel, featured: ReadonlySet<number>, makeRef?: (shotId: number) => ShotRef): DocumentModel {
  const fd = featureDefaults(model);
  let changed = false;
  const sections = model.sections.map((section) => {
    const firstFeature = section.blocks.find((b): b is FeatureBlock => b.kind === 'feature');
    const kept: ShotRef[] = firstFeature ? firstFeature.refs.filter((r) => featured.has(r.shotId)) : [];
    const keptIds = new Set(kept.map((r) => r.shotId));
    const rest: DocumentBlock[] = [];
    for (const b of section.blocks) {
      if (b.kind === 'feature') continue;
      if (b.kind === 'grid') {
        const moved = b.shotRefs.filter((r) => featured.has(r.shotId));
        if (moved.length === 0) {
          rest.push(b);
          continue;
        }
        for (const r of moved) {
          if (keptIds.has(r.shotId)) continue;
          keptIds.add(r.shotId);
          kept.push({ ...r, featured: true });
        }
        rest.push({ ...b, shotRefs: b.shotRefs.filter((r) => !featured.has(r.shotId)) });
        continue;
      }
      rest.push(b);
    }
    const withoutTitles = rest.filter((b) => !(b.kind === 'heading' && b.text === FEATURE_TITLE));
    let blocks: DocumentBlock[];
    if (kept.length === 0) {
      if (withoutTitles.length === section.blocks.length) return section;
      blocks = withoutTitles;
    } else {
      blocks = [
        ...withoutTitles,
        { id: firstFeature?.id ?? newBlockId(), kind: 'feature', title: FEATURE_TITLE, refs: kept, breakBefore: false, ...fd },
      ];
    }
    const next = { ...section, blocks };
    if (sameJson(next, section)) return section;
    changed = true;
    return next;
  });
  if (makeRef) {
    const inFeature = new Set<number>();
    for (const s of sections) for (const b of s.blocks) if (b.kind === 'feature') for (const r of b.refs) inFeature.add(r.shotId);
    const missing = [...featured].filter((id) => !inFeature.has(id));
    if (missing.length > 0) {
      changed = true;
      sections.push({
        id: newSectionId(),
        breakBefore: true,
        blocks: [
          {
            id: newBlockId(),
            kind: 'feature',
            title: FEATURE_TITLE,
            refs: missing.map((id) => ({ ...makeRef(id), featured: true })),
            breakBefore: false,
            ...fd,
          },
        ],
      });
    }
  }
  return changed ? { ...model, sections } : model;
}

/** Sets the grids of every "cat:" chapter to the category's current shots; unchanged parts stay the same objects. */
export function refreshCategoryGrids(model: DocumentModel, shots: readonly GeneratorShot[], tags: TagLookup): DocumentModel {
  const lists = new Map<number, ShotRef[]>();
  for (const shot of shots) {
    for (const tagId of tags(shot.id) ?? []) {
      let l = lists.get(tagId);
      if (!l) lists.set(tagId, (l = []));
      l.push(refOf(shot));
    }
  }
  let changed = false;
  const sections = model.sections.map((section) => {
    const m = /^cat:(\d+)$/.exec(section.key ?? '');
    if (!m) return section;
    const want = lists.get(Number(m[1])) ?? [];
    let sectionChanged = false;
    const blocks = section.blocks.map((b) => {
      if (b.kind !== 'grid') return b;
      const same = b.shotRefs.length === want.length && b.shotRefs.every((r, i) => r.shotId === want[i].shotId);
      if (same) return b;
      sectionChanged = true;
      return { ...b, shotRefs: want.map((r) => ({ ...r })) };
    });
    if (!sectionChanged) return section;
    changed = true;
    return { ...section, blocks };
  });
  return changed ? { ...model, sections } : model;
}

/** The chapter grids refreshed from the tags, then the featured shots gathered. */
export function syncModelWithShots(model: DocumentModel, shots: readonly GeneratorShot[], tags: TagLookup): DocumentModel {
  const refreshed = refreshCategoryGrids(model, shots, tags);
  const fileIds = new Map(shots.map((s) => [s.id, s.fileId ?? 0]));
  const featured = new Set(shots.filter((s) => s.featured).map((s) => s.id));
  return gatherFeaturedShots(refreshed, featured, (id) => ({ shotId: id, fileId: fileIds.get(id) ?? 0 }));
}

/** How many of the ids appear in no feature block. */
export function countUngatheredFeatured(model: DocumentModel, ids: Iterable<number>): number {
  const inFeature = new Set<number>();
  for (const s of model.sections) for (const b of s.blocks) if (b.kind === 'feature') for (const r of b.refs) inFeature.add(r.shotId);
  let n = 0;
  for (const id of ids) if (!inFeature.has(id)) n += 1;
  return n;
}

/** The shots referenced by grids and feature blocks, each once, in document order. */
export function collectShotIds(model: DocumentModel): number[] {
  const seen = new Set<number>();
  for (const s of model.sections) {
    for (const b of s.blocks) {
      const refs = b.kind === 'grid' ? b.shotRefs : b.kind === 'feature' ? b.refs : [];
      for (const r of refs) seen.add(r.shotId);
    }
  }
  return [...seen];
}
