// What the document tab reads about an evidence item, and how it becomes the layout's context:
// shots in generator form, notes, captions, annotations, trust marks, source lists and the
// document profile in force.
import type { AnnotationItem } from '../../document/annotationItem';
import { annotationItemsOf } from '../../document/annotationItem';
import type { GeneratorShot } from '../../document/generate';
import type { ContextNote, DocumentContext, ImageInfo, ShotFocus, SourceImage, SourceVideo } from '../../document/layoutTypes';
import type { PageFont } from '../../document/model';
import {
  documentFont, documentProfile, profileDateFormat, profileNumberStyle, profilePaper, profileSizeUnit, profileTerms,
  resolveProfileId, type NumberStyle, type ProfileTerms, type SizeUnit,
} from '../../document/profiles';
import { currentUiLocale } from '../../i18n';
import { lastPathSegment, stemOf, toForwardSlashes } from '../../index/paths';
import { readSettings } from '../../lib/settings';
import type { ProjectView } from '../../index/types';
import type { Shot } from '../../shots/shots';

export interface DocProfile {
  lang: string;
  terms: ProfileTerms;
  paper: string;
  dateFormat: string;
  numberStyle: NumberStyle;
  sizeUnit: SizeUnit;
  font: Partial<PageFont>;
}

export function readDocProfile(): DocProfile {
  const s = readSettings();
  const id = resolveProfileId(s, currentUiLocale());
  const lang = documentProfile(id).docLocale;
  const f = documentFont(lang, s);
  return {
    lang,
    terms: profileTerms(id, s),
    paper: profilePaper(id, s),
    dateFormat: profileDateFormat(id, s),
    numberStyle: profileNumberStyle(id, s),
    sizeUnit: profileSizeUnit(id, s),
    font: { family: f.family, size: f.sizePt, lineHeight: f.lineHeight },
  };
}

export interface TrustRow {
  video: string;
  file: string;
  name: string;
  value: string;
}

/** Everything besides the model that the layout and the writers read. */
export interface DocInputs {
  shots: Shot[];
  notes: ContextNote[];
  captions: Map<number, string>;
  annotations: Map<number, AnnotationItem[]>;
  infos: Map<number, ImageInfo>;
  trust: TrustRow[];
  /** What probing found of image files whose stored facts lack a size, a pixel size or a hash, by path. */
  probes: Map<string, ImageProbe>;
}

export interface ImageProbe {
  sizeBytes?: number;
  width?: number;
  height?: number;
  sha256?: string;
}

/** Files of the image sets whose stored facts lack a size, a pixel size or a hash; at most `limit`. */
export function filesToProbe(item: Pick<ProjectView, 'videos'>, done: ReadonlySet<string>, limit = 200): string[] {
  const out: string[] = [];
  for (const v of item.videos) {
    if (v.kind !== 'images') continue;
    for (const p of v.files.length > 0 ? v.files : [v.path]) {
      const m = v.filesMeta[p] ?? {};
      if (done.has(p) || (m.sizeBytes && m.width && m.hash)) continue;
      out.push(p);
      if (out.length >= limit) return out;
    }
  }
  return out;
}

export const emptyInputs = (): DocInputs => ({
  shots: [],
  notes: [],
  captions: new Map(),
  annotations: new Map(),
  infos: new Map(),
  trust: [],
  probes: new Map(),
});

/** The shots in the generator's form: `seq` is the index of the shot's file in its video's file list. */
export function generatorShots(shots: readonly Shot[], item: Pick<ProjectView, 'videos'>): GeneratorShot[] {
  const seqOf = new Map<number, number>();
  for (const v of item.videos) {
    const files = v.files.length > 0 ? v.files : [v.path];
    files.forEach((p, i) => {
      const id = v.fileIds[p];
      if (typeof id === 'number') seqOf.set(id, i);
    });
  }
  return shots.map((s) => ({
    id: s.id,
    fileId: s.fileId,
    seq: seqOf.get(s.fileId) ?? 0,
    timeSecs: s.timeSecs,
    name: s.name,
    featured: !!s.featured,
  }));
}

export const shotStem = (name: string) => stemOf(name);

export function shotNames(shots: readonly Shot[]): Map<number, string> {
  return new Map(shots.map((s) => [s.id, shotStem(s.name)]));
}

export function featuredIds(shots: readonly Shot[]): Set<number> {
  return new Set(shots.filter((s) => s.featured).map((s) => s.id));
}

export function focusOf(shots: readonly Shot[]): Map<number, ShotFocus> {
  const out = new Map<number, ShotFocus>();
  for (const s of shots) {
    const purpose = (s.focusPurpose ?? '').trim();
    const note = (s.focusNote ?? '').trim();
    if (purpose || note) out.set(s.id, { purpose, note });
  }
  return out;
}

