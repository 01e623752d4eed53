// Local storage that never throws: a refused or unavailable storage reads as missing and
// swallows writes, so every caller's default holds.

export function storageGet(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    // Storage refused: read as absent, the default holds.
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    /* storage full or refused: the value is lost, the caller goes on */
  }
}

export function storageRemove(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    /* ignored like every other storage failure */
  }
}
