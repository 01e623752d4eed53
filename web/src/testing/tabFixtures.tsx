// The set-up the evidence item's tab tests share: fresh stores with one open case, a tab
// mounted until its loading has come to rest, and the shot and tag rows the backend answers with.
import { cleanup, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { adoptOpenedCase, resetCurrentCase } from '../index/currentCase';
import { setDemoMode } from '../index/demoMode';
import { resetMediaServerBase } from '../index/mediaClient';
import { resetTagStore } from '../index/tagStore';
import type { Project } from '../index/types';
import { snapshot } from './caseFixtures';
import { WAIT_DEADLINE_MS, waitUntilIdle } from './waitUntil';

/** Presentation mode off, no stored settings, no cached stores; `projects` open as the case at /cases/A. */
export function openTabCase(projects: Project[]): void {
  setDemoMode(false);
  localStorage.clear();
  resetCurrentCase();
  resetTagStore();
  resetMediaServerBase();
  adoptOpenedCase(snapshot(projects), '/cases/A');
}

/** Unmounts what a test rendered and leaves presentation mode. */
export function closeTab(): void {
  cleanup();
  setDemoMode(false);
}

/** Renders a tab and waits until its loading has come to rest. */
export async function mountTab(ui: ReactElement, deadlineMs = WAIT_DEADLINE_MS) {
  const view = render(ui);
  await waitUntilIdle(deadlineMs);
  return view;
}

/** A shot row of `shots_list` for a shot of video v1's first file. */
export const shotRow = (id: number, name: string, timeSecs: number, over: Record<string, unknown> = {}) => ({
  id, fileId: 100, relPath: `p1/shots/raw/${name}`, thumbRelPath: null, name, featured: 0, focusPurpose: '', focusNote: '',
  videoName: '', logicalTime: null, videoId: 'v1', timeSecs, voiceRelPath: null, voiceMs: null, layout: null, wmFixed: null,
  wmApplied: null, createdMs: 1, updatedMs: 5, ...over,
});

/** A tag row of `tag_list`. */
export const tagRow = (id: number, name: string, shotCount = 0) => ({
  id, name, nameLong: '', color: '', shortcut: null, sortOrder: id, createdMs: 0, updatedMs: 0, shotCount,
});
