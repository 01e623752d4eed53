// The quick export: every shot of the open evidence item into a DOCX or PDF of image grids in one
// step, with the layout and compression settings, the statistics that suggest a longest edge,
// a page preview, progress with Stop, and the generated files below.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../../i18n';
import { appApi, invokeApp } from '../../../index/appApi';
import { appErrorText } from '../../../index/appError';
import { openCaseDir } from '../../../index/casePaths';
import { activeProjectView, patchActiveProject } from '../../../index/currentCase';
import { demoBlocked } from '../../../index/demoMode';
import { onWindowEvent } from '../../../index/events';
import { mediaServerBaseCached, streamUrlWith } from '../../../index/mediaClient';
import { acquireBusyGuard } from '../../../index/navGuard';
import { storageGet, storageSet } from '../../../lib/storage';
import type { CompressSetting, LayoutSetting, ProjectSetting } from '../../../index/types';
import { shotHandover } from '../../../shots/shotHelpers';
import type { HashMismatch } from '../../shared/workspaceUtils';
import { captionOf, gridPageCount } from '../../../export/gridTypes';
import { orderShots, type LoadedImage, type ShotMeta } from '../../../export/quickExportImages';
import { longestEdge, maxWidthForPct, pctForMaxWidth, quickStats, sizeText } from '../../../export/quickExportRules';
import { GeneratedFilesPanel, useGeneratedFiles } from './GeneratedFilesPanel';
import { runQuickExport, stopExport, type ExportHandles, type ExportKind, type ExportProgress } from './quickExportRun';
import { loadHandedOver, prepareDeps, shotFolder, shotThumbPath } from './shotImages';
import { HashDialog, ProgressCard } from './QuickExportParts';
import './quickExport.css';

const LAYOUT_OPEN_KEY = 'nubix.assembleUi.layoutOpen';
type Mode = 'simple' | 'advanced';

function logTiming(label: string, since: number): void {
  // Timing lines are diagnostics only; a failure to write one changes nothing.
  invokeApp('log_timing', { label, ms: Math.round(performance.now() - since) }).catch(() => {});
}

const clampInt = (v: string, lo: number, hi: number, fallback: number) => {
  const n = Math.round(Number(v));
  return Number.isFinite(n) && v.trim() !== '' ? Math.min(hi, Math.max(lo, n)) : fallback;
};

