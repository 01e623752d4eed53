// The main window's top-level view: its own title bar, the sidebar with the modules and the
// open case's workspace tabs, one module view at a time, and the layers above them (the
// navigation guard, the about and contact panels, the usage guide, the first-launch gate, the
// setup wizard and the agreement panel).
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentProps, type ComponentType } from 'react';
import { loadedTextTable, useI18n } from '../../i18n';
import { finishedCaseLibraryStart, startCaseLibrary } from '../../index/caseLibrary';
import { reportWriteFailure } from '../../index/caseWrites';
import { caseInfoSnapshot } from '../../index/currentCase';
import { demoBlocked, toggleDemoMode, useDemoMode } from '../../index/demoMode';
import { reportDiagnostic, setDiagConsent } from '../../index/diagnostics';
import { DEMO_BLOCKED_EVENT, onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { appVersion, windowClose, windowIsMaximized, windowMinimize, windowSetTitle, windowStartDragging, windowToggleMaximize } from '../../index/host';
import {
  cancelPendingNavigation,
  confirmPendingNavigation,
  guardedNavigate,
  usePendingNavigation,
} from '../../index/navGuard';
import { readSettings, updateSettings } from '../../lib/settings';
import { requestSettingsSection } from '../../index/settingsSection';
import { compareVersions, isMacPlatform } from '../../index/shellUtils';
import {
  latestRelease,
  refreshSoftwareConfig,
  refreshSoftwareConfigIfStale,
  softwareServerConfigured,
  type LatestRelease,
} from '../../index/softwareConfig';
import { storageGet, storageRemove, storageSet } from '../../lib/storage';
import { setWorkspaceTab, useWorkspaceTab, workspaceTabs, type WorkspaceTab } from '../../index/workspaceTabs';
import { applyUiZoom, clampZoom, zoomSteps } from '../../index/zoom';
import type { CaseLevel } from '../CaseManage/CaseManageView';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { Icon, type IconName } from '../shared/Icon';
import { AgreementPanel } from '../shared/AgreementPanel';
import type { AgreementTab } from '../shared/agreements';
import { agreementAccepted, markAgreementAccepted, setupDone } from '../../index/firstRunState';
import { FirstLaunchGate } from '../FirstRun/FirstLaunchGate';
import { SetupWizard } from '../FirstRun/SetupWizard';
import { AboutPanel, ContactPanel } from './InfoPanels';

// The cases module is the one shown first: its code loads while the case library starts, and
// once loaded it is drawn directly (a lazy view would show its fallback for a moment).
let caseManageModule: typeof import('../CaseManage/CaseManageView') | null = null;
const loadCaseManageView = () => import('../CaseManage/CaseManageView').then((m) => (caseManageModule = m));
const CaseManageLazy = lazy(loadCaseManageView);
// Fetched ahead; a failure here is not the user's yet: the lazy boundary asks again and shows its own.
// The page's start draws the shell once this has settled, so that the shell's first drawing
// already has the loaded view: an import of code that has come still answers a task later.
export const caseViewSettled: Promise<unknown> = loadCaseManageView().catch(() => {});
const ToolboxView = lazy(() => import('../Toolbox/ToolboxView'));
const SettingsView = lazy(() => import('../Settings/SettingsView'));
const HelpView = lazy(() => import('../Help/HelpView'));
const UsageGuide = lazy(() => import('../Help/UsageGuide'));

export type ShellModule = 'cases' | 'toolbox' | 'settings' | 'help';

const SIDE_COLLAPSED_KEY = 'nubix.side.collapsed';
const SIDE_AUTOHIDE_KEY = 'nubix.side.autohide';
const SIDE_HINTED_KEY = 'nubix.side.autohide.hinted';
const LEGACY_TRUST_TITLE_KEY = 'nubix.trust.title.';

const DEMO_TOAST_MS = 1800;
const HINT_MS = 3200;
const WARNING_MS = 6000;
const EDGE_HOVER_MS = 320;

const AUTO_COLLAPSE_TABS: readonly WorkspaceTab[] = ['player', 'classify', 'doc'];
const moduleTitle: Record<ShellModule, string> = {
  cases: 'app.module.cases',
  toolbox: 'app.module.toolbox',
  settings: 'app.module.settings',
  help: 'app.help.center',
};

// The case library starts once per page load, even if the shell mounts twice.
const firstMount = { done: false };

/**
 * The app name, its last two letters in gold when they are those of the Chinese product name (its
 * table is here whenever the UI speaks Chinese, the only time the name can end in them).
 */
function BrandName({ name }: { name: string }) {
  const tail = Array.from(loadedTextTable('zh-CN')?.['app.name'] ?? '').slice(-2).join('');
  const chars = Array.from(name);
  if (tail.length === 2 && chars.length > 2 && name.endsWith(tail)) {
    return (
      <span className="brand-name">
        {chars.slice(0, -2).join('')}
        <span className="gold">{tail}</span>
      </span>
    );
  }
  return <span className="brand-name">{name}</span>;
}

function useCaseInfo() {
  const subscribe = useCallback((cb: () => void) => onWindowEvent(PROJECT_EVENT, cb), []);
  const read = useCallback(() => {
    const c = caseInfoSnapshot();
    return c ? `${c.id}\u0000${c.name}` : '';
  }, []);
  const key = useSyncExternalStore(subscribe, read, read);
  if (!key) return null;
  const [id, name] = key.split('\u0000');
  return { id: id!, name: name! };
}

/** The window's own moves (drag, minimise, close): one refused leaves the window as the user sees it. */
const ignoreWindowRefusal = () => {};

function isInteractive(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('button, select, input, textarea, a, [role="button"]') !== null;
}

export default function AppShell() {
  const { t, locale } = useI18n();
  const demo = useDemoMode();
  const pendingNav = usePendingNavigation();
  const wsTab = useWorkspaceTab();
  const openCase = useCaseInfo();
  const mac = isMacPlatform();

  const [module, setModule] = useState<ShellModule>('cases');
  const [level, setLevel] = useState<CaseLevel>('cases');
  const [caseTab, setCaseTab] = useState('projects');
  const [collapsed, setCollapsed] = useState(() => storageGet(SIDE_COLLAPSED_KEY) === '1');
  const [autoHide, setAutoHide] = useState(() => storageGet(SIDE_AUTOHIDE_KEY) !== '0');
  const [manual, setManual] = useState<'collapsed' | 'expanded' | null>(null);
  // A library start that finished before the shell's code arrived (its first listing is sent as
  // the page starts) is drawn in the shell's first commit, case list included.
  const [libraryReady, setLibraryReady] = useState(() => firstMount.done || finishedCaseLibraryStart() !== null);
  const [warning, setWarning] = useState<string | null>(() => (firstMount.done ? null : finishedCaseLibraryStart()?.warning ?? null));
  const [hint, setHint] = useState(false);
  const caseView = useRef<ComponentType<ComponentProps<typeof CaseManageLazy>> | null>(null);
  const [demoToast, setDemoToast] = useState(0);
  const [panel, setPanel] = useState<'version' | 'contact' | null>(null);
  const [contactRefresh, setContactRefresh] = useState(0);
  const [guideOpen, setGuideOpen] = useState(false);
  const [gateShown, setGateShown] = useState(() => !agreementAccepted());
  const [wizardShown, setWizardShown] = useState(() => agreementAccepted() && !setupDone());
  const [agreement, setAgreement] = useState<AgreementTab | null>(null);
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<LatestRelease | null>(null);
  const [serverConfigured, setServerConfigured] = useState<boolean | null>(null);
  const [maximized, setMaximized] = useState(false);
  const [zoom, setZoom] = useState(() => clampZoom(readSettings().uiZoom ?? 1));
  const edgeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const checkVersion = useCallback(async () => {
    let current = '';
    try {
      current = (await appVersion()) ?? '';
    } catch {
      // Without the version there is nothing to compare: no update is offered.
      current = '';
    }
    setVersion(current);
    if (!current) return;
    try {
      await refreshSoftwareConfig();
      setServerConfigured(softwareServerConfigured());
      const latest = latestRelease();
      if (latest && latest.latest && compareVersions(latest.latest, current) > 0) setUpdate(latest);
    } catch (e) {
      console.warn('[update] 版本检测失败（网络不可达或后端未配置发版信息）', e);
    }
  }, []);

  // First mount: the case library; the software configuration and the version check follow its
  // first listing, so that their commands do not hold up the list's drawing.
  useEffect(() => {
    if (firstMount.done) {
      void checkVersion();
      return;
    }
    firstMount.done = true;
    storageRemove(LEGACY_TRUST_TITLE_KEY);
    startCaseLibrary()
      .then((r) => {
        if (r.warning) setWarning(r.warning);
      })
      .catch((e) => {
        console.error('案件库初始化失败', e);
        void reportDiagnostic('BOOT_DB_OPEN_FAILED', e instanceof Error ? e.message : String(e));
      })
      .finally(() => {
        setLibraryReady(true);
        void checkVersion();
        void refreshSoftwareConfig();
      });
  }, [checkVersion]);

  useEffect(() => {
    if (!warning) return;
    const timer = setTimeout(() => setWarning(null), WARNING_MS);
    return () => clearTimeout(timer);
  }, [warning]);

  useEffect(() => {
    // The page's own title bar shows the name; the system's title is a courtesy.
    void windowSetTitle(t('app.name')).catch(() => {});
  }, [locale, t]);

  // Before the first paint: the zoom's property on the root, set after it, would style the whole
  // page a second time.
  useLayoutEffect(() => {
    void applyUiZoom(zoom);
  }, [zoom]);

  // The shell's window events.
  useEffect(() => {
    const offs = [
      onWindowEvent(DEMO_BLOCKED_EVENT, () => setDemoToast((n) => n + 1)),
      onWindowEvent('nubix:goto-app-settings', (e) => {
        const section = (e as CustomEvent<{ section?: string } | undefined>).detail?.section;
        setModule('settings');
        requestSettingsSection(section || 'lang');
      }),
      onWindowEvent('nubix:open-guide', () => setGuideOpen(true)),
      onWindowEvent('nubix:help-contact', () => {
        setPanel('contact');
        void refreshSoftwareConfigIfStale().then(() => setContactRefresh((n) => n + 1));
      }),
      onWindowEvent('nubix:help-version', () => setPanel('version')),
      onWindowEvent('nubix:open-agreement', (e) => {
        setAgreement((e as CustomEvent<unknown>).detail === 'privacy' ? 'privacy' : 'terms');
      }),
      onWindowEvent('nubix:check-update', () => {
        setPanel('version');
        void checkVersion();
      }),
      // The help centre's quick-start links lead into the open case's workspace.
      ...(
        [
          ['nubix:goto-player', 'player'],
          ['nubix:goto-assemble', 'doc'],
        ] as const
      ).map(([name, tab]) =>
        onWindowEvent(name, () => {
          if (!caseInfoSnapshot()) return;
          guardedNavigate(() => {
            setModule('cases');
            setLevel('workspace');
            setWorkspaceTab(tab);
          });
        }),
      ),
    ];
    return () => offs.forEach((off) => off());
  }, [checkVersion]);

  useEffect(() => {
    if (!demoToast) return;
    const timer = setTimeout(() => setDemoToast(0), DEMO_TOAST_MS);
    return () => clearTimeout(timer);
  }, [demoToast]);

  useEffect(() => {
    if (!hint) return;
    const timer = setTimeout(() => setHint(false), HINT_MS);
    return () => clearTimeout(timer);
  }, [hint]);

  // Auto-hide: in the workspace the sidebar folds for the player, classify and document tabs.
  useEffect(() => {
    if (!autoHide || manual !== null) return;
    if (module !== 'cases' || level !== 'workspace') return;
    setCollapsed(AUTO_COLLAPSE_TABS.includes(wsTab));
  }, [autoHide, manual, module, level, wsTab]);

  const toggleCollapse = () => {
    const next = !collapsed;
    setCollapsed(next);
    storageSet(SIDE_COLLAPSED_KEY, next ? '1' : '0');
    setManual(next ? 'collapsed' : 'expanded');
    if (!next) {
      setAutoHide(false);
      storageSet(SIDE_AUTOHIDE_KEY, '0');
    }
  };

  const toggleAutoHide = () => {
    const next = !autoHide;
    setAutoHide(next);
    storageSet(SIDE_AUTOHIDE_KEY, next ? '1' : '0');
    if (!next) return;
    setManual(null);
    if (storageGet(SIDE_HINTED_KEY) !== '1') {
      storageSet(SIDE_HINTED_KEY, '1');
      setHint(true);
    }
  };

  const edgeLive = collapsed && autoHide && manual === null;
  const onEdgeEnter = () => {
    clearTimeout(edgeTimer.current);
    edgeTimer.current = setTimeout(() => setCollapsed(false), EDGE_HOVER_MS);
  };
  const onEdgeLeave = () => clearTimeout(edgeTimer.current);
  useEffect(() => () => clearTimeout(edgeTimer.current), []);

  const go = (m: ShellModule, lv?: CaseLevel, tab?: WorkspaceTab) =>
    guardedNavigate(() => {
      setModule(m);
      if (lv) setLevel(lv);
      if (tab) setWorkspaceTab(tab);
    });

  const onZoom = (value: string) => {
    const z = clampZoom(Number(value));
    setZoom(z);
    updateSettings({ uiZoom: z });
  };

  const onMaximize = async () => {
    try {
      await windowToggleMaximize();
      setMaximized(Boolean(await windowIsMaximized()));
    } catch {
      /* the window cannot say: keep the drawing */
    }
  };

  const onTitleMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || isInteractive(e.target)) return;
    void windowStartDragging().catch(ignoreWindowRefusal);
  };

  const enterFromGate = (consent: boolean) => {
    setDiagConsent(consent).catch((e: unknown) => reportWriteFailure('diag_consent_set', e));
    markAgreementAccepted();
    setGateShown(false);
    if (!setupDone()) setWizardShown(true);
  };

  const inWorkspace = module === 'cases' && level === 'workspace';
  const sideRow = (m: ShellModule, icon: IconName, label: string, extra?: React.ReactNode) => (
    <button
      type="button"
      className={module === m ? 'app-side-row active' : 'app-side-row'}
      title={collapsed ? t(label) : undefined}
      onClick={() => go(m)}
    >
      <Icon name={icon} size={16} />
      <span className="label">{t(label)}</span>
      {extra}
    </button>
  );

  const rootClass = ['app', demo ? 'demo' : '', collapsed ? 'side-collapsed' : ''].filter(Boolean).join(' ');
  const zoomValue = (zoomSteps as readonly number[]).includes(zoom) ? String(zoom) : '';

  let content: React.ReactNode;
  switch (module) {
    case 'cases': {
      // Chosen once: were the lazy view drawn first and the loaded one the next time the shell
      // draws, the case views would be mounted afresh and lose what they hold (an open dialog,
      // the list's search).
      caseView.current ??= caseManageModule?.default ?? CaseManageLazy;
      const CaseManageView = caseView.current;
      content = (
        <CaseManageView
          level={level}
          onLevel={(lv) => guardedNavigate(() => setLevel(lv))}
          tab={caseTab}
          onTab={setCaseTab}
          workspaceTab={wsTab}
        />
      );
      break;
    }
    case 'toolbox':
      content = <ToolboxView />;
      break;
    case 'settings':
      content = <SettingsView />;
      break;
    case 'help':
      content = <HelpView />;
      break;
  }

  return (
    <div className={rootClass}>
      <aside className="app-side">
        <div className="brand">
          <button
            type="button"
            className="logo"
            title={t(collapsed ? 'app.side.expand' : 'app.side.collapse')}
            aria-label={t(collapsed ? 'app.side.expand' : 'app.side.collapse')}
            onClick={toggleCollapse}
          >
            <svg viewBox="0 0 24 24" width="100%" height="100%" aria-hidden="true">
              <path d="M7 5.5h7.5a4 4 0 0 1 0 8H11l4.5 5" fill="none" stroke="#fff" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
              <circle cx="7.5" cy="17.5" r="1.6" fill="#c0873a" />
            </svg>
          </button>
          <BrandName name={t('app.name')} />
          {!collapsed ? (
            <>
              <button
                type="button"
                className={autoHide ? 'side-auto on' : 'side-auto'}
                aria-pressed={autoHide}
                title={t('app.side.auto.tip', { state: t(autoHide ? 'app.side.auto.state.on' : 'app.side.auto.state.off') })}
                onClick={toggleAutoHide}
              >
                {t(autoHide ? 'app.side.auto.on' : 'app.side.auto.off')}
              </button>
              <button type="button" className="side-fold" title={t('app.side.collapse')} onClick={toggleCollapse}>
                <Icon name="sidebar" />
              </button>
            </>
          ) : null}
        </div>
        <nav className="app-side-list">
          <button
            type="button"
            className={module === 'cases' && level === 'cases' ? 'app-side-item active' : 'app-side-item'}
            title={collapsed ? t('app.module.cases') : undefined}
            onClick={() => go('cases', 'cases')}
          >
            <Icon name="cases" size={19} />
            <span className="label">{t('app.module.cases')}</span>
          </button>
          {openCase ? (
            <div className="app-side-group">
              <button
                type="button"
                className={inWorkspace ? 'app-side-item workbench active-group' : 'app-side-item workbench'}
                title={collapsed ? t('app.workbench') : undefined}
                onClick={() => go('cases', 'workspace')}
              >
                <Icon name="document" size={19} />
                <span className="label">{t('app.workbench')}</span>
              </button>
              {workspaceTabs.map((tab) => {
                const disabled = demo && tab.key === 'dedup';
                const active = inWorkspace && wsTab === tab.key;
                const cls = ['app-side-item', 'sub', active ? 'active' : '', disabled ? 'is-disabled' : ''].filter(Boolean).join(' ');
                return (
                  <button
                    key={tab.key}
                    type="button"
                    className={cls}
                    aria-disabled={disabled || undefined}
                    title={disabled ? t('demo.readonly.toast') : collapsed ? t(tab.label) : undefined}
                    onClick={() => (disabled ? demoBlocked() : go('cases', 'workspace', tab.key))}
                  >
                    <span className="mark" aria-hidden="true">
                      {tab.mark}
                    </span>
                    <span className="label">{t(tab.label)}</span>
                  </button>
                );
              })}
            </div>
          ) : null}
        </nav>
        <div className="app-side-foot">
          {sideRow('toolbox', 'toolbox', 'app.module.toolbox')}
          {sideRow('settings', 'gear', 'app.module.settings')}
          {sideRow(
            'help',
            'help',
            'app.help',
            update ? (
              <span className="nav-new-badge" title={t('app.help.newTitle', { version: update.latest })}>
                {t('app.help.newBadge')}
              </span>
            ) : undefined,
          )}
        </div>
      </aside>
      {edgeLive ? <div className="app-side-edge" onMouseEnter={onEdgeEnter} onMouseLeave={onEdgeLeave} /> : null}

      <header className={mac ? 'titlebar mac' : 'titlebar'} onMouseDown={onTitleMouseDown}>
        {collapsed ? (
          <button type="button" className="titlebar-side-toggle" title={t('app.side.expand')} onClick={toggleCollapse}>
            <Icon name="sidebar" size={16} />
          </button>
        ) : null}
        {!inWorkspace ? <span className="titlebar-module">{t(moduleTitle[module])}</span> : null}
        {module === 'cases' && openCase ? (
          <>
            {!inWorkspace ? <span className="titlebar-sep">›</span> : null}
            <span className="titlebar-case" title={openCase.name}>
              {openCase.name}
            </span>
          </>
        ) : null}
        <div className="drag-area" />
        <label className="zoom-ctl" title={t('app.zoom.hint')}>
          <span>{t('app.zoom.label')}</span>
          <select value={zoomValue} onChange={(e) => onZoom(e.target.value)} aria-label={t('app.zoom.label')}>
            {zoomValue === '' ? <option value="">{Math.round(zoom * 100)}%</option> : null}
            {zoomSteps.map((z) => (
              <option key={z} value={String(z)}>
                {Math.round(z * 100)}%
              </option>
            ))}
          </select>
        </label>
        <button type="button" className={demo ? 'demo-btn on' : 'demo-btn'} title={t('demo.toggle.title')} onClick={toggleDemoMode}>
          {t(demo ? 'demo.on' : 'demo.off')}
        </button>
        {demo ? <span className="demo-badge">{t('demo.badge')}</span> : null}
        {!mac ? (
          <div className="win-btns">
            <button type="button" className="win-btn min" title={t('app.window.minimize')} aria-label={t('app.window.minimize')} onClick={() => void windowMinimize().catch(ignoreWindowRefusal)}>
              <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
                <path d="M0 5.5h10" stroke="currentColor" />
              </svg>
            </button>
            <button type="button" className="win-btn max" title={t('app.window.maximize')} aria-label={t('app.window.maximize')} onClick={() => void onMaximize()}>
              <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor">
                {maximized ? <path d="M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z" /> : <path d="M.5.5h9v9h-9z" />}
              </svg>
            </button>
            <button type="button" className="win-btn close" title={t('app.window.close')} aria-label={t('app.window.close')} onClick={() => void windowClose().catch(ignoreWindowRefusal)}>
              <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
                <path d="M.5.5l9 9M9.5.5l-9 9" stroke="currentColor" />
              </svg>
            </button>
          </div>
        ) : null}
      </header>

      {hint ? <div className="side-hint">{t('app.side.auto.hint')}</div> : null}
      {warning ? <div className="startup-warning">{warning}</div> : null}
      {demoToast ? <div className="demo-toast">{t('demo.readonly.toast')}</div> : null}

      <main className="content">
        {!libraryReady ? (
          <div className="view-loading">{t('app.loading.case')}</div>
        ) : (
          <Suspense fallback={<div className="view-loading">{t('app.loading.view')}</div>}>{content}</Suspense>
        )}
      </main>

      <ConfirmDialog
        open={pendingNav}
        title={t('app.navguard.title')}
        message={t('app.navguard.message')}
        confirmText={t('app.navguard.confirm')}
        cancelText={t('app.navguard.cancel')}
        danger={false}
        onConfirm={confirmPendingNavigation}
        onCancel={cancelPendingNavigation}
      />
      {panel === 'version' ? (
        <AboutPanel
          version={version}
          update={update}
          serverConfigured={serverConfigured}
          onAgreement={(tab) => setAgreement(tab)}
          onClose={() => setPanel(null)}
        />
      ) : null}
      {panel === 'contact' ? <ContactPanel refresh={contactRefresh} onClose={() => setPanel(null)} /> : null}
      {guideOpen ? (
        <Suspense fallback={null}>
          <UsageGuide onClose={() => setGuideOpen(false)} />
        </Suspense>
      ) : null}
      {gateShown && libraryReady ? <FirstLaunchGate onEnter={enterFromGate} /> : null}
      {wizardShown && !gateShown ? <SetupWizard onDone={() => setWizardShown(false)} /> : null}
      {agreement ? <AgreementPanel tab={agreement} onClose={() => setAgreement(null)} /> : null}
    </div>
  );
}

