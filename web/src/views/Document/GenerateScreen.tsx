// The generate screen of the document tab: pre-checks, output settings, key figures, the export
// of the document as DOCX or PDF into the evidence item's output folder, the cross-examination
// document, and the files already generated there.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { exportImageWidth } from '../../document/exportImage';
import { collectShotIds, gatherFeaturedShots } from '../../document/generate';
import type { ImageInfo, LayoutResult } from '../../document/layoutTypes';
import type { DocumentModel } from '../../document/model';
import { exportDocument } from '../../document/exportDocument';
import { useI18n, t as tt } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { resolveCasePath } from '../../index/casePaths';
import { demoBlocked } from '../../index/demoMode';
import { writeExportFile } from '../../index/exportFile';
import { mediaServerBaseCached } from '../../index/mediaClient';
import { acquireBusyGuard } from '../../index/navGuard';
import { trimTrailingSeparators } from '../../index/paths';
import { pushNotice } from '../../index/notices';
import { storageGet, storageSet } from '../../lib/storage';
import type { ProjectView, ShotNoteLine } from '../../index/types';
import { formatTimestamp, utcFileStamp } from '../../time';
import { fileUrl, isStoredRelPath, type Shot } from '../../shots/shots';
import { ExportProgressPanel } from '../shared/ExportProgressPanel';
import { GeneratedFilesTable, type GeneratedFileInfo } from '../shared/GeneratedFilesTable';
import { layoutContext, type DocInputs, type DocProfile } from './docData';
import {
  buildCrossDocx, crossGroups, exportInfos, fileBaseName, imageEncoding, nameOfShot, shotFileUrl,
  storedDpi, type CrossPicture, type Progress,
} from './docExport';
import { crossFileName, defaultExportName, exportFileName, type NameParts } from './docState';
import { formatByteSize, megabyteUnits } from '../../lib/byteSize';
import { prepareExportImage } from '../../document/exportImage';

const DPI_KEY = 'nubix.doc.dpi2';

/** A failure whose message is already the text to show. */
class ShownError extends Error {}

export interface GenerateScreenProps {
  item: ProjectView;
  model: DocumentModel;
  layout: LayoutResult;
  inputs: DocInputs;
  infos: Map<number, ImageInfo>;
  profile: DocProfile;
  defaults: { book: string; cover: string };
  featured: ReadonlySet<number>;
  demo: boolean;
  exporting: boolean;
  setExporting: (v: boolean) => void;
  onBack: () => void;
  onToast: (text: string) => void;
}

/** The output folder: the item's output folder, else its work folder, without trailing separators. */
export function outputFolder(item: Pick<ProjectView, 'outDir' | 'workDir'>): string {
  return trimTrailingSeparators((item.outDir || item.workDir || '').trim());
}

