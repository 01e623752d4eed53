// Date and time texts of the page.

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

/** A millisecond time as text in a style; "—" for a value that is not finite or not above 0. */
export function formatTimestamp(ms: number, timeZone?: string, style: TimestampStyle = 'datetime'): string {
  if (!Number.isFinite(ms) || ms <= 0) return '—';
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
