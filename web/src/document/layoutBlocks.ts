// The evidence blocks of a layout pass: image grids, key-image pages, the source tables of the
// evidence files and the notes index, and the annotation overlay drawn over each image.
import { annotationPoints, type AnnotationItem } from './annotationItem';
import { profileBlockTitle } from './documentState';
import type { LayoutPass } from './layoutPass';
import { idGet, type PageItem, type Point, type SourceImage, type SourceVideo } from './layoutTypes';
import { gridShapeOfBlock, ownSectionPage, type DocumentModel, type FeatureBlock, type GridBlock, type NotesIndexBlock, type SourceBlock, type SummaryOptions } from './model';
import { formatSize, type NumberStyle, type SizeUnit } from './profiles';
import type { DocumentTerms } from './terms';
import { breakLines } from './text';

const CAPTION_SIZE = 8.5;
const CAPTION_COLOR = '#4b5563';

/** A grid caption: the shot's name, then a full-width blank and its caption when it has one. */
export function shotCaption(name: string, caption: string | undefined): string {
  return caption && caption !== '' ? `${name}\u3000${caption}` : name;
}

const isLandscape = (info: { w: number; h: number } | undefined) => !!info && info.w > info.h;

/** An image fitted into a box, or a 4:3 placeholder when its size is not known. */
function placeImage(pass: LayoutPass, blockId: string, shotId: number, boxW: number, boxH: number, centre: (drawnW: number, drawnH: number) => [number, number]) {
  const info = idGet(pass.doc.ctx.images, shotId);
  if (info && info.w > 0 && info.h > 0) {
    const scale = Math.min(boxW / info.w, boxH / info.h);
    const w = info.w * scale;
    const h = info.h * scale;
    const [x, y] = centre(w, h);
    pass.add({ t: 'image', blockId, x, y, w, h, src: info.src, shotId });
    const items = idGet(pass.doc.ctx.annotations, shotId);
    if (items) for (const it of annotationOverlay(items, x, y, w, h, shotId, blockId)) pass.add(it);
    return;
  }
  const h = Math.min(boxH, boxW * 0.75);
  const w = Math.min(boxW, (h * 4) / 3);
  const [x, y] = centre(w, h);
  pass.add({ t: 'pending', blockId, x, y, w, h, shotId });
}

export function layoutGrid(pass: LayoutPass, block: GridBlock): void {
  if (block.newPageBefore) pass.freshPage();
  if (block.shotRefs.length === 0) return;
  const { model, doc } = pass;
  const { rows, cols } = gridShapeOfBlock(block, pass.settings, model.options, (id) => isLandscape(idGet(doc.ctx.images, id)));
  const gap = block.gap;
  const box = pass.box();
  const cellW = (box.width - gap * (cols - 1)) / cols;
  const fill = block.manualFill ? block.fillPct : (model.options.gridFillPct ?? block.fillPct);
  const cellH = Math.max(60, (box.bottom - box.top - gap * (rows - 1)) / rows);
  const inset = ((100 - fill) / 100) * 24;
  for (let start = 0; start < block.shotRefs.length; start += cols) {
    pass.breakIfNeeded(cellH);
    const top = pass.y;
    const left = pass.box().left;
    block.shotRefs.slice(start, start + cols).forEach((ref, p) => {
      const cellLeft = left + p * (cellW + gap);
      const caption = block.showCaption ? shotCaption(idGet(doc.ctx.names, ref.shotId) ?? '', idGet(doc.ctx.captions, ref.shotId)) : '';
      const lines = caption !== '' ? breakLines(caption, cellW - 4, CAPTION_SIZE, 'serif') : [];
      const captionH = lines.length * CAPTION_SIZE * 1.4 + 2;
      const boxW = cellW - inset;
      const boxH = cellH - captionH - inset;
      placeImage(pass, block.id, ref.shotId, boxW, boxH, (w, h) => [cellLeft + (cellW + inset - w) / 2, top + (boxH - h) / 2]);
      lines.forEach((line, i) => {
        pass.addText(block.id, line, CAPTION_SIZE, 'serif', 'center', {
          color: CAPTION_COLOR,
          x: cellLeft,
          w: cellW,
          y: top + boxH + CAPTION_SIZE + i * CAPTION_SIZE * 1.4,
        });
      });
    });
    pass.y += cellH + gap;
  }
  pass.y += 8;
}