export function GenerateScreen(props: GenerateScreenProps) {
  const { item, model, layout, inputs, infos, profile, defaults, featured, demo, exporting, setExporting, onBack, onToast } = props;
  const { t } = useI18n();
  const [format, setFormat] = useState<'docx' | 'pdf'>('docx');
  const [fileName, setFileName] = useState('');
  const [openAfter, setOpenAfter] = useState(false);
  const [compress, setCompress] = useState(true);
  const [dpi, setDpi] = useState(() => storedDpi(storageGet(DPI_KEY)));
  const [files, setFiles] = useState<GeneratedFileInfo[] | null>(null);
  const [writable, setWritable] = useState<boolean | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [progressTitle, setProgressTitle] = useState('');
  const [error, setError] = useState('');
  const [more, setMore] = useState(false);
  const dir = outputFolder(item);

  const parts: NameParts = { itemName: item.name, caseBookTitle: defaults.book, bookName: t('doc.bookName'), bookSuffix: t('doc.bookSuffix') };
  const defaultName = defaultExportName(parts, new Date());
  const shownName = fileName === '' ? defaultName : fileName;
  const crossCount = inputs.notes.filter((n) => n.kind === 'note' && n.purpose === 'cross').length;
  const ids = useMemo(() => collectShotIds(model), [model]);
  const missingFiles = ids.filter((id) => !infos.has(id)).length;

  const loadFiles = useCallback(async () => {
    if (!dir) {
      setFiles([]);
      return;
    }
    setFiles(null);
    try {
      const rows = await appApi.listGeneratedFiles(dir);
      setFiles(Array.isArray(rows) ? rows : []);
    } catch {
      // An unreadable folder lists nothing; the pre-check line says whether it is writable.
      setFiles([]);
    }
  }, [dir]);

  useEffect(() => {
    void loadFiles();
  }, [loadFiles]);

  useEffect(() => {
    if (!dir) {
      setWritable(false);
      return;
    }
    let active = true;
    appApi.checkDirWritable(dir).then(
      () => active && setWritable(true),
      () => active && setWritable(false),
    );
    return () => {
      active = false;
    };
  }, [dir]);

  const shotsById = useMemo(() => new Map(inputs.shots.map((s) => [s.id, s])), [inputs.shots]);

  const names = (failed: readonly number[]) => failed.map((id) => nameOfShot(shotsById, id)).join(', ');

  const finish = async (kind: string, bytes: Uint8Array, name: string, failed: readonly number[]) => {
    setProgress((p) => p && { ...p, pct: 88, detail: tt('export.progress.write') });
    const path = await writeExportFile(bytes, `${dir}/${name}`);
    if (openAfter) {
      appApi.openFile(path).catch(() => {
        // Opening is a convenience; the file is written and listed.
      });
    }
    const written = fileBaseName(path);
    const note = failed.length > 0 ? tt('gen.missing', { n: failed.length, names: names(failed) }) : '';
    onToast(note ? `${tt('doc.exported', { name: written })} · ${note}` : tt('doc.exported', { name: written }));
    void loadFiles();
    setProgress({
      pct: 100,
      detail: tt('export.progress.done'),
      files: [{ kind, name: written, path, size: formatByteSize(bytes.length, megabyteUnits), status: tt('export.progress.file.done'), done: true }],
      done: true,
      error: '',
      ...(note ? { note } : {}),
    } as Progress);
  };

  const run = async (title: string, body: () => Promise<void>) => {
    if (exporting) return;
    if (demoBlocked()) return;
    const release = acquireBusyGuard();
    setExporting(true);
    setError('');
    setProgressTitle(title);
    setProgress({ pct: 0, detail: '', files: [], done: false, error: '' });
    try {
      if (!dir) throw new ShownError(tt('doc.err.noOutDir'));
      await body();
    } catch (e) {
      const text = e instanceof ShownError ? e.message : appErrorText(e);
      setError(text);
      setProgress((p) => ({ ...(p ?? { files: [], pct: 0 }), detail: tt('export.progress.failed'), error: text, done: true }) as Progress);
    } finally {
      release();
      setExporting(false);
    }
  };

  const exportBook = () =>
    run(t('gen.title'), async () => {
      const step = (pct: number, detail: string) => setProgress((p) => p && { ...p, pct, detail });
      const m = gatherFeaturedShots(model, featured);
      step(3, tt('export.progress.prepare'));
      const base = await mediaServerBaseCached();
      const refs = collectShotIds(m);
      let dims = new Map<number, { w: number; h: number }>();
      if (refs.some((id) => !infos.has(id))) {
        try {
          const rows = await appApi.shotsPreviewDims(item.id);
          dims = new Map((Array.isArray(rows) ? rows : []).map((r) => [r.shotId, { w: r.w, h: r.h }]));
        } catch {
          // Shots without a size stay out of the layout's images, as in the preview.
        }
      }
      const srcOf = (id: number) => {
        const s = shotsById.get(id);
        if (!s) return null;
        const rel = isStoredRelPath(s.thumbRelPath) ? s.thumbRelPath.replace(/\\/g, '/') : s.relPath;
        return fileUrl(base, resolveCasePath(rel), s.updatedMs);
      };
      const infos2 = exportInfos(m, infos, dims, srcOf);
      const annotationsOn = m.options.showAnnotations;
      const ctx = layoutContext(inputs, item, profile, infos2);
      const { bytes, failed } = await exportDocument({
        model: m,
        ctx,
        format,
        fileUrl: (id) => {
          const s = shotsById.get(id);
          return s ? shotFileUrl(base, s) : null;
        },
        plan: (id) => {
          const items = annotationsOn ? inputs.annotations.get(id) ?? null : null;
          return { ...imageEncoding(compress, !!items, dpi, exportImageWidth(m, id)), items };
        },
        onPictures: (done, total) => step(5 + Math.round((done / Math.max(1, total)) * 55), tt('export.progress.images', { done, total })),
        onBuild: () => step(70, tt('export.progress.build')),
      });
      const name = exportFileName(fileName, parts, new Date(), utcFileStamp(Date.now()), format);
      await finish(format, bytes, name, failed);
    });

  const exportCross = () =>
    run(t('gen.cross.title'), async () => {
      const step = (pct: number, detail: string) => setProgress((p) => p && { ...p, pct, detail });
      step(5, tt('gen.cross.collect'));
      let rows: readonly ShotNoteLine[] = [];
      try {
        rows = await appApi.shotNotesAll(item.id);
      } catch {
        // A failed read counts as no notes: the document says there are none.
        rows = [];
      }
      const groups = crossGroups(rows);
      const base = await mediaServerBaseCached();
      const pictures = new Map<number, CrossPicture>();
      const failed: number[] = [];
      for (const g of groups) {
        const shot: Shot | undefined = shotsById.get(g.shotId);
        let items = null;
        try {
          const ann = await appApi.shotAnnotationGet(g.shotId);
          items = Array.isArray(ann?.items) ? (ann.items as never[]) : null;
        } catch {
          // Without annotations the picture shows plain.
          items = null;
        }
        let pic = null;
        if (shot) {
          try {
            const res = await fetch(shotFileUrl(base, shot));
            if (!res.ok) throw new Error(`HTTP ${res.status}`);
            pic = await prepareExportImage(new Uint8Array(await res.arrayBuffer()), 1600, items, 'image/jpeg', 0.86);
          } catch {
            // The shot's chapter has no picture and the finished notice names it.
            pic = null;
          }
        }
        if (pic) pictures.set(g.shotId, pic);
        else failed.push(g.shotId);
      }
      step(70, tt('export.progress.build'));
      const bytes = await buildCrossDocx({
        page: model.page,
        groups,
        names: (id) => nameOfShot(shotsById, id),
        pictures,
        title: tt('gen.cross.title'),
        emptyText: tt('gen.cross.empty'),
      });
      await finish('docx', bytes, crossFileName(parts, tt('gen.cross.suffix'), utcFileStamp(Date.now())), failed);
    });

  const check = (ok: boolean, text: string, key: string) => (
    <li key={key} className={ok ? 'ok' : 'warn'}>
      <span>{ok ? '✓' : '●'}</span> {text}
    </li>
  );
  const nameLen = shownName.length + 5;

  return (
    <div className="dt-gen" data-testid="doc-generate">
      <div className="dt-gen-head">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          ← {t('gen.back')}
        </button>
        <strong>{t('gen.title')}</strong>
        <span className="dt-muted">{t('gen.scope', { n: model.sections.length })}</span>
        <span className="dt-muted">{t('gen.pages', { n: layout.pages.length })}</span>
        <span className="grow" />
        <button type="button" className="btn btn-gradient" disabled={exporting || demo} onClick={() => void exportBook()}>
          {t('gen.start.book')}
        </button>
        <div className="dt-menu-wrap">
          <button type="button" className="btn btn-ghost" aria-expanded={more} onClick={() => setMore(!more)}>
            {t('gen.more')}
          </button>
          {more && (
            <div className="dt-menu" role="menu">
              <button
                type="button"
                role="menuitem"
                disabled={crossCount === 0 || exporting || demo}
                title={crossCount === 0 ? t('gen.cross.empty') : t('gen.cross.hint')}
                onClick={() => {
                  setMore(false);
                  void exportCross();
                }}
              >
                {t('gen.start.cross')} ({crossCount})
              </button>
            </div>
          )}
        </div>
      </div>
      <div className="banner">{t('gen.banner')}</div>
      {error && (
        <div className="err" role="alert">
          {error}
        </div>
      )}
      <div className="dt-gen-body">
        <section className="dt-group">
          <strong>{t('gen.checks')}</strong>
          <ul className="dt-checks">
            {check(true, t('gen.check.data.desc', { shots: ids.length, secs: model.sections.length }), 'data')}
            {check(missingFiles === 0, missingFiles === 0 ? t('gen.check.files.ok', { n: ids.length }) : t('gen.check.files.miss', { n: missingFiles }), 'files')}
            {check(true, t('gen.check.toc.desc', { pages: layout.pages.length, toc: layout.headings.length }), 'toc')}
            {check(nameLen <= 64, nameLen > 64 ? t('gen.check.name.warn', { n: nameLen }) : t('gen.check.name.ok'), 'name')}
            {check(!!dir && writable === true, !dir ? t('gen.check.dir.none') : writable === false ? t('gen.check.dir.warn') : dir, 'dir')}
          </ul>
        </section>
        <section className="dt-group">
          <div className="dt-seg" role="radiogroup">
            {(['docx', 'pdf'] as const).map((f) => (
              <button key={f} type="button" role="radio" aria-checked={format === f} className={format === f ? 'on' : ''} title={t(`gen.fmt.${f}.hint`)} onClick={() => setFormat(f)}>
                {t(`gen.fmt.${f}`)}
              </button>
            ))}
          </div>
          <label className="dt-field">
            <span>{t('gen.name')}</span>
            <input value={fileName} placeholder={defaultName} onChange={(e) => setFileName(e.target.value)} data-testid="gen-file-name" />
          </label>
          <label className="dt-field">
            <span>{t('gen.output')}</span>
            <input value={dir} readOnly title={t('gen.dir.readonly')} />
          </label>
          <p className="dt-hint">{t('gen.dir.readonly')}</p>
          <label className="dt-check">
            <input type="checkbox" checked={openAfter} onChange={(e) => setOpenAfter(e.target.checked)} />
            <span>{t('gen.opt.open')}</span>
          </label>
          <label className="dt-check">
            <input type="checkbox" checked={compress} onChange={(e) => setCompress(e.target.checked)} />
            <span>{t('gen.opt.compress')}</span>
          </label>
          {compress && (
            <label className="dt-field">
              <span>{t('gen.opt.dpi', { dpi })}</span>
              <input
                type="range"
                min={100}
                max={300}
                step={10}
                value={dpi}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  setDpi(v);
                  storageSet(DPI_KEY, String(v));
                }}
              />
            </label>
          )}
        </section>
        <section className="dt-kpis">
          <div><b>{layout.pages.length}</b> {t('gen.kpi.pages')}</div>
          <div><b>{ids.length}</b> {t('gen.kpi.images')}</div>
          <div><b>{model.sections.length}</b> {t('gen.kpi.cats')}</div>
          <div><b>—</b> {t('gen.kpi.size')}</div>
        </section>
        {progress && (
          <ExportProgressPanel
            title={progressTitle}
            detail={progress.detail}
            pct={progress.pct}
            note={(progress as Progress & { note?: string }).note}
            files={progress.files}
            error={progress.error}
            onClose={progress.done ? () => setProgress(null) : undefined}
          />
        )}
        <FileTable dir={dir} files={files} onReload={() => void loadFiles()} />
      </div>
    </div>
  );
}

