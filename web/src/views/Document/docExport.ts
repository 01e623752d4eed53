// Turning the edited document into a DOCX or PDF file in the evidence item's output folder (the
// bytes are built by document/exportDocument.ts: pictures prepared several at once, PDF pages
// painted in workers), and the cross-examination notes into a DOCX of their own. Both write the
// bytes to a temporary export file in one piece and finish it into the folder.
import { exportImageWidth } from '../../document/exportImage';
import { collectShotIds, gatherFeaturedShots } from '../../document/generate';
import type { ImageInfo } from '../../document/layoutTypes';
import { defaultPageSettings, paperSize, type DocumentModel, type PageSettings } from '../../document/model';
import { stripXmlControlChars } from '../../document/xmlText';
import { resolveCasePath } from '../../index/casePaths';
import { streamUrlWith } from '../../index/mediaClient';
import { lastPathSegment } from '../../index/paths';
import type { Shot } from '../../shots/shots';
import { shotStem } from './docData';

export { docxContext } from '../../document/exportDocument';

export interface ExportFileRow {
  kind: string;
  name: string;
  path: string;
  size?: string;
  status: string;
  done: boolean;
}

export interface Progress {
  pct: number;
  detail: string;
  files: ExportFileRow[];
  done: boolean;
  error: string;
}

export interface Encoding {
  width: number;
  type: 'image/jpeg' | 'image/png';
  quality: number;
}

/** The width and encoding of an exported picture, by compression, annotations and print resolution. */
export function imageEncoding(compress: boolean, annotated: boolean, dpi: number, baseWidth: number): Encoding {
  const res = compress ? (annotated ? Math.min(400, dpi + 100) : dpi) : annotated ? 400 : 300;
  const width = Math.min(3000, Math.round((baseWidth * res) / 200));
  if (compress) return { width, type: 'image/jpeg', quality: (annotated ? dpi : res) >= 250 ? 0.9 : 0.84 };
  return annotated ? { width, type: 'image/png', quality: 0.86 } : { width, type: 'image/jpeg', quality: 0.95 };
}

/** The print resolution read back from storage: a number within 100..300, else 200. */
export function storedDpi(raw: string | null): number {
  const n = Number(raw);
  return raw !== null && raw.trim() !== '' && Number.isFinite(n) && n >= 100 && n <= 300 ? n : 200;
}

/** The full shot file's URL, as the exports fetch it. */
export function shotFileUrl(base: string, shot: Pick<Shot, 'relPath' | 'updatedMs'>): string {
  return `${streamUrlWith(base, resolveCasePath(shot.relPath))}&v=${shot.updatedMs}`;
}

/** The shots a model references with an image info, taking preview sizes for those the preview has not seen. */
export function exportInfos(model: DocumentModel, infos: ReadonlyMap<number, ImageInfo>, dims: ReadonlyMap<number, { w: number; h: number }>, srcOf: (id: number) => string | null): Map<number, ImageInfo> {
  const out = new Map(infos);
  for (const id of collectShotIds(model)) {
    if (out.has(id)) continue;
    const d = dims.get(id);
    const src = srcOf(id);
    if (d && src) out.set(id, { w: d.w, h: d.h, src });
  }
  return out;
}

export function prepareModel(model: DocumentModel, featured: ReadonlySet<number>): DocumentModel {
  return gatherFeaturedShots(model, featured);
}

export { exportImageWidth };

export const nameOfShot = (shots: ReadonlyMap<number, Shot>, id: number) => {
  const s = shots.get(id);
  return s ? shotStem(s.name) : `#${id}`;
};

// ---------------------------------------------------------------------------------------------
// Cross-examination document

export interface CrossGroup {
  shotId: number;
  bodies: string[];
}