export function layoutFeature(pass: LayoutPass, block: FeatureBlock): void {
  const { doc, model, section } = pass;
  if (block.breakBefore !== false) pass.freshPage();
  const title = profileBlockTitle('feature', block.title, doc.lang);
  const listed = block.title.trim() !== '';
  if (listed && block.refs.length === 0) pass.addTocEntry({ text: title, level: 2, blockId: block.id });
  block.refs.forEach((ref, i) => {
    pass.freshPage();
    // The contents point at the page the first key image is drawn on, once it has moved there.
    if (i === 0 && listed) pass.addTocEntry({ text: title, level: 2, blockId: block.id });
    const box = pass.box();
    let y = box.top;
    if (i === 0 && block.title.trim() !== '') {
      const firstHeading = section.blocks.find((b) => b.kind === 'heading' && b.level === 1);
      const headingText = firstHeading && firstHeading.kind === 'heading' ? firstHeading.text.trim() : '';
      const chapter = headingText || (ownSectionPage(model, section).header?.text ?? '').trim();
      pass.addText(block.id, chapter ? `${title} · ${chapter}` : title, 16, 'bold', 'center', { color: '#0b1220', y });
      y = box.top + 16 * 1.4 + 8;
    }
    const focus = idGet(doc.ctx.focus, ref.shotId);
    const name = idGet(doc.ctx.names, ref.shotId) ?? '';
    const purpose = ref.purpose?.trim() || focus?.purpose?.trim() || '';
    const note = ref.note?.trim() || focus?.note?.trim() || '';
    const lines: [string, number, string][] = [];
    if (name !== '') lines.push([name, 9, '#4b5563']);
    if (block.showPurpose && purpose !== '') lines.push([doc.terms.purpose(purpose), 10, '#1f2937']);
    if (note !== '') lines.push([doc.terms.note(note), 9, '#4b5563']);
    const reserved = lines.reduce((s, [, size]) => s + size * 1.6, 0) + 8;
    const boxH = Math.max(80, box.bottom - y - reserved - 12);
    const top = y;
    placeImage(pass, block.id, ref.shotId, box.width, boxH, (w, h) => [box.left + (box.width - w) / 2, top + (boxH - h) / 2]);
    y += boxH + 6;
    for (const [text, size, color] of lines) {
      for (const line of breakLines(text, box.width, size, 'serif')) {
        pass.addText(block.id, line, size, 'serif', 'left', { color, y });
        y += size * 1.6;
      }
    }
  });
  if (block.refs.length > 0) pass.y = pass.box().bottom;
}

// ---------------------------------------------------------------------------------------------
// Source tables

interface Column {
  head: string;
  width: number;
}

/** Seconds as hh:mm:ss with at least two digits of hours. */
export function formatDuration(secs: number): string {
  const s = Math.max(0, Math.floor(secs));
  const p2 = (n: number) => String(n).padStart(2, '0');
  return `${p2(Math.floor(s / 3600))}:${p2(Math.floor((s % 3600) / 60))}:${p2(s % 60)}`;
}

const roundHalf = (v: number) => Math.round(v * 2) / 2;
const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);

/** The columns shown for a source table by the summary switches (relative widths, not yet normalised). */
export function sourceColumns(kind: 'videos' | 'images', s: SummaryOptions, t: { tblFile: string; tblSize: string; tblDuration: string; tblTrust: string; tblHash: string; tblResolution: string }): Column[] {
  const trustOff = s.showTrust === false;
  const shaOff = s.showSha === false;
  if (kind === 'videos') {
    const cols: Column[] = [{ head: '#', width: 0.05 }, { head: t.tblFile, width: 0.28 }, { head: t.tblSize, width: 0.1 }];
    if (s.showDuration !== false) cols.push({ head: t.tblDuration, width: 0.1 });
    if (s.showVideoTrust !== false && !trustOff) cols.push({ head: t.tblTrust, width: 0.25 });
    if (s.showVideoSha !== false && !shaOff) cols.push({ head: t.tblHash, width: 0.22 });
    return cols;
  }
  const cols: Column[] = [{ head: '#', width: 0.05 }, { head: t.tblFile, width: 0.24 }, { head: t.tblSize, width: 0.1 }];
  if (s.showDimension === true) cols.push({ head: t.tblResolution, width: 0.11 });
  if (s.showImageTrust !== false && !trustOff) cols.push({ head: t.tblTrust, width: 0.28 });
  if (s.showImageSha !== false && !shaOff) cols.push({ head: t.tblHash, width: 0.22 });
  return cols;
}

