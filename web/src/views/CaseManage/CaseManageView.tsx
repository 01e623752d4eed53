// The case module as the shell mounts it: the case list at the level "cases" and the open
// case's workspace at the level "workspace". The shell owns the level and routes its changes
// through the navigation guard; the workspace tab is the shared store's.
import { useI18n } from '../../i18n';
import type { WorkspaceTab } from '../../index/workspaceTabs';
import { ModulePlaceholder } from '../shared/ModulePlaceholder';

export type CaseLevel = 'cases' | 'workspace';

export interface CaseManageViewProps {
  level: CaseLevel;
  onLevel: (level: CaseLevel) => void;
  tab: string;
  onTab: (tab: string) => void;
  workspaceTab?: WorkspaceTab;
}

export default function CaseManageView({ level }: CaseManageViewProps) {
  const { t } = useI18n();
  return <ModulePlaceholder title={t(level === 'workspace' ? 'app.workbench' : 'app.module.cases')} icon="cases" />;
}
