// What the texts say, beside what the tables hold: the product is named only where it is meant,
// Help's shortcuts are the player's own keys, and traditional Chinese is written in traditional
// characters.
import { describe, expect, it } from 'vitest';
import { hasTextKey, loadAllTextTables } from './index';
import { tableIds } from '../lib/locales';
import { CHINESE_LIBRARY_NAME, TRADITIONAL_LIBRARY_NAME, libraryFolderName } from '../index/caseLibrary';
import { agreementDocument, licenseDocument } from '../views/shared/agreements';
import { helpShortcuts } from '../views/Help/HelpView';
import { keyAction, playerKeyTable, type KeyContext, type KeyPress } from '../views/shared/playerKeys';

const textTables = await loadAllTextTables();

describe('the product name', () => {
  // The name of the program and of its About box; every other text names what it is about.
  const naming = new Set(['app.name', 'app.about.title']);
  // A folder's own name is not the product standing for something else.
  const withoutFolderNames = (text: string) => text.split(CHINESE_LIBRARY_NAME).join('').split(TRADITIONAL_LIBRARY_NAME).join('');

  it('is "Quillmark" in English, and its About box says so', () => {
    expect(textTables.en['app.name']).toBe('Quillmark');
    expect(textTables.en['app.about.title']).toContain('Quillmark');
  });

  it.each(tableIds.map((id) => [id]))('%s: no text but the name and the About title holds it', (id) => {
    const table = textTables[id];
    const name = table['app.name'];
    expect(table['app.about.title']).toContain(name);
    const holding = Object.entries(table)
      .filter(([k, text]) => !naming.has(k) && /Quillmark|Stillmaker/.test(withoutFolderNames(text)))
      .map(([k, text]) => `${k}: ${text}`);
    expect(holding).toEqual([]);
  });

  it('the document is called the same in the file name, the header and the settings', () => {
    const en = textTables.en;
    expect(en['doc.bookName']).toBe('Evidence book');
    expect(en['doc.bookSuffix']).toBe(en['doc.bookName']);
    expect(en['settings.docTerms.bookTitle']).toBe('Evidence book title');
    // English texts about the document use that term, never the older "exhibit book".
    expect(Object.entries(en).filter(([, text]) => /exhibit book/i.test(text))).toEqual([]);
  });
});

const press = (key: string, shiftKey = false): KeyPress => ({
  key, shiftKey, ctrlKey: false, altKey: false, metaKey: false, isComposing: false,
});
const flags = ['onPlayer', 'onButton', 'endDialog', 'demo', 'imageSet', 'hasVideo', 'fullLayout'] as const;
/** Every combination of what the tab may show when a key arrives (never while typing). */
const contexts: KeyContext[] = Array.from({ length: 1 << flags.length }, (_, bits) => {
  const c: KeyContext = {
    typing: false, onPlayer: false, onButton: false, otherDialog: false, endDialog: false, demo: false, imageSet: false,
    hasVideo: false, fullLayout: false,
  };
  flags.forEach((f, i) => (c[f] = (bits & (1 << i)) !== 0));
  return c;
});
// Printable ASCII, the full-width punctuation of Chinese input, and the named keys of a keyboard.
const candidateKeys = [
  ...Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i)),
  ...'，。、；：？！《》【】「」…￥'.split(''),
  'Enter', 'Tab', 'Escape', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'ContextMenu', 'MediaPlayPause',
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
];

describe("Help's shortcut list", () => {
  it('is the player key table, row for row', () => {
    expect(helpShortcuts.map((s) => s.label)).toEqual(playerKeyTable.map((r) => r.label));
    for (const s of helpShortcuts) expect(hasTextKey(s.label), s.label).toBe(true);
  });

  // What a row's keys must do where they apply: on the picture of a video, in the full layout.
  const expected: Record<(typeof playerKeyTable)[number]['does'], (a: ReturnType<typeof keyAction>) => boolean> = {
    'play-pause': (a) => a.kind === 'play-pause',
    capture: (a) => a.kind === 'capture',
    step: (a) => a.kind === 'step' && !a.frames,
    'step-frame': (a) => a.kind === 'step' && a.frames === 1,
    tag: (a) => a.kind === 'tag',
    'full-layout': (a) => a.kind === 'full-layout',
    'leave-full-layout': (a) => a.kind === 'leave-full-layout',
    'capture-mode': (a) => a.kind === 'capture-mode',
  };
  const where = contexts.find((c) => c.onPlayer && c.hasVideo && c.fullLayout && !c.onButton && !c.endDialog && !c.demo && !c.imageSet)!;

  it.each(playerKeyTable.map((r) => [r.does, r]))('every key Help lists for "%s" does that in the player', (_does, row) => {
    const shift = 'shift' in row && row.shift;
    const wrong = row.keys.filter((k) => !expected[row.does](keyAction(press(k, shift), where)));
    expect(wrong).toEqual([]);
  });

  it('every key the player acts on is listed', () => {
    const listed = new Set<string>(playerKeyTable.flatMap((r) => r.keys));
    const oneFrame = new Set<string>(playerKeyTable.filter((r) => 'shift' in r && r.shift).flatMap((r) => r.keys));
    const unlisted = new Set<string>();
    for (const key of candidateKeys) {
      for (const shift of [false, true]) {
        for (const c of contexts) {
          const a = keyAction(press(key, shift), c);
          if (a.kind === 'none' || a.kind === 'refused') continue;
          if (!listed.has(key)) unlisted.add(key);
          if (a.kind === 'step' && a.frames === 1 && !oneFrame.has(key)) unlisted.add(`Shift+${key}`);
        }
      }
    }
    expect([...unlisted]).toEqual([]);
  });
});

// Simplified characters the older tables used whose traditional forms differ (and which have no
// traditional use of their own).
const SIMPLIFIED_ONLY = '图录视频档页类个导张开夹无选时证标败据与动删码库数后记缩请点没为备仓写复认择进这输关该显转节续设当编间会处称内将对压归质单读连还册换软从条预号题长项仅见';

describe('traditional Chinese', () => {
  const simplified = (text: string) => [...text].filter((ch) => SIMPLIFIED_ONLY.includes(ch)).join('');

  it('the zh-Hant table holds no simplified-only character', () => {
    const found = Object.entries(textTables['zh-Hant'])
      .filter(([, text]) => simplified(text) !== '')
      .map(([k, text]) => `${k}: ${simplified(text)} in ${text}`);
    expect(found).toEqual([]);
  });

  it('the agreements, the licence notes and the library folder are in traditional characters', () => {
    const sections = [...agreementDocument('terms', 'zh-Hant'), ...agreementDocument('privacy', 'zh-Hant')];
    const texts = [
      ...sections.flatMap((s) => [s.title, ...s.paragraphs.map((p) => p.text)]),
      ...licenseDocument('zh-Hant').flatMap((s) => [s.title, s.text ?? '']),
      libraryFolderName('zh-Hant'),
    ];
    expect(texts.filter((t) => simplified(t) !== '')).toEqual([]);
    // Simplified Chinese keeps its own texts.
    expect(simplified(agreementDocument('terms', 'zh-CN')[0].paragraphs[0].text)).not.toBe('');
  });
});
