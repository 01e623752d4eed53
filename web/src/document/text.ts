// Text width without a rendering surface, and the line breaker built on it. The width is an
// estimate by character class rather than glyph metrics, so every machine breaks lines, and
// therefore pages, at the same places; the renderers draw with real fonts from the stacks below.

export type TextFont = 'serif' | 'sans' | 'bold';
export type FontFamily = 'serif' | 'sans';

const NARROW = new Set(Array.from("iIl1.,:;'!|"));
const BROAD = new Set(Array.from('mwMW'));

function isWide(cp: number): boolean {
  return (
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0x3000 && cp <= 0x303f) ||
    (cp >= 0xff00 && cp <= 0xffef)
  );
}

/** The width of one character in ems. */
export function charWidthEm(ch: string): number {
  const cp = ch.codePointAt(0) ?? 0;
  if (isWide(cp)) return 1;
  if (NARROW.has(ch)) return 0.3;
  if (BROAD.has(ch)) return 0.85;
  return 0.55;
}

/** The estimated width of a text in points; the font does not change the estimate. */
export function textWidth(text: string, size: number, _font: TextFont = 'serif'): number {
  let em = 0;
  for (const ch of text) em += charWidthEm(ch);
  return em * size;
}

const NO_LINE_START = new Set(['。', '，', '、', '；', '：', '？', '！', '）', '》', '」', '』', '】', '%', '…', '·']);
const NO_LINE_END = new Set(['（', '《', '「', '『', '【']);
/** Dashes a line may break after inside a word, without a hyphen of its own. */
const BREAK_AFTER = new Set(['-', '\u2010', '\u2013', '\u2014']);
const HYPHEN = '-';

const isSpace = (ch: string) => ch === ' ' || ch === '\t';

/**
 * Characters a line may break before and after without a hyphen: the wide class, kana and
 * hangul, and ideographs outside the basic plane. Every other character that is not a blank
 * belongs to a word.
 */
function isIdeographic(ch: string): boolean {
  const cp = ch.codePointAt(0) ?? 0;
  return (
    isWide(cp) ||
    (cp >= 0x3040 && cp <= 0x30ff) ||
    (cp >= 0x31f0 && cp <= 0x31ff) ||
    (cp >= 0x1100 && cp <= 0x11ff) ||
    (cp >= 0x3130 && cp <= 0x318f) ||
    (cp >= 0xac00 && cp <= 0xd7af) ||
    (cp >= 0x20000 && cp <= 0x3ffff)
  );
}

const isWordChar = (ch: string) => !isSpace(ch) && !isIdeographic(ch);

/** Whether a line may break before chars[i] (0 < i). */
function canBreakBefore(chars: readonly string[], i: number): boolean {
  const prev = chars[i - 1];
  const cur = chars[i];
  if (isSpace(cur)) return false;
  if (isSpace(prev)) return true;
  if (isIdeographic(prev) || isIdeographic(cur)) return !NO_LINE_START.has(cur) && !NO_LINE_END.has(prev);
  return BREAK_AFTER.has(prev);
}

/** Whether the word around chars[i] holds a digit: a hash, a file name or a number, where a hyphen would read as part of it. */
function isCode(chars: readonly string[], i: number): boolean {
  let a = i;
  while (a > 0 && isWordChar(chars[a - 1])) a--;
  for (let k = a; k < chars.length && isWordChar(chars[k]); k++) if (chars[k] >= '0' && chars[k] <= '9') return true;
  return false;
}

const widthOf = (chars: readonly string[], from: number, to: number, size: number) => {
  let em = 0;
  for (let k = from; k < to; k++) em += charWidthEm(chars[k]);
  return em * size;
};

function trimEndSpaces(chars: readonly string[], from: number, to: number): string {
  let end = to;
  while (end > from && isSpace(chars[end - 1])) end--;
  return chars.slice(from, end).join('');
}

/**
 * Breaks a text into lines no wider than maxWidth. Latin words are kept whole and break at blanks
 * (and after dashes); a word wider than the line is cut with a hyphen (a word holding a digit,
 * such as a hash or a file name, without one). Ideographic text breaks between any two
 * characters, keeping closing punctuation off the start of a line and opening brackets off its
 * end. Blanks at a break are dropped. Each line feed starts a new line; an empty piece is an
 * empty line.
 */
