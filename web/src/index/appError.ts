import { currentUiLocale, hasTextKey, t } from '../i18n';
import { hostSystem, type HostSystem } from './shellUtils';

/** Any object whose code is a text: the backend's error record is one. */
export interface ErrorLike {
  code: string;
  detail?: string;
  params?: Record<string, unknown>;
}

/** The page's twin of the backend error record. Its text form is the user's text, not its message. */
export class AppError extends Error implements ErrorLike {
  readonly code: string;
  readonly detail?: string;
  readonly params?: Record<string, unknown>;

  constructor(code: string, detail?: string, params?: Record<string, unknown>) {
    super(detail ? detail : code);
    this.name = 'AppError';
    this.code = code;
    if (detail !== undefined) this.detail = detail;
    if (params !== undefined) this.params = params;
  }

  override toString(): string {
    return appErrorText(this);
  }
}

export function isAppError(value: unknown): value is ErrorLike {
  return typeof value === 'object' && value !== null && typeof (value as { code?: unknown }).code === 'string';
}

export function toAppError(value: unknown): ErrorLike {
  if (isAppError(value)) return value;
  if (value instanceof Error) return { code: 'UNKNOWN', detail: value.message };
  if (typeof value === 'string') return { code: 'UNKNOWN', detail: value };
  let json: string | undefined;
  try {
    json = JSON.stringify(value);
  } catch {
    // Not serialisable (a cycle): its plain text form stands in.
    json = undefined;
  }
  return { code: 'UNKNOWN', detail: typeof json === 'string' ? json : String(value) };
}

export function asAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  const e = toAppError(value);
  const detail = e.detail === undefined || e.detail === null ? undefined : String(e.detail);
  const params = typeof e.params === 'object' && e.params !== null ? e.params : undefined;
  return new AppError(e.code, detail, params);
}

const osPhrases: [string[], string][] = [
  [['无法完成请求', '要求无法完成'], 'The request could not be completed.'],
  [['无法完成操作', '操作无法完成', '未能完成操作'], 'The operation could not be completed.'],
  [['没有权限', '权限不足', '不允许'], 'Permission denied.'],
  [['文件不存在', '找不到文件'], 'File not found.'],
];

/** Replaces a Chinese system message by its English sentence when the UI is not Chinese. */
export function translateOsPhrase(detail: string | undefined): string | undefined {
  if (!detail || currentUiLocale().startsWith('zh')) return detail;
  const lower = detail.toLowerCase();
  for (const [needles, sentence] of osPhrases) {
    if (needles.some((n) => lower.includes(n.toLowerCase()))) return sentence;
  }
  return detail;
}

function plainParams(p: unknown): Record<string, unknown> {
  return typeof p === 'object' && p !== null && !Array.isArray(p) ? (p as Record<string, unknown>) : {};
}

/** The user's text for any failure, in the UI language. Never throws. */
export function appErrorText(value: unknown): string {
  const e = toAppError(value);
  const detail = e.detail === undefined || e.detail === null ? '' : String(e.detail);
  const key = `error.${e.code}`;
  const text = hasTextKey(key)
    ? t(key, { ...plainParams(e.params), detail: translateOsPhrase(detail) ?? '' })
    : t('error.UNKNOWN', { detail: detail !== '' ? detail : e.code });
  return text.replace(/\s*\{[A-Za-z0-9_]+\}/g, '');
}

/** The operating system's error number a failure's detail carries ("… (os error 13)"), or null. */
export function osErrorNumber(value: unknown): number | null {
  const detail = String(toAppError(value).detail ?? '');
  const all = [...detail.matchAll(/\(os error (\d+)\)/g)];
  const last = all.at(-1);
  return last ? Number(last[1]) : null;
}

/**
 * Whether the system refused access, told by its error number: EACCES or EPERM on Linux and
 * Mac, ERROR_ACCESS_DENIED on Windows (where 5 is not an I/O failure as it is here).
 */
export function isAccessDenied(value: unknown, system: HostSystem = hostSystem()): boolean {
  const n = osErrorNumber(value);
  return system === 'windows' ? n === 5 : n === 13 || n === 1;
}
