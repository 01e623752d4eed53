// The document engine on a page of its own, for the browser tests and the benchmark: they call
// it through `window.__docEngine` and read bytes back as Base64.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { streamUrlWith } from '../index/mediaClient';
import { buildDocumentDocx } from './docx';
import { exportDocument } from './exportDocument';
import { exportImageWidth, prepareExportImage, prepareExportImages } from './exportImage';
import { generateDocumentModel } from './generate';
import { layoutDocument } from './layout';
import type { LaidOutPage } from './layoutTypes';
import { newDocumentModel, normalizeDocumentModel } from './model';
import { PagePreview } from './PagePreview';
import { buildDocumentPdf, renderPageJpeg } from './pdf';
import { drawAnnotations, pixelateRegion } from './rasterise';
import { fontStack } from './text';

const root = createRoot(document.getElementById('root')!);

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

/** Draws one page with the preview at a zoom and resolves once its pictures have loaded. */
async function showPreview(page: LaidOutPage, zoom: number): Promise<void> {
  flushSync(() => root.render(<PagePreview page={page} zoom={zoom} />));
  const images = Array.from(document.querySelectorAll<HTMLImageElement>('.doc-page-html img'));
  await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
  await document.fonts.ready;
}

Object.assign(window, {
  __docEngine: {
    normalizeDocumentModel,
    newDocumentModel,
    generateDocumentModel,
    layoutDocument,
    buildDocumentDocx,
    buildDocumentPdf,
    exportDocument,
    renderPageJpeg,
    drawAnnotations,
    pixelateRegion,
    prepareExportImage,
    prepareExportImages,
    exportImageWidth,
    streamUrlWith,
    fontStack,
    showPreview,
    toBase64,
    fromBase64,
  },
});
