// The open case's workspace tabs and the page-wide store of the active one, shared by the
// shell's sidebar and the case view.
import { useSyncExternalStore } from 'react';

export const workspaceTabs = [
  { key: 'case', label: 'workspace.tab.case', mark: '🗂️' },
  { key: 'settings', label: 'workspace.tab.settings', mark: '🎞️' },
  { key: 'player', label: 'workspace.tab.player', mark: '🎬' },
  { key: 'dedup', label: 'workspace.tab.dedup', mark: '🔍' },
  { key: 'classify', label: 'workspace.tab.classify', mark: '🏷️' },
  { key: 'doc', label: 'workspace.tab.doc', mark: '📘' },
] as const;

export type WorkspaceTab = (typeof workspaceTabs)[number]['key'];

let current: WorkspaceTab = 'settings';
const listeners = new Set<(tab: WorkspaceTab) => void>();

export function getWorkspaceTab(): WorkspaceTab {
  return current;
}

/** Sets the active tab; subscribers hear of it only when it changes. */
export function setWorkspaceTab(tab: WorkspaceTab): void {
  if (tab === current) return;
  current = tab;
  for (const l of Array.from(listeners)) l(tab);
}

export function onWorkspaceTabChange(callback: (tab: WorkspaceTab) => void): () => void {
  listeners.add(callback);
  return () => {
    listeners.delete(callback);
  };
}

export function useWorkspaceTab(): WorkspaceTab {
  return useSyncExternalStore(onWorkspaceTabChange, getWorkspaceTab, getWorkspaceTab);
}