/** The rows of the video table, numbered from 1 across the table, in the columns' order. */
export function videoRows(videos: readonly SourceVideo[], s: SummaryOptions, size: (bytes: number) => string, listSep = '；'): string[][] {
  const rows: string[][] = [];
  const trustOn = s.showVideoTrust !== false && s.showTrust !== false;
  const shaOn = s.showVideoSha !== false && s.showSha !== false;
  for (const v of videos) {
    const files = v.files.length > 0 ? v.files : [{ name: v.name }];
    for (const f of files) {
      const row = [String(rows.length + 1), f.name, known(f.sizeBytes) && f.sizeBytes > 0 ? size(f.sizeBytes) : '—'];
      if (s.showDuration !== false) {
        const d = known(f.durationSec) ? f.durationSec : known(v.durationSec) ? v.durationSec : null;
        row.push(d === null ? '—' : formatDuration(d));
      }
      if (trustOn) row.push(f.trust && f.trust.length > 0 ? f.trust.map((m) => m.value).join(listSep) : '—');
      if (shaOn) row.push(f.hash ? f.hash : '—');
      rows.push(row);
    }
  }
  return rows;
}

/** The rows of the image table, in the columns' order. */
export function imageRows(images: readonly SourceImage[], s: SummaryOptions, size: (bytes: number) => string, listSep = '；'): string[][] {
  const trustOn = s.showImageTrust !== false && s.showTrust !== false;
  const shaOn = s.showImageSha !== false && s.showSha !== false;
  return images.map((im, i) => {
    const row = [String(i + 1), im.name, known(im.sizeBytes) && im.sizeBytes > 0 ? size(im.sizeBytes) : '—'];
    if (s.showDimension === true) row.push(known(im.width) && known(im.height) ? `${im.width}×${im.height}` : '—');
    if (trustOn) row.push(im.trust && im.trust.length > 0 ? im.trust.map((m) => m.value).join(listSep) : '—');
    if (shaOn) row.push(im.sha256 ? im.sha256 : '—');
    return row;
  });
}

/** The summary options of a source block: its own, else the document's. */
export const summaryOf = (block: SourceBlock, model: DocumentModel): SummaryOptions => block.summary ?? model.options.summary ?? {};

export interface SourceTable {
  /** The sub-heading above the table. */
  heading: string;
  cols: Column[];
  rows: string[][];
}

/**
 * The tables of a source block with their headings, columns and cell texts. The layout (and so
 * the preview and the PDF) and the DOCX both write these, so sizes read alike in every output:
 * in the document's size unit and number style.
 */
export function sourceTables(
  block: SourceBlock,
  summary: SummaryOptions,
  terms: DocumentTerms,
  sources: { videos?: readonly SourceVideo[]; images2?: readonly SourceImage[] },
  unit: SizeUnit,
  style: NumberStyle,
): SourceTable[] {
  const size = (bytes: number) => formatSize(bytes, unit, style);
  const out: SourceTable[] = [];
  if (block.showVideos) out.push({ heading: terms.videoSources, cols: sourceColumns('videos', summary, terms), rows: videoRows(sources.videos ?? [], summary, size) });
  if (block.showImages) out.push({ heading: terms.imageSources, cols: sourceColumns('images', summary, terms), rows: imageRows(sources.images2 ?? [], summary, size) });
  return out;
}

const RULE = '#c9d3e0';

function drawTable(pass: LayoutPass, blockId: string, cols: Column[], rows: string[][], s: number, fill: number): void {
  const box = pass.box();
  const inset = (100 - fill) * 2;
  const x0 = box.left - 12 + inset;
  const tableW = box.width + 24 - 2 * inset;
  const sum = cols.reduce((a, c) => a + c.width, 0);
  const widths = cols.map((c) => (tableW * c.width) / sum);
  const lefts = widths.map((_, i) => x0 + widths.slice(0, i).reduce((a, w) => a + w, 0));
  const step = s * 1.55;
  const drawRow = (cells: string[], heading: boolean) => {
    const lines = cells.map((text, i) =>
      (text === '' ? '—' : text).split('\n').flatMap((piece) => (piece === '' ? ['—'] : breakLines(piece, widths[i] - 4, s, 'serif'))),
    );
    const rowH = Math.max(1, ...lines.map((l) => l.length)) * step + 4;
    pass.breakIfNeeded(rowH);
    const top = pass.y;
    if (heading) {
      pass.add({ t: 'rect', blockId, x: x0, y: top, w: tableW, h: rowH, color: '#dfe6ef', fill: 'solid', opacity: 1 });
      pass.add({ t: 'line', blockId, x1: x0, y1: top, x2: x0 + tableW, y2: top, color: RULE, lineWidth: 1 });
    }
    lines.forEach((cellLines, i) =>
      cellLines.forEach((line, j) =>
        pass.addText(blockId, line, s, heading ? 'bold' : 'serif', 'left', {
          color: heading ? '#111827' : '#33465c',
          x: lefts[i] + 2,
          w: widths[i] - 4,
          y: top + 2 + j * step,
        }),
      ),
    );
    for (const x of [...lefts, x0 + tableW]) pass.add({ t: 'line', blockId, x1: x, y1: top, x2: x, y2: top + rowH, color: RULE, lineWidth: 0.6 });
    pass.add({ t: 'line', blockId, x1: x0, y1: top + rowH, x2: x0 + tableW, y2: top + rowH, color: RULE, lineWidth: 0.6 });
    pass.y = top + rowH;
  };
  drawRow(cols.map((c) => c.head), true);
  for (const r of rows) drawRow(r, false);
  pass.add({ t: 'line', blockId, x1: x0, y1: pass.y, x2: x0 + tableW, y2: pass.y, color: RULE, lineWidth: 1 });
}