/** The notes of kind "note" with the purpose "cross", grouped by shot in arrival order. */
export function crossGroups(rows: unknown): CrossGroup[] {
  const groups = new Map<number, CrossGroup>();
  for (const r of Array.isArray(rows) ? rows : []) {
    const o = (r ?? {}) as Record<string, unknown>;
    if (o.kind !== 'note' || o.purpose !== 'cross') continue;
    const id = Number(o.shotId);
    let g = groups.get(id);
    if (!g) groups.set(id, (g = { shotId: id, bodies: [] }));
    g.bodies.push(String(o.body ?? ''));
  }
  return [...groups.values()];
}

export interface CrossPicture {
  bytes: Uint8Array;
  mime: string;
  w: number;
  h: number;
}

/** The picture box of a page: the content width by 60 % of the content height, in points. */
export function crossPictureBox(page: Pick<PageSettings, 'size' | 'landscape' | 'margin'>): { w: number; h: number } {
  const { w, h } = paperSize(page);
  return { w: w - page.margin.left - page.margin.right, h: (h - page.margin.top - page.margin.bottom) * 0.6 };
}

export interface CrossInput {
  page: PageSettings | null;
  groups: readonly CrossGroup[];
  names: (shotId: number) => string;
  pictures: ReadonlyMap<number, CrossPicture>;
  title: string;
  emptyText: string;
}

/** The DOCX bytes of the cross-examination document. */
export async function buildCrossDocx(input: CrossInput): Promise<Uint8Array> {
  const { AlignmentType, Document, Header, HeadingLevel, ImageRun, Packer, PageBreak, PageOrientation, Paragraph, TextRun } = await import('docx');
  const page = input.page ?? defaultPageSettings();
  const paper = paperSize(page);
  const box = crossPictureBox(page);
  const clean = (s: string) => stripXmlControlChars(s);
  const body: InstanceType<typeof Paragraph>[] = [];
  input.groups.forEach((g, i) => {
    if (i > 0) body.push(new Paragraph({ children: [new PageBreak()] }));
    body.push(
      new Paragraph({
        heading: HeadingLevel.HEADING_2,
        spacing: { after: 120 },
        children: [new TextRun({ text: clean(input.names(g.shotId)), bold: true, size: 26 })],
      }),
    );
    const pic = input.pictures.get(g.shotId);
    if (pic && pic.w > 0 && pic.h > 0) {
      const s = Math.min(box.w / pic.w, box.h / pic.h);
      body.push(
        new Paragraph({
          alignment: AlignmentType.CENTER,
          spacing: { after: 160 },
          children: [
            new ImageRun({
              type: pic.mime === 'image/png' ? 'png' : 'jpg',
              data: pic.bytes,
              transformation: { width: Math.round((pic.w * s * 96) / 72), height: Math.round((pic.h * s * 96) / 72) },
            }),
          ],
        }),
      );
    }
    for (const text of g.bodies) {
      body.push(
        new Paragraph({
          alignment: AlignmentType.JUSTIFIED,
          spacing: { after: 100 },
          indent: { firstLine: 480 },
          children: [new TextRun({ text: clean(text), size: 22 })],
        }),
      );
    }
  });
  if (input.groups.length === 0) body.push(new Paragraph({ children: [new TextRun({ text: clean(input.emptyText), size: 22 })] }));
  const tw = (pt: number) => Math.round(pt * 20);
  const doc = new Document({
    sections: [
      {
        properties: {
          page: {
            // The writer swaps the given width and height for a landscape page; hand it the portrait pair.
            size: page.landscape
              ? { width: tw(paper.h), height: tw(paper.w), orientation: PageOrientation.LANDSCAPE }
              : { width: tw(paper.w), height: tw(paper.h) },
            margin: { top: tw(page.margin.top), right: tw(page.margin.right), bottom: tw(page.margin.bottom), left: tw(page.margin.left) },
          },
        },
        headers: {
          default: new Header({
            children: [new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: clean(input.title), size: 18, color: '666666' })] })],
          }),
        },
        children: body,
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}

export const fileBaseName = (path: string) => lastPathSegment(path.replace(/\\/g, '/'));