export function QuickExportView() {
  const { t } = useI18n();
  const created = useRef(performance.now());
  const [item] = useState(() => activeProjectView());
  const settingRef = useRef<ProjectSetting>(item.setting);
  const [layoutMode, setLayoutMode] = useState<Mode>(item.setting.layout.mode === 'advanced' ? 'advanced' : 'simple');
  const [layout, setLayout] = useState<LayoutSetting>(() => {
    const l = { ...item.setting.layout[layoutMode] };
    if (item.name && !l.headerText) l.headerText = item.name;
    return l;
  });
  const [compressMode, setCompressMode] = useState<Mode>(item.setting.compress.mode === 'advanced' ? 'advanced' : 'simple');
  const [compress, setCompress] = useState<CompressSetting>(() => ({ ...item.setting.compress[compressMode] }));
  const otherCompress = useRef<CompressSetting>({ ...item.setting.compress[compressMode === 'simple' ? 'advanced' : 'simple'] });
  const [layoutOpen, setLayoutOpen] = useState(() => storageGet(LAYOUT_OPEN_KEY) !== '0');
  const [compressOpen, setCompressOpen] = useState(true);
  const [meta, setMeta] = useState<ShotMeta[] | null>(null);
  const [loadedCount, setLoadedCount] = useState(0);
  const [extras, setExtras] = useState<LoadedImage[]>([]);
  const [notice, setNotice] = useState('');
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [hashAsk, setHashAsk] = useState<{ changed: HashMismatch[]; answer: (go: boolean) => void } | null>(null);
  const [mediaBase, setMediaBase] = useState('');
  const handles = useRef<ExportHandles>({ controller: null, docxWorker: null, pdfWorker: null, temp: null, settleDocx: null });
  const cache = useRef(new Map<string, LoadedImage>());
  const handedNames = useRef(new Set<string>());
  const loading = useRef(false);
  const folder = useMemo(() => shotFolder(item.screenshotDir, openCaseDir()), [item.screenshotDir]);
  const files = useGeneratedFiles(item.outDir, setNotice);

  const saveSetting = useCallback((next: ProjectSetting) => {
    settingRef.current = next;
    patchActiveProject({ setting: next });
  }, []);

  // Opening: every empty header text takes the item's name.
  useEffect(() => {
    logTiming('view-mount', created.current);
    const s = settingRef.current;
    if (item.name && (!s.layout.simple.headerText || !s.layout.advanced.headerText)) {
      saveSetting({
        ...s,
        layout: {
          ...s.layout,
          simple: { ...s.layout.simple, headerText: s.layout.simple.headerText || item.name },
          advanced: { ...s.layout.advanced, headerText: s.layout.advanced.headerText || item.name },
        },
      });
    }
    mediaServerBaseCached().then(setMediaBase, () => setMediaBase(''));
  }, [item.name, saveSetting]);

  const loadMeta = useCallback(async (first: boolean) => {
    if (loading.current || !item.id) return;
    loading.current = true;
    try {
      const rows = await appApi.shotsMetaStream(item.id, setLoadedCount);
      setMeta(Array.isArray(rows) ? rows : []);
      if (first) logTiming('loadMeta-done', created.current);
    } catch (e) {
      setMeta([]);
      setNotice(t('assemble.notice.read.shots.failed', { detail: appErrorText(e) }));
    } finally {
      loading.current = false;
    }
  }, [item.id, t]);

  useEffect(() => {
    void loadMeta(true);
    const off = onWindowEvent('nubix:shots', () => {
      cache.current.clear();
      setExtras([]);
      void loadMeta(false);
    });
    return off;
  }, [loadMeta]);

  // Images the capture tab handed over since the last visit.
  useEffect(() => {
    const queued = shotHandover.toAssemble.splice(0);
    for (const q of queued) {
      loadHandedOver(q.name, q.imageUrl).then(
        (img) => {
          handedNames.current.add(q.name);
          cache.current.set(q.name, img);
          setExtras((prev) => [...prev.filter((p) => p.name !== q.name), img]);
        },
        (e) => setNotice(t('assemble.notice.image.error', { name: q.name, detail: e instanceof Error ? e.message : String(e) })),
      );
    }
  }, [t]);

  // Closing the view stops a running export.
  useEffect(() => () => stopExport(handles.current, true), []);

  const ordered = useMemo(() => (meta ? orderShots(meta, item.videos, layout.sortMode) : []), [meta, item.videos, layout.sortMode]);
  const shotNames = useMemo(() => new Set(ordered.map((s) => s.name)), [ordered]);
  const extraImages = useMemo(() => extras.filter((e) => !shotNames.has(e.name)), [extras, shotNames]);
  const statImages = useMemo(
    () => [
      ...ordered.filter((s) => s.fileExists).map((s) => ({ width: s.width, height: s.height, size: s.size })),
      ...extraImages.map((e) => ({ width: e.width, height: e.height, size: e.size })),
    ],
    [ordered, extraImages],
  );
  const stats = useMemo(() => quickStats(statImages, layout), [statImages, layout]);
  const L = useMemo(() => longestEdge(ordered), [ordered]);

  const firstPaint = useRef(false);
  useEffect(() => {
    if (ordered.length > 0 && !firstPaint.current) {
      firstPaint.current = true;
      logTiming('flatMeta-ready', created.current);
      requestAnimationFrame(() => logTiming('first-paint', created.current));
    }
  }, [ordered.length]);

  const saveCompress = useCallback(
    (mode: Mode, current: CompressSetting, other: CompressSetting) => {
      const s = settingRef.current;
      const otherMode: Mode = mode === 'simple' ? 'advanced' : 'simple';
      saveSetting({ ...s, compress: { ...s.compress, mode, [mode]: current, [otherMode]: other } });
    },
    [saveSetting],
  );

  const changeCompress = (patch: Partial<CompressSetting>) => {
    const next = { ...compress, ...patch };
    setCompress(next);
    saveCompress(compressMode, next, otherCompress.current);
  };

  // The longest edge first known, and later changes of it.
  const seenL = useRef(0);
  useEffect(() => {
    if (L <= 0 || L === seenL.current) return;
    const first = seenL.current === 0;
    seenL.current = L;
    setCompress((c) => {
      let next: CompressSetting;
      if (first && c.maxWidth > 0 && (c.resPct ?? 100) === 100) next = { ...c, resPct: pctForMaxWidth(L, c.maxWidth) };
      else next = { ...c, maxWidth: maxWidthForPct(L, c.resPct ?? 100) };
      saveCompress(compressMode, next, otherCompress.current);
      return next;
    });
  }, [L, compressMode, saveCompress]);

  // The suggestion first known.
  const suggested = useRef(false);
  useEffect(() => {
    const S = stats.suggest;
    if (S <= 0 || suggested.current || statImages.length === 0) return;
    suggested.current = true;
    const pct = L > 0 ? pctForMaxWidth(L, S) : 100;
    if (compressMode === 'simple') {
      setCompress((c) => {
        const next = { ...c, maxWidth: S, resPct: pct };
        saveCompress('simple', next, otherCompress.current);
        return next;
      });
    } else {
      otherCompress.current = { ...otherCompress.current, format: compress.format, quality: compress.quality, maxWidth: S, resPct: pct };
      saveCompress('advanced', compress, otherCompress.current);
    }
  }, [stats.suggest, statImages.length, L, compressMode, compress, saveCompress]);

  const changeLayout = (patch: Partial<LayoutSetting>) => {
    const next = { ...layout, ...patch };
    setLayout(next);
    const s = settingRef.current;
    saveSetting({ ...s, layout: { ...s.layout, [layoutMode]: next } });
  };

  const switchLayoutMode = (mode: Mode) => {
    if (mode === layoutMode) return;
    const s = settingRef.current;
    const target = { ...s.layout[mode] };
    if (!target.headerText && item.name) target.headerText = item.name;
    saveSetting({ ...s, layout: { ...s.layout, [layoutMode]: layout, [mode]: target, mode } });
    setLayoutMode(mode);
    setLayout(target);
  };

  const switchCompressMode = (mode: Mode) => {
    if (mode === compressMode) return;
    const saved = otherCompress.current;
    otherCompress.current = compress;
    setCompressMode(mode);
    setCompress(saved);
    saveCompress(mode, saved, compress);
  };

  const pages = gridPageCount(ordered.length, layout.cols, layout.rows);

  const startExport = async (kind: ExportKind) => {
    if (busy) return;
    if (kind === 'docx' && demoBlocked()) return;
    if (ordered.length === 0) {
      setNotice(t('assemble.notice.no.images'));
      return;
    }
    if (!item.outDir) {
      setNotice(t('assemble.notice.no.outdir'));
      return;
    }
    setBusy(true);
    setNotice('');
    const release = acquireBusyGuard();
    try {
      const text = await runQuickExport({
        kind,
        item: activeProjectView(),
        shots: ordered,
        extras: extraImages,
        layout,
        compress,
        override: compressMode === 'simple' && stats.suggest > 0 ? stats.suggest : undefined,
        deps: prepareDeps(folder),
        cache: cache.current,
        handles: handles.current,
        setProgress,
        askHashes: (changed) => new Promise<boolean>((answer) => setHashAsk({ changed, answer })),
      });
      setNotice(text);
      setExtras([]);
      await files.refresh();
    } finally {
      release();
      setBusy(false);
      setProgress(null);
      setStopping(false);
    }
  };

  const stop = () => {
    setStopping(true);
    stopExport(handles.current);
  };

  const thumbUrl = (s: ShotMeta) =>
    mediaBase ? `${streamUrlWith(mediaBase, shotThumbPath(folder, s.name))}&v=${s.size ?? s.createdMs}` : '';

  const perPage = layout.cols * layout.rows;
  const previewCells = Array.from({ length: perPage }, (_, k) => {
    const idx = layout.verticalFirst ? (k % layout.cols) * layout.rows + Math.floor(k / layout.cols) : k;
    return ordered.slice(0, perPage)[idx];
  });
  const sortModes = ['pointAsc', 'pointDesc', 'nameAsc', 'nameDesc'] as const;
  const sortKey = (m: string) => `assemble.sort.${m.replace(/([A-Z])/g, '.$1').toLowerCase()}`;
  const suffix = (n: number, list: unknown[]) => (list.length > 1 ? ` · ${t('projects.shots.count', { count: n })}` : '');

  return (
    <div className="quick-export" data-testid="quick-export">
      <section className="qe-box qe-stats">
        <div className="qe-box-title">{t('assemble.stats.title')}</div>
        {meta === null ? (
          <div className="qe-loading">
            <div className="qe-bar"><div style={{ width: '30%' }} /></div>
            <span>{t('assemble.loading.done', { count: loadedCount })}</span>
          </div>
        ) : stats.count === 0 ? (
          <div className="qe-empty">{t('assemble.empty.shots')}</div>
        ) : (
          <dl className="qe-stat-grid">
            <dt>{t('assemble.stat.count')}</dt>
            <dd data-testid="qe-count">{stats.count}</dd>
            <dt>{t('assemble.stat.resolution')}</dt>
            <dd>
              {stats.resolutions.map((r, i) => (
                <div key={r.text} className={i > 0 ? 'dim' : ''}>{r.text}{suffix(r.count, stats.resolutions)}</div>
              ))}
            </dd>
            <dt>{t('assemble.stat.ratio')}</dt>
            <dd>
              {stats.ratios.map((r, i) => (
                <div key={r.text} className={i > 0 ? 'dim' : ''}>{r.text}{suffix(r.count, stats.ratios)}</div>
              ))}
            </dd>
            <dt>{t('assemble.stat.avg.size')}</dt>
            <dd>{sizeText(stats.averageBytes)}</dd>
            <dt>{t('assemble.stat.total.size')}</dt>
            <dd>{sizeText(stats.totalBytes)}</dd>
          </dl>
        )}
      </section>

      <section className="qe-box qe-layout">
        <button
          type="button"
          className="qe-box-head"
          onClick={() => {
            storageSet(LAYOUT_OPEN_KEY, layoutOpen ? '0' : '1');
            setLayoutOpen(!layoutOpen);
          }}
        >
          <span className="qe-box-title">{t('assemble.layout.title')}</span>
          <span>{layoutOpen ? t('assemble.collapse') : t('assemble.expand')}</span>
        </button>
        {layoutOpen ? (
          <div className="qe-layout-body">
            <div className="qe-settings">
              <div className="qe-tabs" role="tablist">
                {(['simple', 'advanced'] as const).map((m) => (
                  <button key={m} type="button" role="tab" aria-selected={layoutMode === m} className={layoutMode === m ? 'active' : ''} onClick={() => switchLayoutMode(m)}>
                    {t(`assemble.tab.${m}`)}
                  </button>
                ))}
              </div>
              {layoutMode === 'advanced' ? (
                <label className="qe-row" title={t('assemble.layout.orientation.title')}>
                  <span>{t('assemble.layout.orientation')}</span>
                  <span className="qe-seg">
                    <button type="button" className={!layout.landscape ? 'active' : ''} onClick={() => changeLayout({ landscape: false })}>{t('assemble.layout.portrait')}</button>
                    <button type="button" className={layout.landscape ? 'active' : ''} onClick={() => changeLayout({ landscape: true })}>{t('assemble.layout.landscape')}</button>
                  </span>
                </label>
              ) : null}
              <label className="qe-row">
                <span>{t('assemble.layout.header.text')}</span>
                <input type="text" value={layout.headerText} placeholder={t('assemble.layout.header.text.ph')} onChange={(e) => changeLayout({ headerText: e.target.value })} />
              </label>
              <label className="qe-row">
                <span>{t('assemble.layout.cols')}</span>
                <input type="number" min={1} max={6} value={layout.cols} onChange={(e) => changeLayout({ cols: clampInt(e.target.value, 1, 6, 1) })} />
              </label>
              <label className="qe-row">
                <span>{t('assemble.layout.rows')}</span>
                <input type="number" min={1} max={6} value={layout.rows} onChange={(e) => changeLayout({ rows: clampInt(e.target.value, 1, 6, 1) })} />
              </label>
              {layoutMode === 'advanced' ? (
                <>
                  <label className="qe-row">
                    <span>{t('assemble.layout.margin')}</span>
                    <input type="number" min={10} max={100} value={layout.marginPt} onChange={(e) => {
                      const n = Number(e.target.value);
                      changeLayout({ marginPt: e.target.value.trim() !== '' && Number.isFinite(n) ? n : 30 });
                    }} />
                  </label>
                  <label className="qe-row">
                    <span>{t('assemble.layout.fill')}</span>
                    <input type="range" min={80} max={100} value={layout.fillPct} onChange={(e) => {
                      const n = Number(e.target.value);
                      changeLayout({ fillPct: Number.isFinite(n) ? n : 95 });
                    }} />
                    <span>{layout.fillPct}%</span>
                    <small className="hint">{t('assemble.layout.fill.hint')}</small>
                  </label>
                  <label className="qe-check">
                    <input type="checkbox" checked={layout.showPageNo} onChange={(e) => changeLayout({ showPageNo: e.target.checked })} />
                    {t('assemble.layout.footer')}
                  </label>
                  <label className="qe-check">
                    <input type="checkbox" checked={layout.showTotalPages} onChange={(e) => changeLayout({ showTotalPages: e.target.checked })} />
                    {t('assemble.layout.total.pages')}
                  </label>
                  <label className="qe-check" title={t('assemble.layout.show.filename.title')}>
                    <input type="checkbox" checked={layout.showFileName} onChange={(e) => changeLayout({ showFileName: e.target.checked })} />
                    {t('assemble.layout.show.filename')}
                    <small className="hint">{t('assemble.layout.show.filename.hint')}</small>
                  </label>
                  <label className="qe-row">
                    <span>{t('assemble.layout.image.order')}</span>
                    <select value={layout.sortMode} onChange={(e) => changeLayout({ sortMode: e.target.value })}>
                      {sortModes.map((m) => <option key={m} value={m}>{t(sortKey(m))}</option>)}
                    </select>
                    <small className="hint">（{t(`${sortKey(layout.sortMode)}.hint`)}）</small>
                  </label>
                  <label className="qe-check">
                    <input type="checkbox" checked={layout.evidenceList !== false} onChange={(e) => changeLayout({ evidenceList: e.target.checked })} />
                    {t('assemble.layout.evidence.list')}
                    <small className="hint">{t('assemble.layout.evidence.list.hint')}</small>
                  </label>
                </>
              ) : null}
            </div>
            <div className={`qe-preview${layout.landscape ? ' landscape' : ''}`} aria-hidden="true">
              <div className="qe-preview-head">{layout.headerText || t('assemble.layout.no.header')}</div>
              <div
                className="qe-preview-grid"
                style={{
                  gridTemplateColumns: `repeat(${layout.cols}, 1fr)`,
                  gridTemplateRows: `repeat(${layout.rows}, 1fr)`,
                  padding: Math.round((layout.marginPt / 595) * 200),
                }}
              >
                {previewCells.map((s, k) => (
                  <div key={k} className="qe-preview-cell">
                    {s && mediaBase ? <img src={thumbUrl(s)} alt="" /> : null}
                    {s && layout.showFileName ? <small>{captionOf(s.name)}</small> : null}
                  </div>
                ))}
              </div>
              <div className="qe-preview-foot">
                {layout.showPageNo
                  ? layout.showTotalPages
                    ? t('assemble.layout.page.of', { start: layout.pageStart, end: layout.pageStart + pages - 1 })
                    : t('assemble.layout.page', { start: layout.pageStart })
                  : ''}
              </div>
            </div>
          </div>
        ) : null}
      </section>

      <section className="qe-box qe-compress">
        <button type="button" className="qe-box-head" onClick={() => setCompressOpen(!compressOpen)}>
          <span className="qe-box-title">{t('assemble.compress.title')}</span>
          <span>{compressOpen ? t('assemble.collapse') : t('assemble.expand')}</span>
        </button>
        {compressOpen ? (
          <div className="qe-settings">
            <div className="qe-tabs" role="tablist">
              {(['simple', 'advanced'] as const).map((m) => (
                <button key={m} type="button" role="tab" aria-selected={compressMode === m} className={compressMode === m ? 'active' : ''} onClick={() => switchCompressMode(m)}>
                  {t(`assemble.tab.${m}`)}
                </button>
              ))}
            </div>
            {compressMode === 'simple' ? (
              <div className="qe-advice">
                <p>{t('assemble.compress.smart.hint')}</p>
                {stats.count > 0 ? (
                  <>
                    <p>
                      {t('assemble.compress.smart.res', { cols: layout.cols, rows: layout.rows, dpi: 300 })}
                      <strong>{stats.cellW}×{stats.cellH} px</strong>
                    </p>
                    <p>
                      {t('assemble.compress.advice.before')}
                      <strong>{t('assemble.compress.advice.bold', { max: stats.suggest })}</strong>
                      {t('assemble.compress.advice.mid', { count: stats.count })}
                      <strong>{t('assemble.compress.advice.bold2', { count: stats.oversize })}</strong>
                      {t('assemble.compress.advice.after')}
                    </p>
                    <p>{t('assemble.compress.area', { pct: stats.areaPct })}</p>
                  </>
                ) : null}
              </div>
            ) : (
              <>
                {stats.count > 0 ? (
                  <p className="qe-advice">
                    {t('assemble.compress.adv.res', {
                      cols: layout.cols, rows: layout.rows, dpi: 300, w: stats.cellW, h: stats.cellH, count: stats.count,
                      oversize: stats.oversize, max: stats.suggest, pct: stats.areaPct,
                    })}
                  </p>
                ) : null}
                <button
                  type="button"
                  className="btn"
                  title={t('assemble.compress.apply.suggest.title', { max: stats.suggest })}
                  onClick={() => changeCompress({ maxWidth: stats.suggest, resPct: pctForMaxWidth(L, stats.suggest) })}
                >
                  {t('assemble.compress.apply.suggest')}
                </button>
                <label className="qe-row">
                  <span>{t('assemble.compress.format')}</span>
                  <select value={compress.format === 'png' ? 'png' : 'jpeg'} onChange={(e) => changeCompress({ format: e.target.value })}>
                    <option value="jpeg">{t('assemble.compress.format.jpeg')}</option>
                    <option value="png">{t('assemble.compress.format.png')}</option>
                  </select>
                </label>
                <label className="qe-row">
                  <span>{t('assemble.compress.quality')}</span>
                  <input type="range" min={20} max={100} value={compress.quality} onChange={(e) => changeCompress({ quality: Number(e.target.value) })} />
                  <span>{compress.quality}</span>
                  <small className="hint">{t('assemble.compress.quality.hint')}</small>
                </label>
                <label className="qe-row" title={t('assemble.compress.max.edge.title', { longest: L, pct: compress.resPct, max: compress.maxWidth })}>
                  <span>{t('assemble.stat.resolution')}</span>
                  <input type="range" min={10} max={100} value={compress.resPct} onChange={(e) => {
                    const p = Number(e.target.value);
                    changeCompress({ resPct: p, maxWidth: maxWidthForPct(L, p) });
                  }} />
                  <span>{compress.resPct}%</span>
                </label>
                <label className="qe-row" title={t('assemble.compress.max.edge.zero')}>
                  <span>{t('assemble.compress.max.edge')}</span>
                  <input type="number" min={0} step={50} value={compress.maxWidth} onChange={(e) => {
                    const n = Math.max(0, Math.round(Number(e.target.value) || 0));
                    changeCompress({ maxWidth: n, resPct: pctForMaxWidth(L, n) });
                  }} />
                  <span>px</span>
                </label>
                <p className="hint">{t('assemble.compress.note')}</p>
              </>
            )}
          </div>
        ) : null}
      </section>

      <div className="qe-toolbar">
        <button type="button" className="btn primary" data-testid="qe-gen-docx" disabled={busy} onClick={() => void startExport('docx')}>
          {busy ? t('assemble.busy.processing') : t('assemble.gen.docx')}
        </button>
        <button type="button" className="btn primary" data-testid="qe-gen-pdf" disabled={busy} onClick={() => void startExport('pdf')}>
          {busy ? t('assemble.busy.processing') : t('assemble.gen.pdf')}
        </button>
        <span className="qe-badge">{t('assemble.gen.badge', { count: ordered.length, perPage, pages })}</span>
        <span className="qe-notice" role="status" data-testid="qe-notice">{notice}</span>
      </div>

      <GeneratedFilesPanel outDir={item.outDir} files={files} setNotice={setNotice} />

      {hashAsk ? (
        <HashDialog
          changed={hashAsk.changed}
          onAnswer={(go) => {
            hashAsk.answer(go);
            setHashAsk(null);
          }}
        />
      ) : null}
      {progress ? <ProgressCard progress={progress} stopping={stopping} onStop={stop} /> : null}
    </div>
  );
}

export default QuickExportView;
