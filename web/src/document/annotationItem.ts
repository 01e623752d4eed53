// One annotation mark drawn over a shot, as the annotation editor writes it and the exports burn
// it in. Coordinates are fractions of the image (0 at the left/top edge, 1 at the right/bottom);
// pixel lengths (size, amp) are CSS pixels of the image as laid out in the viewer at zoom 1.

export const annotationKinds = ['rect', 'highlight', 'mask', 'mosaic', 'arrow', 'wave', 'pen', 'text'] as const;

export type AnnotationKind = (typeof annotationKinds)[number];

export interface AnnotationPoint {
  x: number;
  y: number;
}

/**
 * A stored mark. Lists read from a case may hold kinds this page does not draw (such as
 * "transform") and members of the wrong type, so every member is optional and is checked where
 * it is used.
 */
export interface AnnotationItem {
  kind: AnnotationKind | (string & {});
  /** Stroke, fill or text colour (CSS). */
  color?: string;
  /** Stroke width in pixels, or for text the font size in pixels. */
  size?: number;
  /** Rotation in degrees, clockwise; absent means 0. */
  rot?: number;
  /** Box kinds: top-left corner; text: where the first line starts. */
  x?: number;
  y?: number;
  /** Box kinds: width and height of the box. */
  w?: number;
  h?: number;
  /** Arrow and wave: start and end (an arrow points at x2, y2). */
  x1?: number;
  y1?: number;
  x2?: number;
  y2?: number;
  /** Wave: amplitude in pixels. */
  amp?: number;
  /** Pen: the stroke's points; two-element arrays [x, y] are read too. */
  points?: (AnnotationPoint | readonly [number, number])[];
  /** Text: lines separated by a line feed. */
  text?: string;
  /** Text: font size as a fraction of the image's displayed width when it was written. */
  relSize?: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The points of a pen stroke in order; entries without finite x and y are left out. */
export function annotationPoints(item: AnnotationItem): AnnotationPoint[] {
  if (!Array.isArray(item.points)) return [];
  const out: AnnotationPoint[] = [];
  for (const p of item.points as unknown[]) {
    if (Array.isArray(p)) {
      if (finite(p[0]) && finite(p[1])) out.push({ x: p[0], y: p[1] });
    } else if (p && typeof p === 'object') {
      const { x, y } = p as { x?: unknown; y?: unknown };
      if (finite(x) && finite(y)) out.push({ x, y });
    }
  }
  return out;
}

/** A stored list (any JSON value) as annotation items: entries that are not objects with a kind are dropped. */
export function annotationItemsOf(value: unknown): AnnotationItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (v): v is AnnotationItem => !!v && typeof v === 'object' && !Array.isArray(v) && typeof (v as { kind?: unknown }).kind === 'string',
  );
}
