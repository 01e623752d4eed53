// The frame of the open case's workspace: the way back to the case list, the six tabs, and
// the tab view itself. Tabs change only through the navigation guard.
import { Component, lazy, Suspense, useEffect, useState, useSyncExternalStore, type ErrorInfo, type ReactNode } from 'react';
import { t, useI18n } from '../../i18n';
import { openedCaseFolder } from '../../index/caseSession';
import { readCasePointer } from '../../index/casePointer';
import { activeProjectView, caseInfoSnapshot } from '../../index/currentCase';
import { reportDiagnostic } from '../../index/diagnostics';
import { onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { guardedNavigate } from '../../index/navGuard';
import { storageGet, storageSet } from '../../lib/storage';
import { setWorkspaceTab, useWorkspaceTab, workspaceTabs, type WorkspaceTab } from '../../index/workspaceTabs';
import CaseTab from '../CaseTab/CaseTab';
import ClassifyTab from '../Classify/ClassifyTab';
import DedupTab from '../Dedup/DedupTab';
import EvidenceItemsTab from '../EvidenceItems/EvidenceItemsTab';
import PlayerTab from '../Player/PlayerTab';
import { Icon } from '../shared/Icon';

const AUTOHIDE_KEY = 'nubix.menu.autohide';
// The document tab carries the document engine and its writers: it loads when first shown.
const DocumentTab = lazy(() => import('../Document/DocumentTab'));

const FOLDING_TABS: readonly WorkspaceTab[] = ['player', 'classify', 'doc'];
const SCROLL_DELAY_MS = 250;

function subscribeProject(cb: () => void) {
  return onWindowEvent(PROJECT_EVENT, cb);
}

/** The active evidence item's id: the remembered one, else the store's, else empty. */
function activeItemId(): string {
  return readCasePointer().projectId || activeProjectView().id || '';
}

function openCaseKey(): string {
  const info = caseInfoSnapshot();
  return info ? `${openedCaseFolder()}\u0000${info.name}` : '';
}

/** Shows the document tab again after it failed to draw. */
export class DocRenderGuard extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('[doc] render failed', error, info.componentStack);
    const message = error instanceof Error ? error.message : String(error);
    void reportDiagnostic('UI_RENDER_ERROR', `${message} | ${(info.componentStack ?? '').slice(0, 400)}`);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="ws-render-error">
        <div>{t('workspace.render.failed')}</div>
        <button type="button" className="btn" onClick={() => this.setState({ failed: false })}>
          {t('workspace.render.retry')}
        </button>
      </div>
    );
  }
}

export function WorkspaceShell({ onBack }: { onBack: () => void }) {
  const { t } = useI18n();
  const tab = useWorkspaceTab();
  const itemId = useSyncExternalStore(subscribeProject, activeItemId, activeItemId);
  const caseKey = useSyncExternalStore(subscribeProject, openCaseKey, openCaseKey);
  const [autoHide, setAutoHide] = useState(() => storageGet(AUTOHIDE_KEY) === '1');
  const [collapsed, setCollapsed] = useState(false);

  useEffect(() => {
    storageSet(AUTOHIDE_KEY, autoHide ? '1' : '0');
  }, [autoHide]);

  useEffect(() => {
    setCollapsed(autoHide ? FOLDING_TABS.includes(tab) : false);
  }, [autoHide, tab]);

  useEffect(() => {
    const go = (key: WorkspaceTab) => () => guardedNavigate(() => setWorkspaceTab(key));
    const offs = [
      onWindowEvent('nubix:goto-settings', go('settings')),
      onWindowEvent('nubix:goto-player', go('player')),
      onWindowEvent('nubix:goto-assemble', go('doc')),
      onWindowEvent('nubix:goto-assemble-files', () =>
        guardedNavigate(() => {
          setWorkspaceTab('doc');
          setTimeout(() => {
            document.getElementById('generated-files')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
          }, SCROLL_DELAY_MS);
        }),
      ),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  const [dir, name] = caseKey.split('\u0000');
  let view: ReactNode;
  switch (tab) {
    case 'case':
      view = <CaseTab key={dir} caseRef={{ dir: dir ?? '', name: name ?? '' }} />;
      break;
    case 'settings':
      view = <EvidenceItemsTab key={itemId} />;
      break;
    case 'doc':
      view = (
        <DocRenderGuard key={itemId}>
          <Suspense fallback={null}>
            <DocumentTab />
          </Suspense>
        </DocRenderGuard>
      );
      break;
    case 'player':
      view = <PlayerTab key={itemId} />;
      break;
    case 'dedup':
      view = <DedupTab key={itemId} />;
      break;
    case 'classify':
      view = <ClassifyTab key={itemId} />;
      break;
  }

  return (
    <div className={`ws-root${collapsed ? ' collapsed' : ''}`}>
      <nav className="ws-bar" aria-label={t('app.workbench')}>
        <button type="button" className="ws-back" title={t('workspace.back.list')} onClick={onBack}>
          {collapsed ? '←' : `← ${t('workspace.back.list')}`}
        </button>
        <div className="ws-tabs" role="tablist">
          {workspaceTabs.map((w) => (
            <button
              key={w.key}
              type="button"
              role="tab"
              aria-selected={tab === w.key}
              className={tab === w.key ? 'ws-tab active' : 'ws-tab'}
              title={t(w.label)}
              onClick={() => guardedNavigate(() => setWorkspaceTab(w.key))}
            >
              <span className="mark" aria-hidden="true">
                {w.mark}
              </span>
              {collapsed ? null : <span className="label">{t(w.label)}</span>}
            </button>
          ))}
        </div>
        <button
          type="button"
          className={autoHide ? 'ws-auto on' : 'ws-auto'}
          title={t(autoHide ? 'workspace.menu.autohide.off' : 'workspace.menu.autohide.on')}
          onClick={() => setAutoHide((v) => !v)}
        >
          {t(autoHide ? 'workspace.menu.autohide' : 'workspace.menu.alwaysopen')}
        </button>
        <button
          type="button"
          className="ws-fold"
          title={t(collapsed ? 'workspace.menu.expand' : 'workspace.menu.collapse')}
          aria-label={t(collapsed ? 'workspace.menu.expand' : 'workspace.menu.collapse')}
          onClick={() => setCollapsed((v) => !v)}
        >
          <Icon name={collapsed ? 'chevronRight' : 'chevronLeft'} />
        </button>
      </nav>
      {/* Every tab gets exactly the visible height under the bar: a tab laid out as panes fills
          it and scrolls its panes by itself, any other tab scrolls inside it. */}
      <div className="ws-view">{view}</div>
    </div>
  );
}
