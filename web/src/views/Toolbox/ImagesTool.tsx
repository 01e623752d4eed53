// Images to document: a folder of images becomes an image-grid Word document, packed in the
// grid worker into a temporary export file and saved where the user chooses once it is ready.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi, normalizeShellPath } from '../../index/appApi';
import { abortExportFile, finishExportFile, openExportFile } from '../../index/exportFile';
import { saveDialog } from '../../index/host';
import { acquireBusyGuard } from '../../index/navGuard';
import { startDocxWorker, type WorkerLike } from '../../export/workers';
import { formatTimestamp } from '../../time';
import { Modal } from '../shared/Modal';
import { Card, ErrorBox, HistoryTable, PathCell, ResultCard, SmallButton, openPath, rememberFolder, useToolHistory } from './ToolboxShared';
import {
  gridOptions, initialLayout, loadFolderImage, packInto, pagesFor, prepareImages, sketchImageIndex,
  cellsPerPage, tempPathError, type FolderImage, type LayoutSettings,
} from './imagesJob';
import { pickFolder } from './pickers';
import {
  docxFilter, errorTextForm, fileNameOf, formatShortSize, imagesProposal, intOr, localFileStamp, parentFolder,
  type GenDocxRecord,
} from './toolboxUtils';
import { stemOf } from '../../index/paths';

/** A finished document waiting in the completion dialog, with the facts of its run. */
interface PendingDoc {
  temp: string;
  inputDir: string;
  count: number;
  pages: number;
  imageBytes: number;
  docBytes: number;
}

