// What the layout engine takes and gives: the document context (the case's images, names, notes
// and sources) and the laid-out pages of positioned items, in points from a page's top-left.
import type { AnnotationItem } from './annotationItem';
import type { NumberStyle, ProfileTerms, SizeUnit } from './profiles';
import type { TextFont } from './text';

/** A map keyed by shot id, as a Map or as a plain object (JSON). */
export type IdMap<T> = ReadonlyMap<number, T> | Readonly<Record<number, T>>;

export function idGet<T>(map: IdMap<T> | undefined, id: number): T | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.get(id);
  return (map as Record<number, T>)[id];
}

export interface ImageInfo {
  /** Pixel size. */
  w: number;
  h: number;
  /** A URL the renderers can load. */
  src: string;
}

export interface ContextNote {
  shotId: number;
  shotName: string;
  kind: string;
  purpose: string;
  body: string;
}

export interface ShotFocus {
  purpose?: string;
  note?: string;
}

export interface TrustMark {
  name: string;
  value: string;
}

export interface SourceVideoFile {
  name: string;
  sizeBytes?: number | null;
  durationSec?: number | null;
  hash?: string | null;
  trust?: TrustMark[];
}

export interface SourceVideo {
  name: string;
  durationSec?: number | null;
  files: SourceVideoFile[];
}

export interface SourceImage {
  name: string;
  width?: number | null;
  height?: number | null;
  sizeBytes?: number | null;
  sha256?: string | null;
  trust?: TrustMark[];
}

export interface DocumentContext {
  docLocale?: string;
  terms?: Partial<ProfileTerms>;
  dateFormat?: string;
  numberStyle?: NumberStyle;
  sizeUnit?: SizeUnit;
  images?: IdMap<ImageInfo>;
  /** Shot names without their extension. */
  names?: IdMap<string>;
  captions?: IdMap<string>;
  notes?: readonly ContextNote[];
  focus?: IdMap<ShotFocus>;
  annotations?: IdMap<readonly AnnotationItem[]>;
  videos?: readonly SourceVideo[];
  images2?: readonly SourceImage[];
}

export interface Point {
  x: number;
  y: number;
}

export type PageItem =
  | { t: 'text'; blockId: string; x: number; y: number; w: number; size: number; font: TextFont; color: string; text: string; align: 'left' | 'center' | 'right' }
  | { t: 'image'; blockId: string; x: number; y: number; w: number; h: number; src: string; shotId: number }
  | { t: 'pending'; blockId: string; x: number; y: number; w: number; h: number; shotId: number }
  | {
      t: 'rect';
      blockId: string;
      x: number;
      y: number;
      w: number;
      h: number;
      color: string;
      fill: 'none' | 'solid';
      opacity: number;
      lineWidth?: number;
      shotId?: number;
    }
  | { t: 'line'; blockId: string; x1: number; y1: number; x2: number; y2: number; color: string; lineWidth: number; shotId?: number }
  | { t: 'path'; blockId: string; points: Point[]; color: string; lineWidth: number; shotId?: number }
  | { t: 'mosaic'; blockId: string; x: number; y: number; w: number; h: number; block: number; shotId: number }
  | { t: 'label'; blockId: string; x: number; y: number; size: number; color: string; text: string; shotId: number };

export type PageItemKind = PageItem['t'];

export interface LaidOutPage {
  /** 0-based. */
  index: number;
  w: number;
  h: number;
  sectionId: string;
  items: PageItem[];
}

export interface TocEntry {
  text: string;
  level: 1 | 2;
  /** 1-based page, counted from the numbering start once the layout is done. */
  page: number;
  /** The printed page number. */
  pageLabel: string;
  chapter?: number;
  blockId: string;
}

export interface LayoutResult {
  pages: LaidOutPage[];
  sections: { id: string; start: number; count: number }[];
  headings: TocEntry[];
  /** Shot id to the 1-based page of its first image. */
  shotPages: Map<number, number>;
}