export function breakLines(text: string, maxWidth: number, size: number, _font: TextFont = 'serif'): string[] {
  const out: string[] = [];
  for (const piece of text.split('\n')) {
    if (piece === '') {
      out.push('');
      continue;
    }
    const chars = Array.from(piece);
    let start = 0;
    let width = 0;
    let i = 0;
    while (i < chars.length) {
      const ch = chars[i];
      const w = charWidthEm(ch) * size;
      // Blanks hang past the end of a line; they are dropped where it breaks.
      if (i === start || isSpace(ch) || width + w <= maxWidth) {
        width += w;
        i += 1;
        continue;
      }
      let at = -1;
      for (let k = i; k > start; k--) {
        if (canBreakBefore(chars, k)) {
          at = k;
          break;
        }
      }
      if (at > start) {
        out.push(trimEndSpaces(chars, start, at));
        start = at;
      } else if (isWordChar(ch) && isWordChar(chars[i - 1])) {
        // One word wider than the line: as much of it as fits with the hyphen.
        const hyphen = isCode(chars, i) ? '' : HYPHEN;
        const hw = hyphen === '' ? 0 : charWidthEm(hyphen) * size;
        let k = i;
        while (k > start + 1 && widthOf(chars, start, k, size) + hw > maxWidth) k--;
        const cutInWord = isWordChar(chars[k - 1]) && isWordChar(chars[k]);
        out.push(chars.slice(start, k).join('') + (cutInWord ? hyphen : ''));
        start = k;
      } else if (i - start > 1 && (NO_LINE_START.has(ch) || NO_LINE_END.has(chars[i - 1]))) {
        // No place to break at all: the last character moves down with the punctuation.
        out.push(chars.slice(start, i - 1).join(''));
        start = i - 1;
      } else {
        out.push(chars.slice(start, i).join(''));
        start = i;
      }
      width = widthOf(chars, start, i, size);
    }
    if (start < chars.length) out.push(chars.slice(start).join(''));
  }
  return out;
}

type Script = 'hans' | 'hant' | 'ja' | 'ko' | 'latin';

function scriptOf(lang: string): Script {
  switch (lang) {
    case 'zh-CN':
      return 'hans';
    case 'zh-Hant':
      return 'hant';
    case 'ja-JP':
      return 'ja';
    case 'ko-KR':
      return 'ko';
    default:
      return 'latin';
  }
}

const stacks: Record<Script, Record<FontFamily, string>> = {
  hans: {
    serif: '"Songti SC", "SimSun", "Noto Serif CJK SC", "Source Han Serif SC", serif',
    sans: '"PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC", sans-serif',
  },
  hant: {
    serif: '"Songti TC", "PMingLiU", "Noto Serif CJK TC", "Source Han Serif TC", serif',
    sans: '"PingFang TC", "Microsoft JhengHei", "Noto Sans CJK TC", "Source Han Sans TC", sans-serif',
  },
  ja: {
    serif: '"Hiragino Mincho ProN", "Yu Mincho", "MS Mincho", "Noto Serif CJK JP", serif',
    sans: '"Hiragino Sans", "Yu Gothic", "Meiryo", "Noto Sans CJK JP", sans-serif',
  },
  ko: {
    serif: '"Batang", "Apple SD Gothic Neo", "Noto Serif CJK KR", "Nanum Myeongjo", serif',
    sans: '"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR", sans-serif',
  },
  latin: {
    serif: '"Times New Roman", "Liberation Serif", Georgia, "Songti SC", serif',
    sans: '"Helvetica Neue", Arial, "Liberation Sans", "PingFang SC", sans-serif',
  },
};

const docxNames: Record<Script, Record<FontFamily, string>> = {
  hans: { serif: 'SimSun', sans: 'Microsoft YaHei' },
  hant: { serif: 'PMingLiU', sans: 'Microsoft JhengHei' },
  ja: { serif: 'MS Mincho', sans: 'MS Gothic' },
  ko: { serif: 'Batang', sans: 'Malgun Gothic' },
  latin: { serif: 'Times New Roman', sans: 'Arial' },
};

let fontLanguage = 'zh-CN';

/** Sets the document language the font functions use by default. */
export function setDocumentFontLanguage(lang: string): void {
  fontLanguage = lang;
}

export function documentFontLanguage(): string {
  return fontLanguage;
}

/** The CSS font-family list for screen and canvas rendering. */
export function fontStack(family: FontFamily, lang: string = fontLanguage): string {
  return stacks[scriptOf(lang)][family === 'sans' ? 'sans' : 'serif'];
}

/** The single font name of the DOCX document defaults. */
export function docxFontName(family: FontFamily, lang: string = fontLanguage): string {
  return docxNames[scriptOf(lang)][family === 'sans' ? 'sans' : 'serif'];
}
