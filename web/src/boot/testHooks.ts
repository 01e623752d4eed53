// Browser tests drive a few page-wide services that no view of this build exposes yet (a
// background job holding the navigation guard). The handle exists only on a page opened with
// the "e2e" query parameter, which the desktop host never adds.
import { acquireBusyGuard } from '../index/navGuard';

export function installTestHooks(search: string, target: Window = window): void {
  if (!new URLSearchParams(search).has('e2e')) return;
  Object.defineProperty(target, '__quillmarkE2E', { value: Object.freeze({ acquireBusyGuard }) });
}
