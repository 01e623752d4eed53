// Date and time texts of the page.
import { currentUiLocale, type UiLocale } from './i18n';

export type TimestampStyle = 'date' | 'time' | 'datetime' | 'datetimeSec' | 'timeline';

const pad = (n: number) => String(n).padStart(2, '0');

function partsOf(ms: number, timeZone?: string) {
  if (!timeZone) {
    const d = new Date(ms);
    return { y: d.getFullYear(), mo: d.getMonth() + 1, d: d.getDate(), h: d.getHours(), mi: d.getMinutes(), s: d.getSeconds() };
  }
  const f = new Intl.DateTimeFormat('en-US', {
    timeZone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
    hourCycle: 'h23',
  });
  const get = (type: string) => Number(f.formatToParts(new Date(ms)).find((p) => p.type === type)?.value ?? 0);
  return { y: get('year'), mo: get('month'), d: get('day'), h: get('hour') % 24, mi: get('minute'), s: get('second') };
}

// US English and simplified Chinese show the numeric forms "2024-03-01 14:05"; the other
// languages show their own date and time forms.
const numericLocales: readonly UiLocale[] = ['en-US', 'zh-CN'];

const styleOptions: Record<Exclude<TimestampStyle, 'timeline'>, Intl.DateTimeFormatOptions> = {
  date: { year: 'numeric', month: '2-digit', day: '2-digit' },
  time: { hour: '2-digit', minute: '2-digit' },
  datetime: { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' },
  datetimeSec: { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' },
};

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function localeFormat(locale: UiLocale, style: Exclude<TimestampStyle, 'timeline'>, timeZone?: string): Intl.DateTimeFormat {
  const id = `${locale}|${style}|${timeZone ?? ''}`;
  let f = dateFormats.get(id);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { ...styleOptions[style], timeZone });
    dateFormats.set(id, f);
  }
  return f;
}

/**
 * A millisecond time as text in a style, in the interface language's form; "—" for a value that
 * is not finite or not above 0. The time line style leaves out the year of the current year.
 */
export function formatTimestamp(ms: number, timeZone?: string, style: TimestampStyle = 'datetime'): string {
  if (!Number.isFinite(ms) || ms <= 0) return '—';
  const locale = currentUiLocale();
  if (!numericLocales.includes(locale)) {
    if (style !== 'timeline') return localeFormat(locale, style, timeZone).format(ms);
    const sameYear = partsOf(ms, timeZone).y === partsOf(Date.now(), timeZone).y;
    return new Intl.DateTimeFormat(locale, {
      ...(sameYear ? { month: '2-digit', day: '2-digit' } : { year: 'numeric', month: '2-digit', day: '2-digit' }),
      hour: '2-digit', minute: '2-digit', second: '2-digit', timeZone,
    }).format(ms);
  }
  const p = partsOf(ms, timeZone);
  const date = `${p.y}-${pad(p.mo)}-${pad(p.d)}`;
  const hm = `${pad(p.h)}:${pad(p.mi)}`;
  const hms = `${hm}:${pad(p.s)}`;
  switch (style) {
    case 'date':
      return date;
    case 'time':
      return hm;
    case 'datetimeSec':
      return `${date} ${hms}`;
    case 'timeline': {
      const thisYear = partsOf(Date.now(), timeZone).y;
      return p.y === thisYear ? `${pad(p.mo)}-${pad(p.d)} ${hms}` : `${date} ${hms}`;
    }
    default:
      return `${date} ${hm}`;
  }
}

/** The UTC time as YYYYMMDD_hhmmss; export file names end in it. */
export function utcFileStamp(ms: number = Date.now()): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}_${pad(d.getUTCHours())}${pad(
    d.getUTCMinutes(),
  )}${pad(d.getUTCSeconds())}`;
}

const two = (n: number) => String(n).padStart(2, '0');

/**
 * A clock text. 'whole': H:MM:SS from the seconds rounded, the hours only when there are any,
 * and "—" for no usable time (the evidence lists). 'hundredths': M:SS.cc from the time rounded to
 * hundredths, the minutes running past 59, a negative or no time read as 0 (the player).
 */
export function formatClock(seconds: number | null | undefined, style: 'whole' | 'hundredths' = 'whole'): string {
  const usable = typeof seconds === 'number' && Number.isFinite(seconds) && seconds >= 0;
  if (style === 'hundredths') {
    const cs = Math.round((usable && seconds > 0 ? seconds : 0) * 100);
    return `${Math.floor(cs / 6000)}:${two(Math.floor((cs % 6000) / 100))}.${two(cs % 100)}`;
  }
  if (!usable) return '—';
  const total = Math.floor(seconds + 0.5);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(total % 60)}` : `${m}:${two(total % 60)}`;
}