function FileTable({ dir, files, onReload }: { dir: string; files: GeneratedFileInfo[] | null; onReload: () => void }) {
  const { t } = useI18n();
  const act = (p: Promise<unknown>, after?: () => void) =>
    p.then(after, (e) => pushNotice(appErrorText(e)));
  return (
    <section className="dt-group" id="generated-files" data-testid="generated-files">
      <header>
        <strong>{t('assemble.files.title')}</strong>
        <button type="button" className="btn btn-ghost" onClick={onReload}>
          {t('assemble.files.refresh')}
        </button>
      </header>
      <GeneratedFilesTable
        outDir={dir}
        rows={files ?? []}
        loading={files === null}
        tableClass="dt-files"
        hintClass="dt-hint"
        timeText={(ms) => formatTimestamp(ms, undefined, 'datetimeSec')}
        sizeText={(bytes) => formatByteSize(bytes, megabyteUnits)}
        actions={(f) => (
          <>
            <button type="button" className="btn btn-ghost" onClick={() => void act(appApi.openFile(f.path))}>
              {t('assemble.files.open')}
            </button>
            <button type="button" className="btn btn-ghost" onClick={() => void act(appApi.openInFolder(f.path))}>
              {t('assemble.files.folder')}
            </button>
            <button type="button" className="btn btn-ghost" onClick={() => void act(appApi.trashFile(f.path), onReload)}>
              {t('assemble.files.delete.title')}
            </button>
          </>
        )}
      />
    </section>
  );
}
