// The case list: the open case first, then every other case of the library as a card with its
// counts, with search, sort, and the actions new, open, import, archive, locate and library folder.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import {
  caseLibraryRoot, closeCase, enterCase, peekStartupScan, rootFallbackNotice, scanCaseLibrary, takeStartupScan, type CaseRef,
} from '../../index/caseLibrary';
import { openedCaseFolder } from '../../index/caseSession';
import { ensureActiveProject } from '../../index/currentCase';
import { CASES_EVENT, onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { openDialog } from '../../index/host';
import { acquireBusyGuard } from '../../index/navGuard';
import { lastPathSegment } from '../../index/paths';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { Icon } from '../shared/Icon';
import { PromptDialog } from '../shared/PromptDialog';
import { cardActionAt, drawCaseCards, type CardTexts, type CaseStats } from './caseCards';
import { formatCardDate, pickedFolder } from './caseFolders';
import {
  changeLibraryRoot, createNewCase, exportCase, exportIsComplete, importCase, revealCase, type ExportKind,
  type ImportMode, type Outcome,
} from './caseListActions';
import { Modal } from '../shared/Modal';

type SortKey = 'recent' | 'name' | 'created';
type Dialog =
  | { kind: 'create' }
  | { kind: 'import' }
  | { kind: 'failure'; text: string }
  | { kind: 'export'; ref: CaseRef }
  | { kind: 'delete'; ref: CaseRef }
  | null;

const POLL_MS = 3000;
// Made at the first sort by name: building a collator loads its collation tables, which the
// first drawing of the list does not need.
let collator: Intl.Collator | null = null;
const compareNames = (a: string, b: string) => (collator ??= new Intl.Collator('zh-CN')).compare(a, b);

/** The cases shown under "other cases": filtered by the search text, sorted, without the open case. */
export function shownCases(list: CaseRef[], search: string, sort: SortKey, openDir: string): CaseRef[] {
  const q = search.trim().toLowerCase();
  const hit = list.filter((c) => !q || c.name.toLowerCase().includes(q) || c.dir.toLowerCase().includes(q));
  const sorted = [...hit];
  if (sort === 'name') sorted.sort((a, b) => compareNames(a.name, b.name));
  else if (sort === 'created') sorted.sort((a, b) => b.createdAtMs - a.createdAtMs);
  return sorted.filter((c) => c.dir !== openDir);
}

function useOpenFolder(): string {
  const [dir, setDir] = useState(openedCaseFolder);
  useEffect(() => onWindowEvent(PROJECT_EVENT, () => setDir(openedCaseFolder())), []);
  return dir;
}

export function CaseListView({ onOpened }: { onOpened: () => void }) {
  const { t, locale } = useI18n();
  const openDir = useOpenFolder();
  // The list the library's start has just read is drawn in this view's first commit, every
  // card at once, without asking the backend again; later lists come from reload.
  const [initial] = useState(() => peekStartupScan());
  const [list, setList] = useState<CaseRef[]>(() => initial ?? []);
  const [loaded, setLoaded] = useState(initial !== null);
  const [notice, setNotice] = useState('');
  const [banner, setBanner] = useState(() => (initial !== null ? rootFallbackNotice() : ''));
  const [busy, setBusy] = useState(false);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortKey>('recent');
  const [stats, setStats] = useState<Record<string, CaseStats>>({});
  const [dialog, setDialog] = useState<Dialog>(null);
  const alive = useRef(true);
  const listedAtStart = useRef(initial !== null);
  const reloading = useRef<{ running: boolean; again: boolean }>({ running: false, again: false });

  const reload = useCallback(async () => {
    const state = reloading.current;
    if (state.running) {
      state.again = true;
      return;
    }
    state.running = true;
    try {
      do {
        state.again = false;
        try {
          const next = takeStartupScan() ?? (await scanCaseLibrary());
          if (alive.current) setList(next);
        } catch (e) {
          console.error('扫描案件列表失败', e);
        }
        if (alive.current) {
          setBanner(rootFallbackNotice());
          setLoaded(true);
        }
      } while (state.again && alive.current);
    } finally {
      state.running = false;
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    if (listedAtStart.current) {
      // This view is on screen with the start's list: later reloads list afresh.
      listedAtStart.current = false;
      takeStartupScan();
    } else void reload();
    const offs = [onWindowEvent(PROJECT_EVENT, () => void reload()), onWindowEvent(CASES_EVENT, () => void reload())];
    return () => {
      alive.current = false;
      offs.forEach((off) => off());
    };
  }, [reload]);

  // Counts, one case after the other, once per folder while the list is shown.
  const asked = useRef(new Set<string>());
  useEffect(() => {
    let stopped = false;
    void (async () => {
      for (const c of list) {
        if (stopped) return;
        if (asked.current.has(c.dir)) continue;
        asked.current.add(c.dir);
        try {
          const s = await appApi.caseStats(c.dir);
          if (!stopped && s) setStats((old) => ({ ...old, [c.dir]: s }));
        } catch {
          // No counts on that card; the folder is asked again when the list changes.
          asked.current.delete(c.dir);
        }
      }
    })();
    return () => {
      stopped = true;
    };
  }, [list]);

  // The open case's folder removed from outside: the case is closed and leaves the list. Only
  // the open case is watched all the time; the other folders are looked at when the window
  // gets the focus back, as they can only change while the user is elsewhere.
  useEffect(() => {
    if (!openDir) return;
    const timer = setInterval(() => {
      appApi.fileExists(openDir).then(
        async (found) => {
          if (found || !alive.current || openedCaseFolder() !== openDir) return;
          await closeCase();
          void reload();
        },
        // A check that cannot be made proves nothing: the next one asks again.
        () => {},
      );
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [openDir, reload]);

  useEffect(() => {
    if (list.length === 0) return;
    const look = () => {
      // As above, a folder that cannot be checked counts as there.
      void Promise.all(list.map((c) => appApi.fileExists(c.dir).catch(() => true))).then((found) => {
        if (alive.current && found.some((f) => !f)) void reload();
      });
    };
    window.addEventListener('focus', look);
    return () => window.removeEventListener('focus', look);
  }, [list, reload]);

  /** Runs an action with the buttons disabled; a copy job also holds the navigation guard. */
  const run = async (action: () => Promise<void>, copyJob = false) => {
    const release = copyJob ? acquireBusyGuard() : () => {};
    setBusy(true);
    try {
      await action();
    } finally {
      release();
      if (alive.current) setBusy(false);
    }
  };

  const show = (outcome: Outcome) => {
    if ('failure' in outcome) setDialog({ kind: 'failure', text: outcome.failure });
    else setNotice(outcome.notice);
  };

  const open = (ref: CaseRef) =>
    run(async () => {
      try {
        if (ref.dir !== openedCaseFolder()) await enterCase(ref.dir);
        await ensureActiveProject();
        onOpened();
      } catch (e) {
        console.error('[case] 打开案件失败', e);
        setNotice(t('cases.enter.failed', { dir: ref.dir }));
      }
    });

  const create = (typed: string) => {
    setDialog(null);
    void run(async () => {
      show(await createNewCase(typed, list.length));
      void reload();
    });
  };

  // A dialog that cannot open picks nothing.
  const pickFolderFor = async (defaultPath?: string) =>
    pickedFolder(await openDialog({ directory: true, multiple: false, defaultPath }).catch(() => null));

  const runImport = (mode: ImportMode) => {
    setDialog(null);
    void run(async () => {
      const picked = await pickFolderFor();
      if (!picked) return;
      show(await importCase(mode, picked));
      await reload();
    }, true);
  };

  const startExport = async (ref: CaseRef) => {
    let complete = false;
    await run(async () => {
      complete = await exportIsComplete(ref.dir);
    });
    if (complete) await run(() => runExport('complete', ref), true);
    else setDialog({ kind: 'export', ref });
  };

  const runExport = async (kind: ExportKind, ref: CaseRef) => {
    const picked = await pickFolderFor();
    if (!picked) return;
    setNotice(await exportCase(kind, ref, picked));
  };

  const chooseExport = (kind: ExportKind) => {
    if (dialog?.kind !== 'export') return;
    const { ref } = dialog;
    setDialog(null);
    void run(() => runExport(kind, ref), true);
  };

  const changeRoot = () =>
    run(async () => {
      // Without the current folder the dialog starts where the system chooses.
      const start = await caseLibraryRoot().catch(() => undefined);
      const picked = await pickFolderFor(start);
      if (!picked) return;
      setNotice(changeLibraryRoot(picked));
      await reload();
    });

  const current = loaded ? list.find((c) => c.dir === openDir) : undefined;
  const shown = useMemo(() => shownCases(list, search, sort, openDir), [list, search, sort, openDir]);
  const currentName = openDir ? lastPathSegment(openDir) : '—';

  const cardTexts = useMemo<CardTexts>(
    () => ({
      key: locale,
      enter: t('cases.card.enter'),
      exportText: t('cases.card.export'),
      deleteText: t('cases.card.delete'),
      deleteTitle: t('cases.card.delete.title'),
      created: (ms) => t('cases.card.created', { date: formatCardDate(ms) }),
      counts: (s) => [
        t('cases.card.videos', { n: s.videos }),
        t('cases.card.shots', { n: s.shots }),
        t('cases.card.tags', { n: s.tags }),
        t('cases.card.exports', { n: s.exports }),
      ],
    }),
    [locale, t],
  );

  const statLine = (dir: string) => {
    const s = stats[dir];
    // The line keeps its place while the counts are asked for, so the buttons below do not move.
    if (!s) return <div className="cl-stats" aria-busy="true" />;
    return (
      <div className="cl-stats">
        {cardTexts.counts(s).map((text, i) => (
          <span key={i}>{text}</span>
        ))}
      </div>
    );
  };

  // The other cases' cards are drawn by caseCards.ts, in the same commit as the rest of the view.
  const grid = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (grid.current) drawCaseCards(grid.current, shown, stats, busy, cardTexts);
  });
  const onCardClick = (e: MouseEvent) => {
    const hit = cardActionAt(e.target);
    const ref = hit && shown.find((c) => c.dir === hit.dir);
    if (!hit || !ref) return;
    if (hit.action === 'open') void open(ref);
    else if (hit.action === 'export') void startExport(ref);
    else setDialog({ kind: 'delete', ref });
  };

  const caseActions = (ref: CaseRef) => (
    <>
      <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void startExport(ref)}>
        <Icon name="folder" />
        {cardTexts.exportText}
      </button>
      <button
        type="button"
        className="btn btn-ghost cl-delete"
        disabled={busy}
        title={cardTexts.deleteTitle}
        onClick={() => setDialog({ kind: 'delete', ref })}
      >
        <Icon name="delete" />
        {cardTexts.deleteText}
      </button>
    </>
  );

  return (
    <div className="cl-root">
      <header className="cl-head">
        <div>
          <h1 className="cl-title">{t('app.module.cases')}</h1>
          <div className="cl-sub">{t('cases.toolbar.stats', { count: list.length, current: currentName })}</div>
        </div>
      </header>

      {current ? (
        <section className="cl-current">
          <div className="cl-current-main">
            <span className="cl-badge">{t('cases.card.current')}</span>
            <div className="cl-current-name" title={current.dir}>
              {current.name}
            </div>
            {statLine(current.dir)}
            <div className="cl-date">{t('cases.card.created', { date: formatCardDate(current.createdAtMs) })}</div>
          </div>
          <div className="cl-current-actions">
            <button type="button" className="btn primary btn-lg" disabled={busy} onClick={() => void open(current)}>
              {t('cases.card.resume')}
            </button>
            {caseActions(current)}
          </div>
        </section>
      ) : null}

      {banner ? (
        <div className="cl-banner" role="status">
          <Icon name="warning" className="warning" />
          {banner}
        </div>
      ) : null}
      <div className="cl-toolbar">
        <button type="button" className="btn primary" disabled={busy} onClick={() => setDialog({ kind: 'create' })}>
          <Icon name="plus" />
          {t('cases.toolbar.new')}
        </button>
        <button
          type="button"
          className="btn"
          disabled={busy}
          title={t('cases.toolbar.import.title')}
          onClick={() => setDialog({ kind: 'import' })}
        >
          {t('cases.toolbar.import')}
        </button>
        <button
          type="button"
          className="btn btn-ghost"
          disabled={busy}
          title={t('cases.toolbar.change.root.hint')}
          onClick={() => void changeRoot()}
        >
          <Icon name="folder" />
          {t('cases.toolbar.change.root')}
        </button>
        {busy ? <span className="cl-busy"><Icon name="refresh" className="spin" /></span> : null}
      </div>

      {list.length > 0 ? (
        <div className="cl-list-head">
          <div className="cl-list-title">
            {t('cases.others.title')}
            <span className="cl-count">{t('cases.others.count', { count: shown.length })}</span>
          </div>
          <div className="cl-search">
            <Icon name="search" className="muted" />
            <input
              value={search}
              placeholder={t('cases.search.placeholder')}
              aria-label={t('cases.search.placeholder')}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <select value={sort} aria-label={t('cases.sort.recent')} onChange={(e) => setSort(e.target.value as SortKey)}>
            <option value="recent">{t('cases.sort.recent')}</option>
            <option value="name">{t('cases.sort.name')}</option>
            <option value="created">{t('cases.sort.created')}</option>
          </select>
          <button
            type="button"
            className="btn btn-ghost"
            title={t('cases.list.refresh.title')}
            aria-label={t('cases.list.refresh.title')}
            onClick={() => void reload()}
          >
            <Icon name="refresh" />
          </button>
        </div>
      ) : null}
      {notice ? (
        <div className="cl-notice" role="status">
          {notice}
        </div>
      ) : null}

      {!loaded ? (
        <div className="cl-empty">{t('cases.list.scanning')}</div>
      ) : list.length === 0 ? (
        <div className="cl-empty">
          <Icon name="cases" size={32} className="muted" />
          <div className="cl-empty-title">{t('cases.list.empty.title')}</div>
          <div className="cl-empty-sub">{t('cases.list.empty')}</div>
          <button type="button" className="btn primary btn-lg" disabled={busy} onClick={() => setDialog({ kind: 'create' })}>
            <Icon name="plus" />
            {t('cases.toolbar.new')}
          </button>
        </div>
      ) : (
        <>
          {shown.length === 0 && search.trim() ? (
            <div className="cl-empty cl-no-match" role="status">
              <Icon name="search" size={28} className="muted" />
              <div className="cl-empty-title">{t('cases.search.none.title', { query: search.trim() })}</div>
              <div className="cl-empty-sub">{t('cases.search.none.hint')}</div>
              <button type="button" className="btn" onClick={() => setSearch('')}>
                {t('cases.search.clear')}
              </button>
            </div>
          ) : null}
          <div className="cl-grid" ref={grid} onClick={onCardClick} />
        </>
      )}

      <PromptDialog
        open={dialog?.kind === 'create'}
        title={t('cases.create.title')}
        message={t('cases.create.message')}
        initialValue={t('cases.default.name', { count: list.length + 1 })}
        confirmText={t('cases.create.confirm')}
        onConfirm={create}
        onCancel={() => setDialog(null)}
      />
      {dialog?.kind === 'import' ? (
        <Modal label={t('cases.import.title')} className="cl-import" onClose={() => setDialog(null)}>
          <div className="modal-title">{t('cases.import.title')}</div>
          <div className="modal-message">{t('cases.import.message2')}</div>
          <div className="cl-import-choices">
            {(['copy', 'move'] as const).map((mode) => (
              <button key={mode} type="button" className="cl-choice" onClick={() => runImport(mode)}>
                <span className="cl-choice-title">{t(`cases.import.${mode}`)}</span>
                <span className="cl-choice-hint">{t(`cases.import.${mode}.hint`)}</span>
              </button>
            ))}
          </div>
          <div className="modal-actions">
            <button type="button" onClick={() => setDialog(null)}>
              {t('cases.cancel')}
            </button>
          </div>
        </Modal>
      ) : null}
      {dialog?.kind === 'failure' ? (
        <Modal label={t('cases.import.failed.title')} role="alertdialog" onClose={() => setDialog(null)}>
          <div className="modal-title">{t('cases.import.failed.title')}</div>
          <div className="modal-message">{dialog.text}</div>
          <div className="modal-actions">
            <button type="button" className="primary" onClick={() => setDialog(null)}>
              {t('cases.import.failed.confirm')}
            </button>
          </div>
        </Modal>
      ) : null}
      <ConfirmDialog
        open={dialog?.kind === 'export'}
        title={t('cases.export.title')}
        lead={dialog?.kind === 'export' ? t('cases.export.lead', { name: dialog.ref.name }) : undefined}
        message={t('cases.export.message')}
        confirmText={t('cases.export.with.videos')}
        middleText={t('cases.export.case.only')}
        cancelText={t('cases.cancel')}
        danger={false}
        onConfirm={() => chooseExport('videos')}
        onMiddle={() => chooseExport('files')}
        onCancel={() => setDialog(null)}
      />
      <ConfirmDialog
        open={dialog?.kind === 'delete'}
        title={t('cases.delete.title')}
        message={t('cases.delete.message')}
        confirmText={t('cases.delete.confirm')}
        cancelText={t('cases.cancel')}
        onConfirm={() => {
          if (dialog?.kind !== 'delete') return;
          const { ref } = dialog;
          setDialog(null);
          void run(async () => setNotice(await revealCase(ref)));
        }}
        onCancel={() => setDialog(null)}
      />
    </div>
  );
}
