// Small utilities of the shell that other views use.
import { hasTextKey } from '../i18n';

/** Compares dotted versions piece by piece as decimal integers; a missing or non-numeric piece counts 0. */
export function compareVersions(a: string, b: string): number {
  const pa = String(a ?? '').split('.');
  const pb = String(b ?? '').split('.');
  const piece = (s: string | undefined) => {
    const m = /^\d+/.exec(s ?? '');
    return m ? parseInt(m[0], 10) : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = piece(pa[i]) - piece(pb[i]);
    if (d !== 0) return d;
  }
  return 0;
}

export function isMacPlatform(): boolean {
  return hostSystem() === 'mac';
}

export type HostSystem = 'windows' | 'mac' | 'linux';

/** The operating system the page runs on, as the web view tells it; Linux, this build's own, when it says neither of the others. */
export function hostSystem(): HostSystem {
  const p = ((globalThis.navigator as { platform?: string } | undefined)?.platform ?? '').toLowerCase();
  if (p.startsWith('mac')) return 'mac';
  if (p.startsWith('win')) return 'windows';
  return 'linux';
}

/**
 * The key of a text that gives advice about the operating system: the tables hold it as written
 * for Windows under the key itself, and for the other systems under the key followed by
 * ".linux" or ".mac" where the advice differs.
 */
export function systemTextKey(key: string, system: HostSystem = hostSystem()): string {
  if (system === 'windows') return key;
  const own = `${key}.${system}`;
  return hasTextKey(own) ? own : key;
}

/** The label of the shortcut modifier key on this platform. */
export function modifierKeyLabel(): string {
  return isMacPlatform() ? '⌘' : 'Ctrl';
}

/** A development logging hook; quiet in this build. */
export function devLog(_label: string, _detail?: unknown): void {}
