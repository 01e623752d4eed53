// The bytes of an evidence document as the generate screen exports it (and the benchmark times
// it): for a DOCX the pictures of every referenced shot are prepared, several at once, then laid
// out and written; for a PDF the layout is painted page by page from the full-resolution files.
import type { AnnotationItem } from './annotationItem';
import { buildDocumentDocx, type DocxContext, type DocxPicture } from './docx';
import { prepareExportImages, type ExportImageJob } from './exportImage';
import { collectShotIds } from './generate';
import { layoutDocument } from './layout';
import type { DocumentContext, LaidOutPage, LayoutResult } from './layoutTypes';
import type { DocumentModel } from './model';
import { buildDocumentPdf } from './pdf';

/** How one shot's picture is prepared for the DOCX. */
export interface PicturePlan {
  width: number;
  type: 'image/jpeg' | 'image/png';
  quality: number;
  items: readonly AnnotationItem[] | null;
}

export interface DocumentExportInput {
  model: DocumentModel;
  /** The layout's context: the same the preview lays the document out with. */
  ctx: DocumentContext;
  format: 'docx' | 'pdf';
  /** The full-resolution file of a shot, null for a shot that has none. */
  fileUrl: (shotId: number) => string | null;
  plan: (shotId: number) => PicturePlan;
  /** Pictures prepared so far (DOCX only). */
  onPictures?: (done: number, total: number) => void;
  /** The layout is done and the file is being built. */
  onBuild?: () => void;
}

export interface DocumentExport {
  bytes: Uint8Array;
  /** Shots whose picture could not be had, in the order first met. */
  failed: number[];
  layout: LayoutResult;
}

/**
 * What the DOCX writer takes of the layout's context: the language, the profile's terms, size
 * unit and number style (so its exhibit list reads as the preview's), and the case's texts.
 */
export function docxContext(ctx: DocumentContext, pictures: ReadonlyMap<number, DocxPicture>, layout: LayoutResult): DocxContext {
  return {
    docLocale: ctx.docLocale,
    terms: ctx.terms,
    sizeUnit: ctx.sizeUnit,
    numberStyle: ctx.numberStyle,
    images: pictures,
    layout,
    captions: ctx.captions,
    names: ctx.names,
    notes: ctx.notes,
    videos: ctx.videos,
    images2: ctx.images2,
    focus: ctx.focus,
  };
}

export async function fetchBytes(url: string): Promise<Uint8Array> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

/** The laid-out pages with each shot's picture taken from its full-resolution file. */
function withFullPictures(pages: readonly LaidOutPage[], fileUrl: (shotId: number) => string | null): LaidOutPage[] {
  return pages.map((p) => ({
    ...p,
    items: p.items.map((it) => {
      if (it.t !== 'image') return it;
      const src = fileUrl(it.shotId);
      return src ? { ...it, src } : it;
    }),
  }));
}

export async function exportDocument(input: DocumentExportInput): Promise<DocumentExport> {
  const { model, ctx, fileUrl } = input;
  if (input.format === 'pdf') {
    const layout = layoutDocument(model, ctx);
    input.onBuild?.();
    const pdf = await buildDocumentPdf(withFullPictures(layout.pages, fileUrl));
    return { bytes: pdf.bytes, failed: pdf.missingShots, layout };
  }
  const ids = collectShotIds(model);
  const jobs: ExportImageJob[] = ids.map((id) => {
    const url = fileUrl(id);
    const { width, type, quality, items } = input.plan(id);
    return {
      // A shot without a file fails like one whose file cannot be read: it is named in the notice.
      read: () => (url ? fetchBytes(url) : Promise.reject(new Error('no file'))),
      url: url ?? undefined,
      maxWidth: width,
      items,
      type,
      quality,
    };
  });
  input.onPictures?.(0, ids.length);
  const prepared = await prepareExportImages(jobs, input.onPictures);
  const pictures = new Map<number, DocxPicture>();
  const failed: number[] = [];
  prepared.forEach((p, i) => (p ? pictures.set(ids[i], p) : failed.push(ids[i])));
  const layout = layoutDocument(model, ctx);
  input.onBuild?.();
  const docx = await buildDocumentDocx(model, docxContext(ctx, pictures, layout));
  return { bytes: docx.bytes, failed: [...new Set([...failed, ...docx.missingShots])], layout };
}
