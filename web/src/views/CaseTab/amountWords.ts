// The amount in dispute: what the field accepts, and the amount in Chinese capital numerals
// as it is written on court papers.

/** Digits and one point with at most two decimals; everything else typed is dropped. */
export function filterAmount(text: string): string {
  const kept = text.replace(/[^0-9.]/g, '');
  const dot = kept.indexOf('.');
  if (dot < 0) return kept;
  const fraction = kept.slice(dot + 1).replace(/\./g, '').slice(0, 2);
  return `${kept.slice(0, dot)}.${fraction}`;
}

const DIGITS = '零壹贰叁肆伍陆柒捌玖';
const PLACE_UNITS = ['', '拾', '佰', '仟'];
const GROUP_UNITS = ['', '万', '亿', '万亿'];

/** One group of up to four digits: a run of zeros reads as one 零, and only between non-zero digits. */
function groupWords(group: string): string {
  let out = '';
  let pendingZero = false;
  let wroteDigit = false;
  for (let i = 0; i < group.length; i++) {
    const d = Number(group[i]);
    if (d === 0) {
      if (wroteDigit) pendingZero = true;
      continue;
    }
    if (pendingZero) out += '零';
    pendingZero = false;
    out += DIGITS[d]! + PLACE_UNITS[group.length - 1 - i]!;
    wroteDigit = true;
  }
  return out;
}

function integerWords(integer: string): string {
  const groups: string[] = [];
  for (let end = integer.length; end > 0; end -= 4) groups.unshift(integer.slice(Math.max(0, end - 4), end));
  if (groups.length > GROUP_UNITS.length) return '';
  let out = '';
  let higherWritten = false;
  groups.forEach((g, i) => {
    if (/^0+$/.test(g)) return;
    if (i > 0 && g[0] === '0' && higherWritten) out += '零';
    out += groupWords(g) + GROUP_UNITS[groups.length - 1 - i]!;
    higherWritten = true;
  });
  return out;
}

/**
 * The amount in capital numerals ("壹仟贰佰叁拾肆元伍角陆分"); the empty text when the field
 * holds no complete amount, or an integer part of more than sixteen digits.
 */
export function amountInWords(text: string): string {
  const m = /^(\d+)(?:\.(\d{1,2}))?$/.exec(text.trim());
  if (!m) return '';
  const integer = m[1]!.replace(/^0+/, '') || '0';
  const [jiao, fen] = [...`${m[2] ?? ''}00`.slice(0, 2)].map(Number) as [number, number];
  let yuan = '零元';
  if (integer !== '0') {
    const words = integerWords(integer);
    if (!words) return '';
    yuan = `${words}元`;
  }
  if (jiao === 0 && fen === 0) return `${yuan}整`;
  let tail = '';
  if (jiao !== 0) tail += `${DIGITS[jiao]}角`;
  if (fen !== 0) tail += `${jiao === 0 ? '零' : ''}${DIGITS[fen]}分`;
  return yuan + tail;
}
