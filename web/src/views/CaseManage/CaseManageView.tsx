// The case module as the shell mounts it: the case list at the level "cases" and the open
// case's workspace at the level "workspace". The shell owns the level and routes its changes
// through the navigation guard; the workspace tab is the shared store's.
import { useEffect, useSyncExternalStore } from 'react';
import { caseInfoSnapshot } from '../../index/currentCase';
import { useDemoMode } from '../../index/demoMode';
import { onWindowEvent, PROJECT_EVENT } from '../../index/events';
import { setWorkspaceTab, type WorkspaceTab } from '../../index/workspaceTabs';
import { CaseListView } from './CaseListView';
import { WorkspaceShell } from './WorkspaceShell';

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

  // Presentation mode has no duplicate scan: its tab gives way to the material tab.
  useEffect(() => {
    if (demo && workspaceTab === 'dedup') setWorkspaceTab('settings');
  }, [demo, workspaceTab]);

  if (level === 'workspace' && caseOpen) return <WorkspaceShell onBack={() => onLevel('cases')} />;
  return <CaseListView onOpened={() => onLevel('workspace')} />;
}
