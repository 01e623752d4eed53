// What a window's page does with the open case when it goes away.
import { registerUnloadFlush } from '../index/caseSession';
import type { BootView } from './chooseView';

/**
 * The main window flushes its case and closes it when its page unloads. The viewer opened no
 * case: closing it leaves the main window's case open.
 */
export function installWindowSession(view: BootView, target: Window = window): void {
  if (view.kind === 'shell') registerUnloadFlush(target);
}