export function ImagesTool() {
  const { t } = useI18n();
  const [folder, setFolder] = useState('');
  const [images, setImages] = useState<FolderImage[]>([]);
  const [thumbs, setThumbs] = useState<string[]>([]);
  const [layout, setLayout] = useState<LayoutSettings>(initialLayout);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [packing, setPacking] = useState(false);
  const [pending, setPending] = useState<PendingDoc | null>(null);
  const [result, setResult] = useState<{ out: string; count: number; pages: number } | null>(null);
  const history = useToolHistory<GenDocxRecord>(appApi.getGenDocxHistory, appApi.saveGenDocxHistory, 'toolbox.images.err.history', setError);

  const workerRef = useRef<WorkerLike | null>(null);
  const cancelRef = useRef<(() => void) | null>(null);
  const tempRef = useRef<string | null>(null);
  const leftRef = useRef(false);

  useEffect(() => {
    leftRef.current = false;
    return () => {
      leftRef.current = true;
      const w = workerRef.current;
      if (w) {
        w.postMessage({ type: 'abort' });
        w.terminate();
        workerRef.current = null;
      }
      cancelRef.current?.();
      const temp = tempRef.current;
      tempRef.current = null;
      if (temp) void abortExportFile(temp);
    };
  }, []);

  const set = <K extends keyof LayoutSettings>(key: K, value: LayoutSettings[K]) => setLayout((l) => ({ ...l, [key]: value }));
  const perPage = cellsPerPage(layout.cols, layout.rows);
  const pages = pagesFor(images.length, layout.cols, layout.rows);
  const totalBytes = images.reduce((s, i) => s + i.size, 0);

  const pick = async () => {
    const chosen = await pickFolder({ defaultPath: folder || undefined });
    if (!chosen) return;
    setFolder(chosen);
    setBusy(true);
    setError('');
    setResult(null);
    try {
      const listed = await appApi.listImages(chosen);
      if (!Array.isArray(listed) || listed.length === 0) {
        setImages([]);
        setThumbs([]);
        setError(t('toolbox.images.err.no.images'));
        return;
      }
      const loaded: FolderImage[] = [];
      const loadedThumbs: string[] = [];
      for (const entry of listed) {
        const { image, thumb } = await loadFolderImage(entry.name, entry.path);
        loaded.push(image);
        loadedThumbs.push(thumb);
      }
      setImages(loaded);
      setThumbs(loadedThumbs);
    } catch (e) {
      setError(t('toolbox.images.err.load', { detail: errorTextForm(e) }));
    } finally {
      setBusy(false);
    }
  };

  const generate = async () => {
    if (images.length === 0 || busy) return;
    const list = images;
    const settings = layout;
    const count = list.length;
    const run = { inputDir: folder, count, pages: pagesFor(count, settings.cols, settings.rows), imageBytes: totalBytes };
    setBusy(true);
    const release = acquireBusyGuard();
    setError('');
    setResult(null);
    try {
      setProgress({ done: 0, total: count });
      const prepared = await prepareImages(list, settings.quality, settings.resolution, (done) => setProgress({ done, total: count }));
      // The user left while the images were being prepared: nothing is packed for nobody.
      if (leftRef.current) return;
      let temp: string;
      try {
        temp = await openExportFile();
      } catch (e) {
        throw tempPathError(e);
      }
      tempRef.current = temp;
      setPacking(true);
      const worker = startDocxWorker();
      workerRef.current = worker;
      const job = packInto(worker, temp, prepared, gridOptions(settings));
      cancelRef.current = job.cancel;
      const outcome = await job.outcome;
      if (workerRef.current === worker) {
        worker.terminate();
        workerRef.current = null;
      }
      setPacking(false);
      if (outcome.kind === 'done') {
        setPending({ temp, ...run, docBytes: outcome.written });
        return;
      }
      tempRef.current = null;
      await abortExportFile(temp);
      if (outcome.kind === 'cancelled') {
        setError(t('toolbox.images.err.aborted'));
        return;
      }
      throw new Error(outcome.text || t('toolbox.images.err.pack'));
    } catch (e) {
      const temp = tempRef.current;
      if (temp) {
        tempRef.current = null;
        await abortExportFile(temp);
      }
      setError(errorTextForm(e));
    } finally {
      cancelRef.current = null;
      release();
      setBusy(false);
      setProgress(null);
      setPacking(false);
    }
  };

  const cancelPending = () => {
    const temp = pending?.temp;
    setPending(null);
    if (temp) {
      tempRef.current = null;
      void abortExportFile(temp);
    }
  };

  const saveTo = async () => {
    if (!pending) return;
    const temp = pending.temp;
    let out: string | null;
    try {
      const proposal = await appApi.getDefaultOutputDir();
      out = await saveDialog({ defaultPath: imagesProposal(proposal, localFileStamp()), filters: [docxFilter()] });
    } catch {
      // No proposal or no dialog: the completion dialog stays, as when the dialog is cancelled.
      return;
    }
    if (!out) return;
    // The finish may have taken a numbered name beside an undeletable file: that is the one written.
    let saved: string;
    try {
      saved = await finishExportFile(temp, out);
    } catch (e) {
      setError(`[docxFinish] ${errorTextForm(e)}`);
      return;
    }
    tempRef.current = null;
    rememberFolder(parentFolder(saved));
    setPending(null);
    const { inputDir, count, pages: docPages, imageBytes, docBytes } = pending;
    setResult({ out: saved, count, pages: docPages });
    history.record([{ inputDir, count, pages: docPages, output: saved, imageBytes, docBytes, ts: Date.now() }]);
  };

  const numberField = (key: 'cols' | 'rows' | 'marginPt', label: string, min: number, max: number, fallback: number) => (
    <input type="number" min={min} max={max} value={layout[key]} aria-label={label}
      onChange={(e) => set(key, intOr(e.target.value, fallback))} />
  );
  const check = (key: 'landscape' | 'verticalFirst' | 'showPageNo' | 'showFileName' | 'showTotalPages', label: string) => (
    <label className="tb-check">
      <input type="checkbox" checked={layout[key]} onChange={(e) => set(key, e.target.checked)} />
      {label}
    </label>
  );

  const inset = Math.round((layout.marginPt / 595) * 200);
  const cells = Array.from({ length: perPage }, (_, k) => sketchImageIndex(k, layout.cols, layout.rows, layout.verticalFirst));

  return (
    <div className="tb-panel">
      <div className="tb-columns">
        <div className="tb-col">
          <Card title={t('toolbox.images.dir.title')}
            actions={<button type="button" className="btn" disabled={busy} onClick={pick}>{t('toolbox.images.pick.dir')}</button>}>
            {folder ? (
              <ul className="tb-list">
                <li className="tb-row">
                  <span className="tb-row-name" title={folder}>{folder}</span>
                  <span className="tb-row-actions">
                    <SmallButton label="⌘" title={t('toolbox.action.open.folder')} onClick={() => openPath(folder, true, setError)} />
                  </span>
                </li>
              </ul>
            ) : <div className="tb-drop">{t('toolbox.images.no.dir')}</div>}
          </Card>
          <Card title={t('toolbox.images.layout.grid')} className="tb-settings-wide">
            <div className="tb-field-row">
              <label className="tb-field"><span>{t('toolbox.images.layout.cols')}</span>{numberField('cols', t('toolbox.images.layout.cols'), 1, 6, 3)}</label>
              <label className="tb-field"><span>{t('toolbox.images.layout.rows')}</span>{numberField('rows', t('toolbox.images.layout.rows'), 1, 6, 2)}</label>
              <label className="tb-field"><span>{t('toolbox.images.layout.margin')}</span>{numberField('marginPt', t('toolbox.images.layout.margin'), 10, 60, 30)}<span>pt</span></label>
            </div>
            <label className="tb-field">
              <span>{t('toolbox.images.layout.header')}</span>
              <input type="text" value={layout.headerText} placeholder={t('toolbox.images.layout.no.header')}
                onChange={(e) => set('headerText', e.target.value)} />
            </label>
            <div className="tb-subhead">{t('toolbox.settings.compress')}</div>
            <label className="tb-slider">
              <span className="tb-slider-label">{t('toolbox.settings.quality')}</span>
              <input type="range" min={20} max={100} value={layout.quality} aria-label={t('toolbox.settings.quality')}
                onChange={(e) => set('quality', intOr(e.target.value, 80))} />
              <output>{layout.quality}</output>
            </label>
            <label className="tb-slider">
              <span className="tb-slider-label">{t('toolbox.settings.resolution')}</span>
              <input type="range" min={10} max={100} value={layout.resolution} aria-label={t('toolbox.settings.resolution')}
                onChange={(e) => { const n = Number.parseInt(e.target.value, 10); set('resolution', Number.isNaN(n) ? 100 : n); }} />
              <output>{layout.resolution}%</output>
            </label>
            <div className="tb-subhead">{t('toolbox.images.layout.extra')}</div>
            <div className="tb-checks">
              {check('landscape', t('toolbox.images.layout.landscape'))}
              {check('verticalFirst', t('toolbox.images.layout.vertical.first'))}
              {check('showPageNo', t('toolbox.images.layout.page.number'))}
              {check('showFileName', t('toolbox.images.layout.file.name'))}
              {check('showTotalPages', t('toolbox.images.layout.total.pages'))}
            </div>
          </Card>
          <div className="tb-bar">
            <button type="button" className="btn primary btn-lg" disabled={images.length === 0 || busy} onClick={generate}>
              {busy ? t('toolbox.images.busy') : t('toolbox.images.start')}
            </button>
            <span className="tb-bar-note">
              {images.length > 0
                ? t('toolbox.images.summary', { count: images.length, size: formatShortSize(totalBytes), pages })
                : busy
                  ? t('app.loading.view')
                  : t('toolbox.images.pick.first')}
            </span>
          </div>
          {progress || packing ? (
            <div className="tb-progress" role="progressbar" aria-label={packing ? t('toolbox.images.progress.packing') : t('toolbox.images.progress.compressing', progress ?? {})}>
              <div className="tb-progress-bar">
                <div className={packing ? 'tb-progress-fill moving' : 'tb-progress-fill'}
                  style={packing ? undefined : { width: `${progress && progress.total > 0 ? Math.round((progress.done / progress.total) * 100) : 0}%` }} />
              </div>
              <span className="tb-bar-note">
                {packing ? t('toolbox.images.progress.packing') : t('toolbox.images.progress.compressing', { done: progress?.done ?? 0, total: progress?.total ?? 0 })}
              </span>
            </div>
          ) : null}
          {result ? (
            <ResultCard text={t('toolbox.images.done', { count: result.count, pages: result.pages })}>
              <button type="button" className="btn" onClick={() => openPath(result.out, false, setError)}>{t('toolbox.action.open.file')}</button>
              <button type="button" className="btn" onClick={() => openPath(result.out, true, setError)}>{t('toolbox.action.open.containing')}</button>
            </ResultCard>
          ) : null}
          {pending ? null : <ErrorBox text={error} />}
        </div>
        <Card title={t('toolbox.images.preview.title')} className="tb-effect">
          <div className="tb-sketch-page tb-images-page"
            style={{ width: layout.landscape ? 283 : 200, aspectRatio: layout.landscape ? '297 / 210' : '210 / 297' }}>
            <div className="tb-sketch-header">{layout.headerText || t('toolbox.images.layout.no.header')}</div>
            <div className="tb-sketch-grid"
              style={{ left: inset, right: inset, gridTemplateColumns: `repeat(${Math.max(1, layout.cols)}, 1fr)`, gridTemplateRows: `repeat(${Math.max(1, layout.rows)}, 1fr)` }}>
              {cells.map((j, k) => {
                const img = images[j];
                return (
                  <div key={k} className="tb-sketch-cell">
                    <div className="tb-sketch-img">{img && thumbs[j] ? <img src={thumbs[j]} alt="" /> : null}</div>
                    {layout.showFileName && img ? <div className="tb-sketch-caption">{stemOf(img.name)}</div> : null}
                  </div>
                );
              })}
            </div>
            <div className="tb-sketch-footer" />
          </div>
        </Card>
      </div>
      {history.list.length > 0 ? (
        <HistoryTable title={t('toolbox.images.history.title', { count: history.list.length })}
          headers={[t('toolbox.header.input.dir'), t('toolbox.header.output'), t('toolbox.images.header.image.size'),
            t('toolbox.images.header.doc.size'), t('toolbox.header.pages'), t('toolbox.header.time')]}>
          {history.list.map((r, i) => (
            <tr key={i}>
              <td>
                <div className="tb-path-cell">
                  <span className="tb-path-name" title={r.inputDir}>{fileNameOf(r.inputDir)}</span>
                  <span className="tb-badge">{t('toolbox.count.images', { count: r.count })}</span>
                  <button type="button" className="tb-link" title={t('toolbox.images.history.open.input.dir')}
                    onClick={() => openPath(r.inputDir, true, setError)}>{t('toolbox.action.folder')}</button>
                </div>
              </td>
              <td>
                <PathCell path={r.output} openTitle={t('toolbox.history.open', { path: normalizeShellPath(r.output) })}
                  folderTitle={t('toolbox.action.open.containing')} onError={setError} />
              </td>
              <td>{formatShortSize(r.imageBytes)}</td>
              <td>{formatShortSize(r.docBytes)}</td>
              <td>{t('toolbox.images.history.pages', { count: r.pages })}</td>
              <td>{formatTimestamp(r.ts, undefined, 'datetimeSec')}</td>
            </tr>
          ))}
        </HistoryTable>
      ) : null}
      {pending ? (
        <Modal label={t('toolbox.images.modal.title')}>
          <div className="modal-title">{t('toolbox.images.modal.title')}</div>
          <div className="modal-message">{t('toolbox.images.modal.desc', { count: pending.count, pages: pending.pages })}</div>
          <ErrorBox text={error} />
          <div className="modal-actions">
            <button type="button" className="dlg-btn" onClick={cancelPending}>{t('toolbox.action.cancel')}</button>
            <button type="button" className="dlg-btn primary" onClick={saveTo}>{t('toolbox.action.save.to')}</button>
          </div>
        </Modal>
      ) : null}
    </div>
  );
}