/** Rows of `shot_notes_all` as the layout's notes, and the captions that are not blank. */
export function notesFromRows(rows: unknown, shots: readonly Shot[]): { notes: ContextNote[]; captions: Map<number, string> } {
  const names = shotNames(shots);
  const notes: ContextNote[] = [];
  const captions = new Map<number, string>();
  for (const r of Array.isArray(rows) ? rows : []) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    const shotId = Number(o.shotId);
    if (!Number.isFinite(shotId)) continue;
    const kind = String(o.kind ?? '');
    const body = String(o.body ?? '');
    notes.push({ shotId, shotName: names.get(shotId) ?? `#${shotId}`, kind, purpose: String(o.purpose ?? ''), body });
    if (kind === 'caption' && body.trim() !== '') captions.set(shotId, body);
  }
  return { notes, captions };
}

/** Rows of `shot_annotations_all`: items may come as JSON text; only non-empty lists remain. */
export function annotationsFromRows(rows: unknown): Map<number, AnnotationItem[]> {
  const out = new Map<number, AnnotationItem[]>();
  for (const r of Array.isArray(rows) ? rows : []) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    let items: unknown = o.items;
    if (typeof items === 'string') {
      try {
        items = JSON.parse(items);
      } catch {
        // Text that does not parse counts as no annotation.
        items = [];
      }
    }
    if (items && typeof items === 'object' && !Array.isArray(items)) items = (items as { items?: unknown }).items;
    const list = annotationItemsOf(items);
    if (list.length > 0) out.set(Number(o.shotId), list);
  }
  return out;
}

function videoOfFile(item: Pick<ProjectView, 'videos'>, fileId: number) {
  for (const v of item.videos) {
    for (const [p, id] of Object.entries(v.fileIds)) if (id === fileId) return { video: v, path: p };
  }
  return null;
}

export function trustRows(triples: unknown, item: Pick<ProjectView, 'videos'>): TrustRow[] {
  const out: TrustRow[] = [];
  for (const t of Array.isArray(triples) ? triples : []) {
    if (!Array.isArray(t)) continue;
    const found = videoOfFile(item, Number(t[0]));
    out.push({
      video: found ? found.video.name || lastPathSegment(found.video.path) : '',
      file: found ? lastPathSegment(found.path) : '',
      name: String(t[1] ?? ''),
      value: String(t[2] ?? ''),
    });
  }
  return out;
}

const numOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function sourceLists(
  item: Pick<ProjectView, 'videos'>,
  trust: readonly TrustRow[],
  probes: ReadonlyMap<string, ImageProbe> = new Map(),
): { videos: SourceVideo[]; images: SourceImage[] } {
  const trustOf = (file: string) => trust.filter((r) => r.file === file).map((r) => ({ name: r.name, value: r.value }));
  const videos: SourceVideo[] = [];
  const images: SourceImage[] = [];
  for (const v of item.videos) {
    const files = v.files.length > 0 ? v.files : [v.path];
    if (v.kind === 'images') {
      for (const p of files) {
        const m = v.filesMeta[p] ?? {};
        const probe = probes.get(p) ?? {};
        const name = lastPathSegment(toForwardSlashes(p));
        images.push({
          name,
          width: numOrNull(m.width) ?? probe.width ?? null,
          height: numOrNull(m.height) ?? probe.height ?? null,
          sizeBytes: numOrNull(m.sizeBytes) ?? probe.sizeBytes ?? null,
          sha256: typeof m.hash === 'string' && m.hash !== '' ? m.hash : probe.sha256 ?? null,
          trust: trustOf(name),
        });
      }
      continue;
    }
    const name = v.name.trim() || lastPathSegment(toForwardSlashes(files[0] ?? ''));
    videos.push({
      name,
      files: files.map((p) => {
        const m = v.filesMeta[p] ?? {};
        const base = lastPathSegment(toForwardSlashes(p));
        return {
          name: base,
          sizeBytes: numOrNull(m.sizeBytes),
          durationSec: numOrNull(m.duration),
          hash: typeof m.hash === 'string' ? m.hash : '',
          trust: trustOf(base),
        };
      }),
    });
  }
  return { videos, images };
}

/** The layout's context of the tab's data; the same for the preview and the export. */
export function layoutContext(inputs: DocInputs, item: Pick<ProjectView, 'videos'>, profile: DocProfile, infos: Map<number, ImageInfo> = inputs.infos): DocumentContext {
  const { videos, images } = sourceLists(item, inputs.trust, inputs.probes);
  return {
    docLocale: profile.lang,
    terms: profile.terms,
    dateFormat: profile.dateFormat,
    numberStyle: profile.numberStyle,
    sizeUnit: profile.sizeUnit,
    images: infos,
    names: shotNames(inputs.shots),
    captions: inputs.captions,
    notes: inputs.notes,
    focus: focusOf(inputs.shots),
    annotations: inputs.annotations,
    videos,
    images2: images,
  };
}

/** How many tags of the case have shots among these. */
export function tagsWithShots(shotIds: readonly number[], tagsOf: (id: number) => readonly number[]): number {
  const tags = new Set<number>();
  for (const id of shotIds) for (const t of tagsOf(id)) tags.add(t);
  return tags.size;
}
