// The image-grid DOCX: an optional evidence source list, then one fixed table of cols by rows
// cells per page. The WordprocessingML parts are written here as text and the package is
// streamed through fflate's ZIP writer entry by entry, so the whole package never sits in memory
// as one array: the pictures are deflated one after another and handed on in pieces.
import { Zip, ZipDeflate } from 'fflate';
import { stripXmlControlChars } from '../document/xmlText';
import { sha1Hex } from './sha1';
import {
  captionOf, cellImageIndex, fitInBox, gridPageCount, hasEvidenceList,
  type EvidenceEntry, type GridExportOptions, type GridImage,
} from './gridTypes';

export const A4_TWIPS = { w: 11906, h: 16838 };
export const IMAGE_BOX_SHARE = 0.92;
export const CAPTION_PX = 18;
const EMU_PER_PX = 9525;
export const CHUNK_BYTES = 1_048_576;
/** Bytes of a picture deflated before the stream looks for an abort again. */
const PUSH_SLICE = 1_048_576;
const ZIP_TIME = new Date(1980, 0, 1, 0, 0, 0);

export interface DocxGridGeometry {
  perPage: number;
  pages: number;
  marginTw: number;
  pageW: number;
  pageH: number;
  textW: number;
  textH: number;
  cellWpx: number;
  cellHpx: number;
  boxWpx: number;
  boxHpx: number;
  rowHeightTw: number;
}

export function docxGridGeometry(opts: GridExportOptions, imageCount: number): DocxGridGeometry {
  const perPage = opts.cols * opts.rows;
  const marginTw = Math.round(opts.marginPt * 20);
  const pageW = opts.landscape ? A4_TWIPS.h : A4_TWIPS.w;
  const pageH = opts.landscape ? A4_TWIPS.w : A4_TWIPS.h;
  const textW = pageW - 2 * marginTw;
  const textH = pageH - 2 * marginTw;
  const cellWpx = textW / 20 / opts.cols / 0.75;
  const cellHpx = (textH / 20 / opts.rows / 0.75) * ((opts.fillPct ?? 95) / 100);
  const boxWpx = cellWpx * IMAGE_BOX_SHARE;
  const boxHpx = opts.showFileName ? Math.max(1, cellHpx * IMAGE_BOX_SHARE - CAPTION_PX) : cellHpx * IMAGE_BOX_SHARE;
  return {
    perPage,
    pages: gridPageCount(imageCount, opts.cols, opts.rows),
    marginTw,
    pageW,
    pageH,
    textW,
    textH,
    cellWpx,
    cellHpx,
    boxWpx,
    boxHpx,
    rowHeightTw: Math.round(cellHpx * IMAGE_BOX_SHARE * 0.75 * 20),
  };
}

/** The placed picture size in whole pixels. */
export function docxPictureSize(img: Pick<GridImage, 'width' | 'height'>, g: DocxGridGeometry): { width: number; height: number } {
  const f = fitInBox(img.width, img.height, g.boxWpx, g.boxHpx);
  return { width: Math.round(f.width), height: Math.round(f.height) };
}

