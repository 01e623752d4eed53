// The document tab: the visual editor of the active evidence item's evidence document. It reads
// the stored draft (or builds a model from the shots), saves every edit in the background, lays
// the model out on every change and shows the outline, the pages and the inspector; the rule
// mode shows the quick export, and the generate screen turns the document into a file.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { countUngatheredFeatured, collectShotIds, gatherFeaturedShots, generateDocumentModel, syncModelWithShots } from '../../document/generate';
import { layoutDocument } from '../../document/layout';
import type { ImageInfo, LayoutResult } from '../../document/layoutTypes';
import { newDocumentModel, resortShotRefs, type DocumentModel } from '../../document/model';
import { useI18n, t as tt } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { openCaseDir, resolveCasePath } from '../../index/casePaths';
import { activeProjectRecordInternal, activeProjectView, caseInfoSnapshot } from '../../index/currentCase';
import { demoBlocked, isDemoBlockedError, useDemoMode } from '../../index/demoMode';
import { reportDiagnostic } from '../../index/diagnostics';
import { PROJECT_EVENT, SETTINGS_EVENT, onWindowEvent, raise } from '../../index/events';
import { mediaServerBaseCached, streamUrlWith } from '../../index/mediaClient';
import { pushNotice } from '../../index/notices';
import { shownBookTitle } from '../../index/projectDefaults';
import { storageGet, storageSet } from '../../lib/storage';
import { currentTags, linksOf, loadLinks, loadTags, setCurrentEvidenceItem } from '../../index/tagStore';
import type { ProjectView } from '../../index/types';
import { MissingShotsBanner } from '../shared/MissingShotsBanner';
import { fileUrl, isStoredRelPath, type Shot } from '../../shots/shots';
import { SHOTS_EVENT } from '../../shots/shotHelpers';
import { QuickExportView } from './QuickExport/QuickExportView';
import { DocCanvas } from './DocCanvas';
import {
  annotationsFromRows, emptyInputs, featuredIds, filesToProbe, generatorShots, layoutContext, notesFromRows, readDocProfile,
  tagsWithShots, trustRows, type DocInputs, type DocProfile, type ImageProbe,
} from './docData';
import { DocInspector } from './DocInspector';
import type { Selection, Update } from './docTypes';
import { DocOutline } from './DocOutline';
import { adjustLoadedModel, applyEdit, decideLoad, localizeModel, readDraftAnswer, redoEdit, undoEdit, type DraftRead, type History } from './docState';
import { DraftSaver, type SaveState } from './draftSaver';
import { GenerateScreen } from './GenerateScreen';
import { TextDialog } from './TextDialog';
import './document.css';

const PANES_KEY = 'nubix.doc.panes';
const TOAST_MS = 1800;
const clampPane = (v: number) => Math.min(480, Math.max(160, Math.round(v)));

function readPanes(): { left: number; right: number } {
  try {
    const o = JSON.parse(storageGet(PANES_KEY) ?? 'null') as { left?: unknown; right?: unknown } | null;
    if (o && typeof o.left === 'number' && typeof o.right === 'number') return { left: clampPane(o.left), right: clampPane(o.right) };
  } catch {
    // A damaged entry gives the default widths.
  }
  return { left: 236, right: 272 };
}

const PROBE_IMAGE_MS = 30_000;

/** What the media server and the hash command tell of one image file; each part that fails stays unset. */
async function probeImageFile(base: string, path: string): Promise<ImageProbe> {
  const found: ImageProbe = {};
  const url = streamUrlWith(base, path);
  try {
    const res = await fetch(url);
    if (res.ok) found.sizeBytes = (await res.arrayBuffer()).byteLength;
  } catch {
    // The size stays unknown; the table shows an empty cell.
  }
  const size = await new Promise<{ w: number; h: number } | null>((resolve) => {
    const img = new Image();
    const timer = setTimeout(() => resolve(null), PROBE_IMAGE_MS);
    img.onload = () => (clearTimeout(timer), resolve({ w: img.naturalWidth, h: img.naturalHeight }));
    img.onerror = () => (clearTimeout(timer), resolve(null));
    img.src = url;
  });
  if (size) Object.assign(found, { width: size.w, height: size.h });
  try {
    const h = await appApi.hashVideo(path);
    if (h && typeof h.hash === 'string' && h.hash !== '') found.sha256 = h.hash;
  } catch {
    // Without a hash the table leaves the cell empty.
  }
  return found;
}

