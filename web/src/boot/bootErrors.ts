import { reportDiagnostic } from '../index/diagnostics';

/** Reports the errors the early catcher collected before the main module ran. */
export function reportBootErrors(list: readonly string[] | undefined = window.__bootErrors): void {
  if (!list || list.length === 0) return;
  void reportDiagnostic('BOOT_JS_ERROR', list.slice(0, 5).join(' | '));
}