/** Case text made fit for an XML part: forbidden control characters gone, markup escaped. */
export function xmlText(text: string): string {
  return stripXmlControlChars(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

const NS =
  'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' +
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ' +
  'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" ' +
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
  'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"';
const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const SONG = '宋体';

function fonts(name: string): string {
  return `<w:rFonts w:ascii="${name}" w:hAnsi="${name}" w:eastAsia="${name}" w:cs="${name}"/>`;
}

interface RunStyle {
  bold?: boolean;
  sizePt?: number;
  font?: string;
  color?: string;
}

function runProps(s: RunStyle): string {
  const parts = [
    s.font ? fonts(s.font) : '',
    s.bold ? '<w:b/><w:bCs/>' : '',
    s.color ? `<w:color w:val="${s.color}"/>` : '',
    s.sizePt ? `<w:sz w:val="${Math.round(s.sizePt * 2)}"/><w:szCs w:val="${Math.round(s.sizePt * 2)}"/>` : '',
  ].join('');
  return parts ? `<w:rPr>${parts}</w:rPr>` : '';
}

function textRun(text: string, s: RunStyle = {}): string {
  return `<w:r>${runProps(s)}<w:t xml:space="preserve">${xmlText(text)}</w:t></w:r>`;
}

function paragraph(inner: string, props: { before?: number; after?: number; center?: boolean } = {}): string {
  const spacing =
    props.before !== undefined || props.after !== undefined
      ? `<w:spacing${props.before !== undefined ? ` w:before="${props.before}"` : ''}${props.after !== undefined ? ` w:after="${props.after}"` : ''}/>`
      : '';
  const jc = props.center ? '<w:jc w:val="center"/>' : '';
  const pPr = spacing || jc ? `<w:pPr>${spacing}${jc}</w:pPr>` : '';
  return `<w:p>${pPr}${inner}</w:p>`;
}

const PAGE_BREAK = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>';

const BORDERS =
  '<w:tblBorders>' +
  ['top', 'left', 'bottom', 'right', 'insideH', 'insideV']
    .map((e) => `<w:${e} w:val="single" w:sz="4" w:space="0" w:color="auto"/>`)
    .join('') +
  '</w:tblBorders>';

function tableStart(colWidths: number[]): string {
  return (
    `<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/>${BORDERS}<w:tblLayout w:type="fixed"/></w:tblPr>` +
    `<w:tblGrid>${colWidths.map((w) => `<w:gridCol w:w="${w}"/>`).join('')}</w:tblGrid>`
  );
}

function cell(widthTw: number, inner: string, vCenter = false): string {
  return `<w:tc><w:tcPr><w:tcW w:w="${widthTw}" w:type="dxa"/>${vCenter ? '<w:vAlign w:val="center"/>' : ''}</w:tcPr>${inner}</w:tc>`;
}

const EVIDENCE_SHARES = [0.25, 0.1, 0.12, 0.53];

function evidenceListXml(entries: EvidenceEntry[], source: string | undefined, textW: number): string {
  const widths = EVIDENCE_SHARES.map((s) => Math.round(textW * s));
  const out: string[] = [];
  out.push(paragraph(textRun('证据来源清单', { bold: true, sizePt: 16, font: SONG }), { before: 60, after: 40 }));
  if (typeof source === 'string' && source !== '') {
    out.push(paragraph(textRun(source, { sizePt: 9, color: '475569' }), { before: 40, after: 20 }));
  }
  out.push(
    paragraph(textRun('本证据册对应视频文件的 SHA-256 哈希（用于核验视频原始性）', { sizePt: 8, color: '64748B' }), { after: 160 }),
  );
  out.push(tableStart(widths));
  const head = ['文件名', '时长', '大小', 'SHA-256'];
  out.push(
    '<w:tr><w:trPr><w:tblHeader/></w:trPr>' +
      head.map((h, i) => cell(widths[i]!, paragraph(textRun(h, { bold: true, sizePt: 8, font: SONG })))).join('') +
      '</w:tr>',
  );
  const shown = (s: string) => (s === '' ? ' ' : s);
  for (const entry of entries) {
    for (const f of entry.files) {
      const plain = { sizePt: 7, font: SONG };
      const hashRun = f.noHash
        ? textRun('—', { sizePt: 7, font: 'Consolas', color: '94A3B8' })
        : textRun(shown(f.hash), { sizePt: 7, font: 'Consolas' });
      out.push(
        '<w:tr>' +
          cell(widths[0]!, paragraph(textRun(shown(f.fileName), plain))) +
          cell(widths[1]!, paragraph(textRun(shown(f.duration), plain))) +
          cell(widths[2]!, paragraph(textRun(shown(f.size), plain))) +
          cell(widths[3]!, paragraph(hashRun)) +
          '</w:tr>',
      );
    }
  }
  out.push('</w:tbl>');
  out.push(PAGE_BREAK);
  return out.join('');
}

function pictureXml(rid: string, docPrId: number, name: string, wPx: number, hPx: number): string {
  const cx = wPx * EMU_PER_PX;
  const cy = hPx * EMU_PER_PX;
  const n = xmlText(name);
  return (
    `<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="${cx}" cy="${cy}"/>` +
    `<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:docPr id="${docPrId}" name="Picture ${docPrId}" descr="${n}"/>` +
    '<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>' +
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>' +
    `<pic:nvPicPr><pic:cNvPr id="${docPrId}" name="${n}"/><pic:cNvPicPr/></pic:nvPicPr>` +
    `<pic:blipFill><a:blip r:embed="${rid}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
    `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>` +
    '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
  );
}

interface MediaPart {
  name: string;
  index: number;
  rid: string;
}

/** The media parts: one per distinct picture, named by the SHA-1 of its bytes. */
export async function mediaParts(images: GridImage[]): Promise<{ byImage: MediaPart[]; distinct: MediaPart[] }> {
  const seen = new Map<string, MediaPart>();
  const byImage: MediaPart[] = [];
  for (let i = 0; i < images.length; i++) {
    const img = images[i]!;
    const ext = img.mime === 'image/jpeg' ? 'jpg' : 'png';
    const name = `${await sha1Hex(img.bytes)}.${ext}`;
    let part = seen.get(name);
    if (!part) {
      part = { name, index: i, rid: `rIdImg${seen.size + 1}` };
      seen.set(name, part);
    }
    byImage.push(part);
  }
  return { byImage, distinct: [...seen.values()] };
}

export function documentXml(images: GridImage[], opts: GridExportOptions, media: MediaPart[]): string {
  const g = docxGridGeometry(opts, images.length);
  const body: string[] = [];
  if (hasEvidenceList(opts)) body.push(evidenceListXml(opts.evidenceList!, opts.evidenceSource, g.textW));
  const colW = Math.round(g.textW / opts.cols);
  let docPrId = 1;
  for (let p = 0; p < g.pages; p++) {
    if (p > 0) body.push(PAGE_BREAK);
    body.push(tableStart(Array(opts.cols).fill(colW)));
    for (let y = 0; y < opts.rows; y++) {
      body.push(`<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val="${g.rowHeightTw}" w:hRule="atLeast"/></w:trPr>`);
      for (let x = 0; x < opts.cols; x++) {
        const i = cellImageIndex(p, y, x, opts, images.length);
        if (i < 0) {
          body.push(cell(colW, '<w:p/>'));
          continue;
        }
        const img = images[i]!;
        const size = docxPictureSize(img, g);
        let inner = paragraph(pictureXml(media[i]!.rid, docPrId++, img.name, size.width, size.height), { after: 0, center: true });
        if (opts.showFileName && img.name !== '') {
          inner += paragraph(textRun(captionOf(img.name), { sizePt: 7, color: '6B7280' }), { before: 2, after: 0, center: true });
        }
        body.push(cell(colW, inner, true));
      }
      body.push('</w:tr>');
    }
    body.push('</w:tbl>');
  }
  const header = typeof opts.headerText === 'string' && opts.headerText !== '';
  const sect =
    '<w:sectPr>' +
    (header ? '<w:headerReference w:type="default" r:id="rIdHeader"/>' : '') +
    '<w:footerReference w:type="default" r:id="rIdFooter"/>' +
    `<w:pgSz w:w="${g.pageW}" w:h="${g.pageH}" w:orient="portrait"/>` +
    `<w:pgMar w:top="${g.marginTw}" w:right="${g.marginTw}" w:bottom="${g.marginTw}" w:left="${g.marginTw}" w:header="708" w:footer="708" w:gutter="0"/>` +
    `<w:pgNumType w:start="${opts.pageStart ?? 1}"/>` +
    '</w:sectPr>';
  return `${XML_HEAD}<w:document ${NS}><w:body>${body.join('')}${sect}</w:body></w:document>`;
}

function field(instr: string): string {
  return (
    '<w:fldChar w:fldCharType="begin"/>' +
    `<w:instrText xml:space="preserve"> ${instr} </w:instrText>` +
    '<w:fldChar w:fldCharType="separate"/><w:t>1</w:t><w:fldChar w:fldCharType="end"/>'
  );
}

export function footerXml(opts: GridExportOptions): string {
  let inner = '';
  if (opts.showPageNo) {
    const t = (s: string) => `<w:t xml:space="preserve">${s}</w:t>`;
    const content =
      opts.showTotalPages === false
        ? t('第 ') + field('PAGE') + t(' 页')
        : t('第 ') + field('PAGE') + t(' 页 / 共 ') + field('NUMPAGES') + t(' 页');
    inner = `<w:r>${runProps({ sizePt: 9 })}${content}</w:r>`;
  }
  return `${XML_HEAD}<w:ftr ${NS}>${paragraph(inner, { center: true })}</w:ftr>`;
}

function headerXml(text: string): string {
  return `${XML_HEAD}<w:hdr ${NS}>${paragraph(textRun(text, { sizePt: 12 }), { center: true })}</w:hdr>`;
}

const STYLES =
  `${XML_HEAD}<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">` +
  `<w:docDefaults><w:rPrDefault><w:rPr>${fonts(SONG)}<w:sz w:val="18"/><w:szCs w:val="18"/></w:rPr></w:rPrDefault>` +
  '<w:pPrDefault><w:pPr/></w:pPrDefault></w:docDefaults>' +
  '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>' +
  '<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>' +
  '<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/>' +
  '<w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>' +
  '</w:styles>';

const SETTINGS =
  `${XML_HEAD}<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">` +
  '<w:updateFields w:val="true"/><w:defaultTabStop w:val="420"/><w:compat><w:compatSetting w:name="compatibilityMode" ' +
  'w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat></w:settings>';

const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

function rel(id: string, type: string, target: string): string {
  return `<Relationship Id="${id}" Type="${REL_NS}/${type}" Target="${target}"/>`;
}

function contentTypes(header: boolean): string {
  const wml = 'application/vnd.openxmlformats-officedocument.wordprocessingml';
  return (
    `${XML_HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Default Extension="png" ContentType="image/png"/><Default Extension="jpg" ContentType="image/jpeg"/>' +
    `<Override PartName="/word/document.xml" ContentType="${wml}.document.main+xml"/>` +
    `<Override PartName="/word/styles.xml" ContentType="${wml}.styles+xml"/>` +
    `<Override PartName="/word/settings.xml" ContentType="${wml}.settings+xml"/>` +
    (header ? `<Override PartName="/word/header1.xml" ContentType="${wml}.header+xml"/>` : '') +
    `<Override PartName="/word/footer1.xml" ContentType="${wml}.footer+xml"/>` +
    '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
    '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>' +
    '</Types>'
  );
}

const ROOT_RELS =
  `${XML_HEAD}<Relationships xmlns="${PKG_REL_NS}">` +
  rel('rId1', 'officeDocument', 'word/document.xml') +
  '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>' +
  rel('rId3', 'extended-properties', 'docProps/app.xml') +
  '</Relationships>';

const CORE =
  `${XML_HEAD}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ` +
  'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>Quillmark</dc:creator></cp:coreProperties>';

const APP =
  `${XML_HEAD}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">` +
  '<Application>Quillmark</Application></Properties>';

function documentRels(header: boolean, media: MediaPart[]): string {
  return (
    `${XML_HEAD}<Relationships xmlns="${PKG_REL_NS}">` +
    rel('rIdStyles', 'styles', 'styles.xml') +
    rel('rIdSettings', 'settings', 'settings.xml') +
    (header ? rel('rIdHeader', 'header', 'header1.xml') : '') +
    rel('rIdFooter', 'footer', 'footer1.xml') +
    media.map((m) => rel(m.rid, 'image', `media/${m.name}`)).join('') +
    '</Relationships>'
  );
}

export interface GridDocxSink {
  /** A piece of the package, at least CHUNK_BYTES long unless it is the last. */
  chunk(data: Uint8Array): void;
  /** Read between the stream's pieces; true stops the package. */
  aborted(): boolean;
}

/** Lets queued messages (an abort) in before the stream goes on. */
function breathe(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Builds the grid DOCX and streams its ZIP package to the sink. Answers "done" after the last
 * chunk, or "cancelled" as soon as an abort is seen between pieces (nothing more is sent then).
 */
export async function streamGridDocx(images: GridImage[], opts: GridExportOptions, sink: GridDocxSink): Promise<'done' | 'cancelled'> {
  const { byImage, distinct } = await mediaParts(images);
  const header = typeof opts.headerText === 'string' && opts.headerText !== '';
  let pending: Uint8Array[] = [];
  let pendingBytes = 0;
  let failure: Error | null = null;
  let cancelled = false;
  let finished = false;
  const flush = () => {
    if (pendingBytes === 0) return;
    const out = new Uint8Array(pendingBytes);
    let at = 0;
    for (const piece of pending) {
      out.set(piece, at);
      at += piece.length;
    }
    pending = [];
    pendingBytes = 0;
    sink.chunk(out);
  };
  const zip = new Zip((err, data, final) => {
    if (cancelled || failure) return;
    if (err) {
      failure = err;
      return;
    }
    if (sink.aborted()) {
      cancelled = true;
      zip.terminate();
      return;
    }
    if (data.length > 0) {
      pending.push(data);
      pendingBytes += data.length;
    }
    if (pendingBytes >= CHUNK_BYTES) flush();
    if (final) finished = true;
  });
  const stopped = () => cancelled || failure !== null;
  const enc = new TextEncoder();
  const add = async (name: string, data: Uint8Array) => {
    const entry = new ZipDeflate(name, { level: 6 });
    entry.mtime = ZIP_TIME;
    zip.add(entry);
    if (data.length === 0) entry.push(data, true);
    for (let at = 0; at < data.length && !stopped(); at += PUSH_SLICE) {
      entry.push(data.subarray(at, at + PUSH_SLICE), at + PUSH_SLICE >= data.length);
      await breathe();
      if (!stopped() && sink.aborted()) {
        cancelled = true;
        zip.terminate();
      }
    }
  };
  const parts: [string, string][] = [
    ['[Content_Types].xml', contentTypes(header)],
    ['_rels/.rels', ROOT_RELS],
    ['docProps/core.xml', CORE],
    ['docProps/app.xml', APP],
    ['word/document.xml', documentXml(images, opts, byImage)],
    ['word/styles.xml', STYLES],
    ['word/settings.xml', SETTINGS],
    ['word/footer1.xml', footerXml(opts)],
    ['word/_rels/document.xml.rels', documentRels(header, distinct)],
  ];
  if (header) parts.push(['word/header1.xml', headerXml(opts.headerText!)]);
  for (const [name, text] of parts) {
    if (stopped()) break;
    await add(name, enc.encode(text));
  }
  for (const m of distinct) {
    if (stopped()) break;
    await add(`word/media/${m.name}`, images[m.index]!.bytes);
  }
  if (!stopped()) zip.end();
  if (failure) throw failure;
  if (cancelled || sink.aborted()) return 'cancelled';
  if (!finished) throw new Error('ZIP stream ended early');
  flush();
  return 'done';
}