const isMac = () => /Mac/.test(globalThis.navigator?.platform ?? '');

export default function DocumentTab() {
  const { t } = useI18n();
  const demo = useDemoMode();
  const [item, setItem] = useState<ProjectView | null>(() => {
    try {
      const p = activeProjectView();
      return p.id ? p : null;
    } catch {
      // No open case: the tab shows its empty text.
      return null;
    }
  });
  const [profile, setProfile] = useState<DocProfile>(readDocProfile);
  const [hist, setHist] = useState<History | null>(null);
  const histRef = useRef<History | null>(null);
  const [inputs, setInputs] = useState<DocInputs>(emptyInputs);
  const [dims, setDims] = useState<Map<number, { w: number; h: number }>>(new Map());
  const [natural, setNatural] = useState<Map<number, { w: number; h: number }>>(new Map());
  const [mediaBase, setMediaBase] = useState('');
  const [saveState, setSaveState] = useState<SaveState>('saved');
  const [error, setError] = useState('');
  const [toast, setToast] = useState('');
  const [reload, setReload] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const [defaults, setDefaults] = useState<{ book: string; cover: string }>({ book: '', cover: '' });
  const [sel, setSel] = useState<Selection>({ blockId: null, figure: null, sectionId: null, tab: 'block' });
  const [zoom, setZoom] = useState(1);
  const [view, setView] = useState<'continuous' | 'spread'>('continuous');
  const [mode, setMode] = useState<'visual' | 'rule'>('visual');
  const [screen, setScreen] = useState<'edit' | 'generate'>('edit');
  const [panes, setPanes] = useState(readPanes);
  const [textEdit, setTextEdit] = useState<{ blockId: string; text: string } | null>(null);
  const [exporting, setExporting] = useState(false);
  const revisionRef = useRef<number | null>(null);
  /** The stored draft's text as read, until the tab has saved over it. */
  const storedRef = useRef<string | null>(null);
  const rebuiltOnce = useRef(false);
  const lastLang = useRef<string | null>(null);
  const lastFeaturedRun = useRef('');
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showToast = useCallback((text: string) => {
    setToast(text);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToast(''), TOAST_MS);
  }, []);

  const showError = useCallback((e: unknown) => {
    setError(isDemoBlockedError(e) || String(appErrorText(e)).includes('DEMO_BLOCKED') ? tt('demo.readonly.toast') : appErrorText(e));
  }, []);

  const saver = useMemo(
    () =>
      new DraftSaver({
        save: async (text, expected) => Number(await appApi.docDraftSave(item?.id ?? '', text, expected as number)),
        snapshot: async (text) => {
          await appApi.docDraftSnapshot(item?.id ?? '', text);
        },
        onState: setSaveState,
        onSaved: (r) => {
          revisionRef.current = r;
          storedRef.current = null;
        },
        onError: showError,
        onKept: () => pushNotice(tt('doc.draft.kept'), 'info'),
      }),
    // One saver per evidence item: the workspace mounts the tab afresh for each.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  useEffect(() => () => saver.dispose(), [saver]);

  const commit = useCallback((h: History, save: boolean) => {
    histRef.current = h;
    setHist(h);
    if (save) saver.schedule(h.model);
  }, [saver]);

  /** Shows a model without a save or an undo entry. */
  const show = useCallback((model: DocumentModel) => {
    const h = histRef.current;
    commit({ model, undo: h?.undo ?? [], redo: h?.redo ?? [] }, false);
  }, [commit]);

  const update: Update = useCallback((edit) => {
    const h = histRef.current;
    if (!h) return;
    if (demoBlocked()) return;
    const next = applyEdit(h, edit);
    if (next !== h) commit(next, true);
  }, [commit]);

  const undo = useCallback(() => {
    const h = histRef.current;
    if (!h || h.undo.length === 0 || demoBlocked()) return;
    commit(undoEdit(h), true);
  }, [commit]);
  const redo = useCallback(() => {
    const h = histRef.current;
    if (!h || h.redo.length === 0 || demoBlocked()) return;
    commit(redoEdit(h), true);
  }, [commit]);

  const tagLookup = useCallback((id: number) => linksOf(id).tagIds, []);
  const caseName = () => caseInfoSnapshot()?.name ?? '';

  const freshModel = useCallback((shots: Shot[], it: ProjectView, p: DocProfile) => {
    const base = newDocumentModel(p.paper, p.font);
    const tags = currentTags().map((tg) => ({ id: tg.id, name: tg.name, nameLong: (tg as { nameLong?: string }).nameLong }));
    return generateDocumentModel(base, generatorShots(shots, it), tags, tagLookup, it.name, caseName(), p.lang, p.dateFormat);
  }, [tagLookup]);

  // Settings, the open case's item and the media server's base.
  useEffect(() => {
    void mediaServerBaseCached().then(setMediaBase, () => setMediaBase(''));
    return onWindowEvent(SETTINGS_EVENT, () => setProfile(readDocProfile()));
  }, []);

  // Loading.
  useEffect(() => {
    if (!item) return;
    let active = true;
    const itemId = item.id;
    void (async () => {
      setCurrentEvidenceItem(itemId);
      // The tags only shape a new model's chapters; without them the model has one chapter.
      await Promise.all([loadTags(openCaseDir(), true).catch(() => null), loadLinks([itemId], true).catch(() => null)]);
      const [book, cover] = await Promise.all(
        ['default_book_title', 'default_cover_title'].map((k) => appApi.caseMetaGet(k).then((v) => (typeof v === 'string' ? v.trim() : ''), () => '')),
      );
      if (!active) return;
      setDefaults({ book: shownBookTitle(book), cover });
      let shots: Shot[];
      try {
        shots = ((await appApi.shotsList(itemId)) ?? []) as Shot[];
      } catch (e) {
        if (active) showError(e);
        return;
      }
      if (!active) return;
      let read: DraftRead;
      try {
        read = readDraftAnswer(await appApi.docDraftGet(itemId));
      } catch (e) {
        read = { kind: 'failed', error: e };
      }
      if (!active) return;
      setInputs((prev) => ({ ...prev, shots }));
      // The older place of the draft: the "doc" member of the item's stored setting.
      const record = activeProjectRecordInternal();
      const setting = record?.id === itemId ? record.setting : null;
      const legacy = setting && typeof setting === 'object' && !Array.isArray(setting) ? setting.doc : undefined;
      const d = decideLoad({ read, legacy, shotCount: shots.length, tagsWithShots: tagsWithShots(shots.map((s) => s.id), tagLookup) });
      if (d.failed) {
        // A failed read is not "no draft": nothing replaces the stored draft and nothing is saved.
        saver.setBlocked(true);
        showError(read.kind === 'failed' ? read.error : null);
        return;
      }
      saver.setBlocked(false);
      if (d.revision !== null) revisionRef.current = d.revision;
      if (d.noImage) void reportDiagnostic('DOC_PREVIEW_NOIMG', JSON.stringify(d.noImage));
      if (d.keepStored !== null) saver.keepBeforeSave(d.keepStored);
      storedRef.current = read.kind === 'draft' && d.keepStored === null ? read.text : null;
      const p = readDocProfile();
      const onScreen = histRef.current?.model ?? null;
      let model: DocumentModel;
      if (d.model) {
        const bookTitle = book || tt('doc.bookSuffix');
        const adjusted = gatherFeaturedShots(adjustLoadedModel(d.model, { itemName: item.name, caseName: caseName(), bookTitle }), featuredIds(shots));
        model = localizeModel(onScreen ?? adjusted, p.lang);
      } else {
        model = freshModel(shots, item, p);
        if (d.rebuilt && onScreen?.sectionSettings) model = { ...model, sectionSettings: onScreen.sectionSettings };
      }
      lastLang.current = p.lang;
      show(model);
      try {
        const { notes, captions } = notesFromRows(await appApi.shotNotesAll(itemId), shots);
        if (active) setInputs((prev) => ({ ...prev, notes, captions }));
      } catch (e) {
        if (active) showError(e);
      }
    })();
    return () => {
      active = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item?.id, reload]);

  // Annotations and trust marks.
  useEffect(() => {
    if (!item) return;
    let active = true;
    appApi.shotAnnotationsAll(item.id).then(
      (rows) => active && setInputs((prev) => ({ ...prev, annotations: annotationsFromRows(rows) })),
      () => {
        // Without annotations the images show plain.
      },
    );
    appApi.videoTrustList(item.id).then(
      (rows) => active && setInputs((prev) => ({ ...prev, trust: trustRows(rows, item) })),
      () => {
        // Without trust marks the source tables leave the column empty.
      },
    );
    return () => {
      active = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item?.id, reload]);

  // Image-set files whose facts are incomplete: size, pixel size and hash, each file once.
  const probedRef = useRef(new Set<string>());
  useEffect(() => {
    if (!item || !mediaBase) return;
    const todo = filesToProbe(item, probedRef.current);
    if (todo.length === 0) return;
    let active = true;
    void (async () => {
      for (const p of todo) {
        if (!active) return;
        probedRef.current.add(p);
        const found = await probeImageFile(mediaBase, p);
        if (active) setInputs((prev) => ({ ...prev, probes: new Map(prev.probes).set(p, found) }));
      }
    })();
    return () => {
      active = false;
    };
  }, [item, mediaBase]);

  // Preview sizes whenever the shots change.
  useEffect(() => {
    if (!item || inputs.shots.length === 0) return;
    let active = true;
    appApi.shotsPreviewDims(item.id).then(
      (rows) => {
        if (!active) return;
        const m = new Map<number, { w: number; h: number }>();
        for (const o of Array.isArray(rows) ? rows : []) {
          if (typeof o.shotId === 'number' && typeof o.w === 'number' && typeof o.h === 'number') m.set(o.shotId, { w: o.w, h: o.h });
        }
        setDims(m);
      },
      () => {
        // No sizes known: the images load and give theirs.
      },
    );
    return () => {
      active = false;
    };
  }, [item, inputs.shots]);

  const model = hist?.model ?? null;

  // Image infos of the referenced shots.
  const infos = useMemo(() => {
    const out = new Map<number, ImageInfo>();
    if (!model || !mediaBase) return out;
    const byId = new Map(inputs.shots.map((s) => [s.id, s]));
    for (const id of collectShotIds(model)) {
      const s = byId.get(id);
      if (!s) continue;
      const rel = isStoredRelPath(s.thumbRelPath) ? s.thumbRelPath.replace(/\\/g, '/') : s.relPath;
      const src = fileUrl(mediaBase, resolveCasePath(rel), s.updatedMs);
      const size = dims.get(id) ?? natural.get(id) ?? { w: 1000, h: 750 };
      out.set(id, { ...size, src });
    }
    return out;
  }, [model, inputs.shots, dims, natural, mediaBase]);

  // Images without a known size give their natural size once loaded.
  useEffect(() => {
    for (const [id, info] of infos) {
      if (dims.has(id) || natural.has(id)) continue;
      const img = new Image();
      img.onload = () => setNatural((prev) => (prev.has(id) ? prev : new Map(prev).set(id, { w: img.naturalWidth, h: img.naturalHeight })));
      img.src = info.src;
    }
  }, [infos, dims, natural]);

  // A model that references no shot while the item has some is rebuilt once per mount.
  useEffect(() => {
    if (!model || !item || inputs.shots.length === 0 || rebuiltOnce.current) return;
    if (collectShotIds(model).length > 0) return;
    rebuiltOnce.current = true;
    // The stored draft is replaced: it goes into the history before the first save over it.
    if (storedRef.current !== null) saver.keepBeforeSave(storedRef.current);
    void reportDiagnostic('DOC_PREVIEW_REBUILD', JSON.stringify({ shots: inputs.shots.length, secs: model.sections.length, v: model.v }));
    show(freshModel(inputs.shots, item, readDocProfile()));
  }, [model, item, inputs.shots, show, freshModel, saver]);

  // Image order.
  const imageSort = model?.options.imageSort;
  useEffect(() => {
    if (!imageSort || !item || demo) return;
    const gen = new Map(generatorShots(inputs.shots, item).map((s) => [s.id, s]));
    const info = (id: number) => {
      const s = gen.get(id);
      return s ? { seq: s.seq ?? 0, timeSecs: s.timeSecs ?? null, name: s.name ?? '' } : undefined;
    };
    const h = histRef.current;
    if (!h || resortShotRefs(h.model, imageSort, info) === h.model) return;
    update((m) => resortShotRefs(m, imageSort, info));
  }, [imageSort, inputs.shots, item, demo, update]);

  // The document language.
  useEffect(() => {
    if (!model || demo || lastLang.current === profile.lang) return;
    lastLang.current = profile.lang;
    update((m) => localizeModel(m, profile.lang));
  }, [model, profile.lang, demo, update]);

  // Featured shots not yet in the document.
  const featured = useMemo(() => featuredIds(inputs.shots), [inputs.shots]);
  const missingFeatured = model ? countUngatheredFeatured(model, featured) : 0;
  const syncFeatured = useCallback(() => update((m) => gatherFeaturedShots(m, featured)), [update, featured]);
  useEffect(() => {
    if (demo || missingFeatured === 0) return;
    const key = [...featured].sort((a, b) => a - b).join(',');
    if (key === lastFeaturedRun.current) return;
    lastFeaturedRun.current = key;
    syncFeatured();
  }, [demo, missingFeatured, featured, syncFeatured]);

  // Shot changes from elsewhere.
  useEffect(() => {
    if (!item) return;
    const reloadShots = () => {
      appApi.shotsList(item.id).then(
        (list) => {
          const shots = (list ?? []) as Shot[];
          setInputs((prev) => ({ ...prev, shots }));
          const h = histRef.current;
          if (h) show(syncModelWithShots(h.model, generatorShots(shots, item), tagLookup));
        },
        () => {
          // The tab keeps the shots it has; the next event or refresh reads them again.
        },
      );
    };
    const offs = [
      onWindowEvent(SHOTS_EVENT, reloadShots),
      onWindowEvent(PROJECT_EVENT, () => {
        try {
          const p = activeProjectView();
          if (p.id === item.id) setItem(p);
        } catch {
          // The case closed; the workspace unmounts the tab.
        }
        reloadShots();
      }),
    ];
    window.addEventListener('focus', reloadShots);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener('focus', reloadShots);
    };
  }, [item, show, tagLookup]);

  // Undo and redo keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      if (!mod || e.key.toLowerCase() !== 'z') return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
      e.preventDefault();
      if (e.shiftKey) redo();
      else undo();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [undo, redo]);

  const withInfos = useMemo(() => ({ ...inputs, infos }), [inputs, infos]);
  const ctx = useMemo(() => (item ? layoutContext(inputs, item, profile, infos) : null), [inputs, item, profile, infos]);
  const layout: LayoutResult | null = useMemo(() => (model && ctx ? layoutDocument(model, ctx) : null), [model, ctx]);

  const refresh = useCallback(async () => {
    if (!item || refreshing) return;
    setRefreshing(true);
    setError('');
    try {
      const h = histRef.current;
      if (h && !demo && revisionRef.current !== null) {
        const r = await saver.saveNow(h.model, revisionRef.current);
        if (r !== null) revisionRef.current = r;
      } else {
        saver.cancel();
      }
      const shots = ((await appApi.shotsList(item.id)) ?? []) as Shot[];
      setInputs((prev) => ({ ...prev, shots }));
      const cur = histRef.current;
      if (cur) show(syncModelWithShots(cur.model, generatorShots(shots, item), tagLookup));
      setReload((n) => n + 1);
      showToast(tt('doc.refresh.count', { n: shots.length }));
    } catch (e) {
      showError(e);
    } finally {
      setRefreshing(false);
    }
  }, [item, refreshing, demo, saver, show, tagLookup, showToast, showError]);

  if (!item) return <div className="dt-empty">{t('doc.noProject')}</div>;

  const mod = isMac() ? '⌘' : 'Ctrl';
  const topBar = (
    <div className="dt-topbar">
      <div className="dt-seg" role="tablist">
        <button type="button" role="tab" aria-selected={mode === 'visual'} className={mode === 'visual' ? 'on' : ''} onClick={() => setMode('visual')}>
          {t('doc.mode.doc')}
        </button>
        <button type="button" role="tab" aria-selected={mode === 'rule'} className={mode === 'rule' ? 'on' : ''} onClick={() => setMode('rule')}>
          {t('doc.mode.rule')}
        </button>
      </div>
      <span className="dt-kpi">{t('doc.kpi.featured', { n: featured.size })}</span>
      <span className="grow" />
      <button type="button" className="btn btn-ghost" onClick={() => raise('nubix:goto-app-settings', { section: 'lang' })}>
        {t('doc.format')}
      </button>
      <span className="dt-save" data-state={saveState}>
        {saveState === 'saving' ? t('doc.saving') : t('doc.saved')}
      </span>
      <button
        type="button"
        className="btn btn-gradient"
        disabled={exporting || demo || !model}
        onClick={() => setScreen('generate')}
      >
        {t('gen.title')}
      </button>
    </div>
  );

  if (mode === 'rule') {
    return (
      <div className="dt-root">
        {topBar}
        <QuickExportView />
      </div>
    );
  }

  return (
    <div className="dt-root">
      {topBar}
      <MissingShotsBanner itemId={item.id} />
      {toast && <div className="dt-toast" role="status">{toast}</div>}
      {!model ? (
        <div className="dt-loading">
          {error ? (
            <>
              <div className="err" role="alert">{error}</div>
              <button type="button" className="btn" disabled={refreshing} onClick={() => void refresh()}>
                {t('doc.btn.refresh')}
              </button>
            </>
          ) : (
            t('doc.loading')
          )}
        </div>
      ) : screen === 'generate' && layout && ctx ? (
        <GenerateScreen
          item={item}
          model={model}
          layout={layout}
          inputs={inputs}
          infos={infos}
          profile={profile}
          defaults={defaults}
          featured={featured}
          demo={demo}
          exporting={exporting}
          setExporting={setExporting}
          onBack={() => setScreen('edit')}
          onToast={showToast}
        />
      ) : (
        <>
          <div className="dt-toolbar">
            <button type="button" className="btn btn-ghost" disabled={!hist || hist.undo.length === 0} title={t('doc.undo', { mod })} aria-label={t('doc.undo', { mod })} onClick={undo}>
              ↶
            </button>
            <button type="button" className="btn btn-ghost" disabled={!hist || hist.redo.length === 0} title={t('doc.redo', { mod })} aria-label={t('doc.redo', { mod })} onClick={redo}>
              ↷
            </button>
            <button type="button" className="btn btn-ghost" disabled={refreshing} onClick={() => void refresh()}>
              {t('doc.btn.refresh')}
            </button>
            {[0.5, 0.75, 1, 1.25].map((z) => (
              <button key={z} type="button" className={zoom === z ? 'btn btn-tint' : 'btn btn-ghost'} onClick={() => setZoom(z)}>
                {Math.round(z * 100)}%
              </button>
            ))}
            <button type="button" className="btn btn-ghost" onClick={() => setView(view === 'continuous' ? 'spread' : 'continuous')}>
              {view === 'continuous' ? t('doc.view.spread') : t('doc.view.continuous')}
            </button>
            <span className="dt-paper">
              {model.page.size}
              {model.page.landscape ? t('doc.label.landscapeSuffix') : ''} · {t('doc.pageCount', { n: layout?.pages.length ?? 0 })}
            </span>
            {error && <span className="err" role="alert">{error}</span>}
          </div>
          {missingFeatured > 0 && !demo && (
            <div className="banner warn dt-miss">
              <span>{t('doc.miss.title', { n: missingFeatured })}</span>
              <button type="button" className="btn" onClick={syncFeatured}>
                {t('doc.miss.sync')}
              </button>
            </div>
          )}
          <div className="dt-panes">
            <div className="dt-left" style={{ width: panes.left }}>
              <DocOutline
                model={model}
                layout={layout}
                inputs={withInfos}
                sel={sel}
                setSel={setSel}
                update={update}
                readOnly={demo}
                newBlockCtx={{
                  lang: profile.lang,
                  dateFormat: profile.dateFormat,
                  coverTitle: item.name || defaults.cover || t('doc.cover.defaultTitle'),
                  shots: inputs.shots,
                }}
              />
            </div>
            <PaneDivider side="left" panes={panes} setPanes={setPanes} />
            <DocCanvas
              layout={layout}
              zoom={zoom}
              view={view}
              sel={sel}
              onPick={(blockId) => setSel((s) => ({ ...s, blockId, figure: null, tab: 'block' }))}
              onEdit={(blockId) => {
                const b = model.sections.flatMap((s) => s.blocks).find((x) => x.id === blockId);
                if (b && (b.kind === 'heading' || b.kind === 'text')) setTextEdit({ blockId, text: b.text });
              }}
              onScrollSelect={(blockId) => setSel((s) => ({ ...s, blockId, figure: null, sectionId: null }))}
              paused={textEdit !== null}
            />
            <PaneDivider side="right" panes={panes} setPanes={setPanes} />
            <div className="dt-right" style={{ width: sel.tab === 'global' ? Math.min(560, Math.max(3 * panes.right, 420)) : panes.right }}>
              <DocInspector
                model={model}
                layout={layout}
                inputs={withInfos}
                sel={sel}
                setSel={setSel}
                update={update}
                onFocusChange={async (shotId, purpose, note) => {
                  try {
                    await appApi.shotSetFocus(shotId, purpose, note);
                    const shots = ((await appApi.shotsList(item.id)) ?? []) as Shot[];
                    setInputs((prev) => ({ ...prev, shots }));
                  } catch (e) {
                    // The item in the feature block holds the text; the shot's own copy waits for the next edit.
                    console.error('shot_set_focus failed', e);
                  }
                }}
              />
            </div>
          </div>
        </>
      )}
      {textEdit && (
        <TextDialog
          text={textEdit.text}
          onCancel={() => setTextEdit(null)}
          onConfirm={(text) => {
            const id = textEdit.blockId;
            setTextEdit(null);
            update((m) => ({
              ...m,
              sections: m.sections.map((s) => ({
                ...s,
                blocks: s.blocks.map((b) => (b.id === id && (b.kind === 'heading' || b.kind === 'text') ? { ...b, text } : b)),
              })),
            }));
          }}
        />
      )}
    </div>
  );
}

function PaneDivider({ side, panes, setPanes }: { side: 'left' | 'right'; panes: { left: number; right: number }; setPanes: (p: { left: number; right: number }) => void }) {
  const onDown = (e: React.MouseEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const start = panes[side];
    let last = panes;
    const move = (ev: MouseEvent) => {
      const dx = ev.clientX - startX;
      last = { ...panes, [side]: clampPane(side === 'left' ? start + dx : start - dx) };
      setPanes(last);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      storageSet(PANES_KEY, JSON.stringify(last));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return <div className="dt-divider" role="separator" aria-orientation="vertical" onMouseDown={onDown} />;
}
