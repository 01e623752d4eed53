// Path texts as the page handles them: "/" and "\" both separate, trailing separators carry no
// meaning.

export function trimTrailingSeparators(path: string): string {
  return path.replace(/[/\\]+$/, '');
}

/** As trimTrailingSeparators, but a bare root ("/", "C:/") stays as it was. */
export function trimTrailingSeparatorsKeepRoot(path: string): string {
  const t = trimTrailingSeparators(path);
  return t === '' || t.endsWith(':') ? path : t;
}

/** The part after the last separator; the whole path when that part is empty. */
export function lastPathSegment(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const tail = path.slice(i + 1);
  return tail === '' ? path : tail;
}

/** A file name without its last extension. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Forward slashes only, without the Windows long-path prefix. */
export function toForwardSlashes(path: string): string {
  return path.replace(/\\/g, '/').replace(/^\/\/\?\//, '');
}

/**
 * Whether a stored path names its place by itself: a Unix root, a drive letter or a network
 * share. Anything else is relative to the case folder.
 */
export function isAbsoluteStoredPath(path: string): boolean {
  const p = toForwardSlashes(path);
  return p.startsWith('/') || /^[A-Za-z]:/.test(p);
}
