// One quick export, DOCX or PDF: hash check and evidence list, image preparation, the worker,
// the temporary export file written piece by piece at its offset, and the finish into place.
import { t } from '../../../i18n';
import { appErrorText } from '../../../index/appError';
import { abortExportFile, appendExportFile, finishExportFile, openExportFile } from '../../../index/exportFile';
import { lastPathSegment } from '../../../index/paths';
import type { CompressSetting, LayoutSetting, ProjectView } from '../../../index/types';
import {
  acceptNewHashes, caseHeaderLine, evidenceFileList, verifyShotSourceHashes, type HashMismatch,
} from '../../shared/workspaceUtils';
import type { GridExportOptions, GridImage } from '../../../export/gridTypes';
import {
  abortError, isAbort, prepareQuickExportImages, type LoadedImage, type PrepareDeps, type ShotMeta,
} from '../../../export/quickExportImages';
import { exportFileName, exportOutputPath } from '../../../export/quickExportRules';
import { startDocxWorker, startPdfWorker, type WorkerLike } from '../../../export/workers';
import type { DocxWorkerReply } from '../../../export/docxStreamWorkerCore';
import type { PdfWorkerReply } from '../../../export/pdfWorkerCore';

export type ExportKind = 'docx' | 'pdf';

export interface ExportProgress {
  phase: 'hash' | 'prepare' | 'pack';
  done: number;
  total: number;
  kind: ExportKind;
}

export const PDF_SLICE = 4_194_304;

/** What the running export shares with its view, so that Stop and closing reach it. */
export interface ExportHandles {
  controller: AbortController | null;
  docxWorker: WorkerLike | null;
  pdfWorker: WorkerLike | null;
  temp: string | null;
  settleDocx: ((outcome: DocxOutcome) => void) | null;
}

export type DocxOutcome = { kind: 'done' } | { kind: 'cancelled' } | { kind: 'failed'; text: string };

export interface ExportInput {
  kind: ExportKind;
  item: ProjectView;
  shots: ShotMeta[];
  extras: LoadedImage[];
  layout: LayoutSetting;
  compress: CompressSetting;
  /** The suggested longest edge in the simple compression mode. */
  override: number | undefined;
  deps: PrepareDeps;
  cache: Map<string, LoadedImage>;
  handles: ExportHandles;
  setProgress(p: ExportProgress | null): void;
  /** Shows the changed hashes; true to go on. */
  askHashes(changed: HashMismatch[]): Promise<boolean>;
}

/** Stops the running export: the controller, the DOCX worker (abort) and the PDF worker. */
export function stopExport(h: ExportHandles, terminateDocx = false): void {
  h.controller?.abort();
  h.docxWorker?.postMessage({ type: 'abort' });
  if (terminateDocx) {
    h.docxWorker?.terminate();
    h.settleDocx?.({ kind: 'cancelled' });
  }
  h.pdfWorker?.terminate();
}

function transferList(images: GridImage[]): ArrayBuffer[] {
  return [...new Set(images.map((i) => i.bytes.buffer as ArrayBuffer))];
}

function gridOptions(layout: LayoutSetting, evidence: GridExportOptions['evidenceList'], source: string): GridExportOptions {
  return {
    cols: layout.cols,
    rows: layout.rows,
    fillPct: layout.fillPct,
    headerText: layout.headerText ? layout.headerText : undefined,
    showPageNo: layout.showPageNo,
    marginPt: layout.marginPt,
    showFileName: layout.showFileName,
    showTotalPages: layout.showTotalPages,
    pageStart: layout.pageStart,
    verticalFirst: layout.verticalFirst,
    landscape: layout.landscape,
    evidenceList: evidence && evidence.length > 0 ? evidence : undefined,
    evidenceSource: source ? source : undefined,
  };
}

/** Streams the DOCX from its worker into the temporary file; chunk writes run strictly in order. */
function packDocx(images: GridImage[], opts: GridExportOptions, temp: string, input: ExportInput, signal: AbortSignal): Promise<DocxOutcome> {
  return new Promise<DocxOutcome>((resolve) => {
    const h = input.handles;
    let finished = false;
    let chain = Promise.resolve();
    // Settles once the write in flight (at most one: later ones see the stop) has ended, so that
    // nothing reaches the temporary file after it is abandoned.
    const finish = (o: DocxOutcome) => {
      if (finished) return;
      finished = true;
      h.settleDocx = null;
      signal.removeEventListener('abort', onAbort);
      void chain.then(() => resolve(o));
    };
    h.settleDocx = finish;
    const onAbort = () => finish({ kind: 'cancelled' });
    signal.addEventListener('abort', onAbort);
    let offset = 0;
    let writeError: string | null = null;
    const w = startDocxWorker();
    h.docxWorker = w;
    w.onmessage = (e: MessageEvent) => {
      const m = e.data as DocxWorkerReply;
      if (m.type === 'chunk') {
        const at = offset;
        offset += m.data.length;
        chain = chain.then(async () => {
          if (writeError !== null || signal.aborted || finished) return;
          try {
            await appendExportFile(temp, m.data, at);
            input.setProgress({ phase: 'pack', done: at + m.data.length, total: 0, kind: 'docx' });
          } catch (err) {
            writeError = err instanceof Error ? err.message : String(err);
          }
        });
      } else if (m.type === 'done') {
        void chain.then(() => finish(writeError !== null ? { kind: 'failed', text: writeError } : { kind: 'done' }));
      } else if (m.type === 'cancelled') {
        finish({ kind: 'cancelled' });
      } else {
        finish({ kind: 'failed', text: m.error });
      }
    };
    w.onerror = (e: ErrorEvent) => {
      e.preventDefault?.();
      finish({ kind: 'failed', text: e.message || t('assemble.error.docxPack') });
    };
    w.postMessage({ images, opts }, transferList(images));
  });
}

