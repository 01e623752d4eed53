// The case module as the shell mounts it: the case list at the level "cases" and the open
// case's workspace at the level "workspace". The shell owns the level and routes its changes
// through the navigation guard; the workspace tab is the shared store's.
import { lazy, Suspense, useEffect, useSyncExternalStore } from 'react';
import { useI18n } from '../../i18n';
import { caseInfoSnapshot } from '../../index/currentCase';
import { useDemoMode } from '../../index/demoMode';
import { onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { setWorkspaceTab, type WorkspaceTab } from '../../index/workspaceTabs';
import { CaseListView } from './CaseListView';
import './caseManage.css';

// The open case's workspace and its tab views are code the case list does not need: they are
// asked for once the list has been drawn and waited for only when a case is entered before
// they arrive. Once here the workspace is drawn directly, never through the lazy boundary.
let workspaceModule: typeof import('./WorkspaceShell') | null = null;
const loadWorkspace = () => import('./WorkspaceShell').then((m) => (workspaceModule = m));
const WorkspaceLazy = lazy(() => loadWorkspace().then((m) => ({ default: m.WorkspaceShell })));

export type CaseLevel = 'cases' | 'workspace';

export interface CaseManageViewProps {
  level: CaseLevel;
  onLevel: (level: CaseLevel) => void;
  tab: string;
  onTab: (tab: string) => void;
  workspaceTab?: WorkspaceTab;
}

const subscribe = (cb: () => void) => onWindowEvent(PROJECT_EVENT, cb);
const hasOpenCase = () => caseInfoSnapshot() !== null;

export default function CaseManageView({ level, onLevel, workspaceTab }: CaseManageViewProps) {
  const caseOpen = useSyncExternalStore(subscribe, hasOpenCase, hasOpenCase);
  const demo = useDemoMode();
  const { t } = useI18n();

  useEffect(() => {
    if (workspaceModule) return;
    // After the list's first paint; a failed load is shown when the workspace is drawn.
    const timer = setTimeout(() => void loadWorkspace().catch(() => {}), 0);
    return () => clearTimeout(timer);
  }, []);

  // Presentation mode has no duplicate scan: its tab gives way to the material tab.
  useEffect(() => {
    if (demo && workspaceTab === 'dedup') setWorkspaceTab('settings');
  }, [demo, workspaceTab]);

  if (level === 'workspace' && caseOpen) {
    const onBack = () => onLevel('cases');
    const Loaded = workspaceModule?.WorkspaceShell;
    if (Loaded) return <Loaded onBack={onBack} />;
    return (
      <Suspense fallback={<div className="view-loading">{t('app.loading.view')}</div>}>
        <WorkspaceLazy onBack={onBack} />
      </Suspense>
    );
  }
  return <CaseListView onOpened={() => onLevel('workspace')} />;
}