export function layoutSource(pass: LayoutPass, block: SourceBlock): void {
  const { doc, model } = pass;
  pass.freshPage();
  const title = profileBlockTitle('source', block.title, doc.lang);
  const fs = pass.settings.font.size;
  const step = (fs - 1) * 1.8;
  pass.breakIfNeeded(3 * step);
  pass.addTocEntry({ text: title, level: 1, blockId: block.id });
  pass.printBlockTitle(block.id, title);
  const firstPage = pass.page.index;
  const summary = summaryOf(block, model);
  const given = typeof summary.fontSize === 'number' && Number.isFinite(summary.fontSize);
  const tableSize = given ? (summary.fontSize as number) : Math.max(5, roundHalf(fs - 3.5));
  const fillRaw = typeof summary.fill === 'number' && Number.isFinite(summary.fill) ? summary.fill : 100;
  const fill = Math.min(100, Math.max(80, fillRaw));
  const subSize = Math.max(6.5, roundHalf(fs - 1));
  for (const table of sourceTables(block, summary, doc.terms, doc.ctx, doc.sizeUnit, doc.numberStyle)) {
    pass.addText(block.id, table.heading, subSize, 'bold', 'left');
    pass.y += step;
    drawTable(pass, block.id, table.cols, table.rows, tableSize, fill);
    pass.y += 8;
  }
  const least = summary.actualPages;
  if (typeof least === 'number' && least > 0) {
    let used = pass.page.index - firstPage + 1;
    while (used < least) {
      pass.freshPage();
      pass.addText(block.id, ' ', 1, 'serif', 'left', { color: '#ffffff' });
      pass.newPage();
      used += 1;
    }
  }
  pass.y += 8;
  pass.freshPage();
}

// ---------------------------------------------------------------------------------------------
// Notes index

export interface NoteGroup {
  shotId: number;
  name: string;
  bodies: string[];
}

/** The evidence notes, consecutive notes of one shot merged into one group. */
export function noteGroups(notes: readonly { shotId: number; shotName: string; kind: string; purpose: string; body: string }[]): NoteGroup[] {
  const groups: NoteGroup[] = [];
  for (const n of notes) {
    if (n.kind !== 'note' || n.purpose !== 'evidence') continue;
    const last = groups[groups.length - 1];
    if (last && last.shotId === n.shotId) last.bodies.push(n.body);
    else groups.push({ shotId: n.shotId, name: n.shotName, bodies: [n.body] });
  }
  return groups;
}

export function layoutNotesIndex(pass: LayoutPass, block: NotesIndexBlock): void {
  const { doc } = pass;
  const groups = noteGroups(doc.ctx.notes ?? []);
  if (groups.length === 0) return;
  pass.freshPage();
  const title = profileBlockTitle('notesIndex', block.title, doc.lang);
  const fs = pass.settings.font.size - 0.5;
  const step = 1.7 * fs;
  pass.breakIfNeeded(3 * step);
  if (block.title.trim() !== '') pass.addTocEntry({ text: title, level: 1, blockId: block.id });
  pass.printBlockTitle(block.id, title);
  for (const g of groups) {
    pass.breakIfNeeded(2 * step);
    pass.addText(block.id, g.name, fs, 'bold', 'left', { color: '#33465c' });
    pass.y += step;
    const page = pass.prevShotPages?.get(g.shotId);
    const text = g.bodies.join(doc.terms.listSep) + (page !== undefined ? doc.terms.refPage(page) : '');
    const box = pass.box();
    for (const line of breakLines(text, box.width - 14, fs, 'serif')) {
      pass.breakIfNeeded(step);
      pass.addText(block.id, line, fs, 'serif', 'left', { color: '#4b5563', x: pass.box().left + 14, w: box.width - 14 });
      pass.y += step;
    }
  }
  pass.y += 8;
  pass.freshPage();
}

