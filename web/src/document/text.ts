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

/**
 * Breaks a text into lines no wider than maxWidth, between any two characters (no hyphens),
 * keeping closing punctuation off the start of a line and opening brackets off its end.
 * Each line feed starts a new line; an empty piece is an empty line.
 */
export function breakLines(text: string, maxWidth: number, size: number, _font: TextFont = 'serif'): string[] {
  const out: string[] = [];
  for (const piece of text.split('\n')) {
    if (piece === '') {
      out.push('');
      continue;
    }
    let line: string[] = [];
    let width = 0;
    for (const ch of piece) {
      const w = charWidthEm(ch) * size;
      if (line.length === 0 || width + w <= maxWidth) {
        line.push(ch);
        width += w;
        continue;
      }
      const last = line[line.length - 1];
      if (NO_LINE_START.has(ch) && line.length > 1) {
        out.push(line.slice(0, -1).join(''));
        line = [last, ch];
      } else if (NO_LINE_END.has(last) && line.length > 1) {
        out.push(line.slice(0, -1).join(''));
        line = [last, ch];
      } else {
        out.push(line.join(''));
        line = [ch];
      }
      width = line.reduce((s, c) => s + charWidthEm(c) * size, 0);
    }
    if (line.length > 0) out.push(line.join(''));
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