function packPdf(images: GridImage[], opts: GridExportOptions, input: ExportInput, signal: AbortSignal): Promise<Uint8Array> {
  return new Promise<Uint8Array>((resolve, reject) => {
    const w = startPdfWorker();
    input.handles.pdfWorker = w;
    const onAbort = () => {
      w.terminate();
      reject(abortError());
    };
    signal.addEventListener('abort', onAbort);
    const done = () => signal.removeEventListener('abort', onAbort);
    w.onmessage = (e: MessageEvent) => {
      done();
      const m = e.data as PdfWorkerReply;
      if ('error' in m) reject(new Error(m.error));
      else resolve(m.bytes);
    };
    w.onerror = (e: ErrorEvent) => {
      e.preventDefault?.();
      done();
      reject(new Error(t('assemble.error.pdfPack')));
    };
    w.postMessage(
      {
        id: 1,
        images,
        opts: {
          cols: opts.cols, rows: opts.rows, fillPct: opts.fillPct, marginPt: opts.marginPt, showPageNo: opts.showPageNo,
          showFileName: opts.showFileName, verticalFirst: opts.verticalFirst, landscape: opts.landscape,
          title: opts.headerText, evidenceList: opts.evidenceList, evidenceSource: opts.evidenceSource,
        } satisfies GridExportOptions,
      },
      transferList(images),
    );
  });
}

function errorNotice(e: unknown): string {
  return appErrorText(e);
}

/** Runs one export to its end and answers the notice to show. */
export async function runQuickExport(input: ExportInput): Promise<string> {
  const { kind, item, layout, handles: h } = input;
  const aborted = t(kind === 'docx' ? 'assemble.notice.aborted.docx' : 'assemble.notice.aborted.pdf');
  const controller = new AbortController();
  h.controller = controller;
  const signal = controller.signal;
  try {
    let evidence: GridExportOptions['evidenceList'];
    if (layout.evidenceList !== false && item.videos.length > 0) {
      input.setProgress({ phase: 'hash', done: 0, total: 1, kind });
      const changed = await verifyShotSourceHashes(
        input.shots.map((s) => s.name),
        (done, total) => input.setProgress({ phase: 'hash', done, total, kind }),
        signal,
      );
      if (signal.aborted) return aborted;
      if (changed.length > 0) {
        input.setProgress(null);
        if (!(await input.askHashes(changed))) return t('assemble.notice.export.cancelled');
        await acceptNewHashes(changed);
      }
      evidence = evidenceFileList();
    }
    if (signal.aborted) return aborted;
    const source = caseHeaderLine();
    const total = input.shots.length + input.extras.length;
    input.setProgress({ phase: 'prepare', done: 0, total, kind });
    const prepared = await prepareQuickExportImages(
      input.shots,
      input.extras,
      (done, n) => input.setProgress({ phase: 'prepare', done, total: n, kind }),
      input.compress,
      input.override,
      signal,
      input.deps,
      input.cache,
    );
    if (signal.aborted) return aborted;
    const opts = gridOptions(layout, evidence, source);
    let written: string;
    if (kind === 'docx') {
      const temp = await openExportFile();
      h.temp = temp;
      const outPath = exportOutputPath(item.outDir, exportFileName(item.name, new Date(), 'docx'));
      input.setProgress({ phase: 'pack', done: 0, total: 0, kind });
      const outcome = await packDocx(prepared.images, opts, temp, input, signal);
      if (outcome.kind === 'cancelled' || signal.aborted) return aborted;
      if (outcome.kind === 'failed') throw new Error(outcome.text || t('assemble.error.docxPack'));
      written = await finishExportFile(temp, outPath);
      h.temp = null;
    } else {
      input.setProgress({ phase: 'pack', done: 0, total: 0, kind });
      const bytes = await packPdf(prepared.images, opts, input, signal);
      const outPath = exportOutputPath(item.outDir, exportFileName(item.name, new Date(), 'pdf'));
      const temp = await openExportFile();
      h.temp = temp;
      for (let at = 0; at < bytes.length; at += PDF_SLICE) {
        if (signal.aborted) return aborted;
        const slice = bytes.subarray(at, at + PDF_SLICE);
        await appendExportFile(temp, slice, at);
        input.setProgress({ phase: 'pack', done: at + slice.length, total: 0, kind });
      }
      if (signal.aborted) return aborted;
      written = await finishExportFile(temp, outPath);
      h.temp = null;
    }
    let notice = t(kind === 'docx' ? 'assemble.notice.generated.docx' : 'assemble.notice.generated.pdf', {
      name: lastPathSegment(written),
    });
    if (prepared.unreadable.length > 0) {
      notice += ` ${t('assemble.notice.unreadable', { count: prepared.unreadable.length, names: prepared.unreadable.join(t('common.names.sep')) })}`;
    }
    return notice;
  } catch (e) {
    if (signal.aborted || isAbort(e)) return aborted;
    return errorNotice(e);
  } finally {
    h.settleDocx = null;
    if (h.temp) {
      const temp = h.temp;
      h.temp = null;
      await abortExportFile(temp);
    }
    h.docxWorker?.terminate();
    h.docxWorker = null;
    h.pdfWorker?.terminate();
    h.pdfWorker = null;
    h.controller = null;
  }
}