// ---------------------------------------------------------------------------------------------
// Annotation overlay

const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * A shot's annotation items as page items over its drawn image box. Every mark carries the shot
 * id, so a renderer that draws the picture into a different box moves all of them with it.
 */
export function annotationOverlay(items: readonly AnnotationItem[], x: number, y: number, W: number, H: number, shotId: number, blockId: string): PageItem[] {
  const out: PageItem[] = [];
  const k = W / 800;
  const px = (fx: number) => x + fx * W;
  const py = (fy: number) => y + fy * H;
  for (const it of items) {
    if (!it || typeof it !== 'object') continue;
    const c = it.color ?? '#ff3b30';
    const lw = Math.max(0.4, (fin(it.size) ? it.size : 3) * k);
    switch (it.kind) {
      case 'rect':
      case 'highlight':
      case 'mask':
      case 'mosaic': {
        if (!fin(it.x) || !fin(it.y) || !fin(it.w) || !fin(it.h)) break;
        const box = { x: px(it.x), y: py(it.y), w: it.w * W, h: it.h * H };
        if (it.kind === 'rect') out.push({ t: 'rect', blockId, ...box, color: c, fill: 'none', opacity: 1, lineWidth: lw, shotId });
        else if (it.kind === 'highlight') out.push({ t: 'rect', blockId, ...box, color: c, fill: 'solid', opacity: 0.35, shotId });
        else if (it.kind === 'mask') out.push({ t: 'rect', blockId, ...box, color: it.color ?? '#000000', fill: 'solid', opacity: 1, shotId });
        else out.push({ t: 'mosaic', blockId, ...box, block: Math.max(1, 10 * k), shotId });
        break;
      }
      case 'arrow':
      case 'wave': {
        if (!fin(it.x1) || !fin(it.y1) || !fin(it.x2) || !fin(it.y2)) break;
        const a: Point = { x: px(it.x1), y: py(it.y1) };
        const b: Point = { x: px(it.x2), y: py(it.y2) };
        const len = Math.hypot(b.x - a.x, b.y - a.y);
        const ang = Math.atan2(b.y - a.y, b.x - a.x);
        if (it.kind === 'arrow') {
          out.push({ t: 'line', blockId, x1: a.x, y1: a.y, x2: b.x, y2: b.y, color: c, lineWidth: lw, shotId });
          const L = Math.max(3 * lw, 0.12 * len);
          const head: Point[] = [
            b,
            { x: b.x - L * Math.cos(ang - 0.5), y: b.y - L * Math.sin(ang - 0.5) },
            { x: b.x - L * Math.cos(ang + 0.5), y: b.y - L * Math.sin(ang + 0.5) },
            b,
          ];
          out.push({ t: 'path', blockId, points: head, color: c, lineWidth: lw, shotId });
        } else {
          const amp = fin(it.amp) ? it.amp : Math.max(1, (fin(it.size) ? it.size : 2) * 0.55);
          const A = Math.min((amp * W) / 800, 0.3 * len);
          const lambda = (42 * W) / 800;
          const stepLen = Math.max(0.5, lambda / 14);
          const points: Point[] = [];
          if (len > 0) {
            const ux = (b.x - a.x) / len;
            const uy = (b.y - a.y) / len;
            for (let d = 0; d <= len; d += stepLen) {
              const off = A * Math.sin((2 * Math.PI * d) / lambda);
              points.push({ x: a.x + d * ux - off * uy, y: a.y + d * uy + off * ux });
            }
          } else {
            points.push(a);
          }
          points.push(b);
          out.push({ t: 'path', blockId, points, color: c, lineWidth: lw, shotId });
        }
        break;
      }
      case 'pen': {
        const pts = annotationPoints(it);
        if (pts.length === 0) break;
        out.push({ t: 'path', blockId, points: pts.map((p) => ({ x: px(p.x), y: py(p.y) })), color: c, lineWidth: lw, shotId });
        break;
      }
      case 'text': {
        if (typeof it.text !== 'string' || it.text === '' || !fin(it.x) || !fin(it.y)) break;
        const size = Math.max(1, fin(it.relSize) ? it.relSize * W : (fin(it.size) ? it.size : 16) * k);
        out.push({ t: 'label', blockId, x: px(it.x), y: py(it.y) - 0.82 * size, size, color: c, text: it.text, shotId });
        break;
      }
      default:
        break;
    }
  }
  return out;
}
