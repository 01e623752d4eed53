import { describe, expect, it } from 'vitest';
import { generateDocumentModel } from '../../document/generate';
import { newDocumentModel, type DocumentModel } from '../../document/model';
import {
  adjustLoadedModel, applyEdit, crossFileName, decideLoad, defaultExportName, exportFileName, localizeModel,
  patchSectionSettings, readDraftAnswer, redoEdit, undoEdit, type DraftRead, type History,
} from './docState';

const shots = [1, 2, 3].map((id) => ({ id, fileId: 10, seq: 0, timeSecs: id, name: `s${id}.png` }));
const withShots = (): DocumentModel =>
  generateDocumentModel(newDocumentModel(), shots, [{ id: 7, name: 'Door' }], () => [7], 'Item', 'Case', 'en-US');
const allShots = (): DocumentModel =>
  generateDocumentModel(newDocumentModel(), shots, [], () => [], 'Item', 'Case', 'en-US');
const noShots = (): DocumentModel => newDocumentModel();

const draft = (m: unknown): DraftRead => ({ kind: 'draft', text: typeof m === 'string' ? m : JSON.stringify(m), revision: 4 });

describe('the loading decision', () => {
  const good = withShots();
  const unparseable = '{"v":2,';
  it.each([
    // name, read, legacy, tags with shots, shown, generated, kept stored text, saving allowed
    ['a stored draft', draft(good), null, 2, 'stored', false, null, true],
    ['no draft', { kind: 'none' } as DraftRead, null, 2, 'none', true, null, true],
    ['no draft, a legacy model', { kind: 'none' } as DraftRead, good, 2, 'stored', false, null, true],
    ['an unparseable draft', draft(unparseable), null, 2, 'none', true, unparseable, true],
    ['a draft without shots', draft(noShots()), null, 2, 'none', true, 'stored', true],
    ['"All screenshots" with two tags', draft(allShots()), null, 2, 'none', true, 'stored', true],
    ['"All screenshots" with one tag', draft(allShots()), null, 1, 'stored', false, null, true],
    ['a failed read', { kind: 'failed', error: new Error('x') } as DraftRead, good, 2, 'none', false, null, false],
  ] as const)('%s', (_name, read, legacy, tagsWithShots, shown, generated, kept, canSave) => {
    const d = decideLoad({ read, legacy, shotCount: 3, tagsWithShots });
    expect(d.model !== null ? 'stored' : 'none').toBe(shown);
    expect(!d.failed && d.model === null).toBe(generated);
    expect(!d.failed).toBe(canSave);
    const storedText = read.kind === 'draft' ? read.text : null;
    expect(d.keepStored).toBe(kept === 'stored' ? storedText : kept);
  });

  it('reports the dropped model and keeps the revision', () => {
    const d = decideLoad({ read: draft(noShots()), legacy: null, shotCount: 3, tagsWithShots: 0 });
    expect(d.noImage).toEqual({ shots: 3, sections: 1, kinds: ['heading'] });
    expect(d.revision).toBe(4);
  });

  it('reads the answer of doc_draft_get', () => {
    expect(readDraftAnswer(null)).toEqual({ kind: 'none' });
    expect(readDraftAnswer(['{}', 3])).toEqual({ kind: 'draft', text: '{}', revision: 3 });
  });

  it('a version 1 draft opens as version 2', () => {
    const v1 = { ...JSON.parse(JSON.stringify(good)), v: 1 };
    expect(decideLoad({ read: draft(v1), legacy: null, shotCount: 3, tagsWithShots: 1 }).model?.v).toBe(2);
  });
});

describe('adjusting a loaded model', () => {
  it('gives the header the case name, the cover the case and chapters their heading', () => {
    const m = withShots();
    m.page.header.text = 'Item · Book';
    m.sections[1].page = {};
    const cover = m.sections[0].blocks[0];
    if (cover.kind === 'cover') cover.subtitle = 'Item';
    const out = adjustLoadedModel(m, { itemName: 'Item', caseName: 'Case', bookTitle: 'Book' });
    expect(out.page.header).toMatchObject({ enabled: true, text: 'Case · Book' });
    expect(out.sections[0].blocks[0]).toMatchObject({ subtitle: 'Case' });
    expect(out.sections[1].page?.header).toMatchObject({ enabled: true, text: 'Door' });
  });
});

describe('the language adjustment', () => {
  it('rewrites default titles and keeps typed ones', () => {
    const m = generateDocumentModel(newDocumentModel(), shots, [{ id: 7, name: 'Door' }], () => [7], 'Item', 'Case', 'zh-CN');
    const toc = m.sections[0].blocks[1];
    expect(toc).toMatchObject({ kind: 'toc', title: '目录' });
    const src = m.sections[0].blocks[2];
    if (src.kind === 'source') src.title = 'My own list';
    const out = localizeModel(m, 'en-US');
    expect(out.sections[0].blocks[1]).toMatchObject({ title: 'Contents' });
    expect(out.sections[0].blocks[2]).toMatchObject({ title: 'My own list' });
    expect(localizeModel(out, 'en-US')).toBe(out);
  });
});

describe('the update step', () => {
  const start = (): History => ({ model: withShots(), undo: [], redo: [] });
  it('an edit that returns the same object records nothing', () => {
    const h = start();
    expect(applyEdit(h, (m) => m)).toBe(h);
  });
  it('101 edits keep 100 undo steps; undo and redo move between the stacks', () => {
    let h = start();
    for (let i = 0; i < 101; i++) h = applyEdit(h, (m) => ({ ...m, options: { ...m.options, gridFillPct: i } }));
    expect(h.undo).toHaveLength(100);
    expect(h.undo[0].options.gridFillPct).toBe(0);
    h = undoEdit(h);
    expect(h.model.options.gridFillPct).toBe(99);
    expect(h.redo).toHaveLength(1);
    h = redoEdit(h);
    expect(h.model.options.gridFillPct).toBe(100);
    h = undoEdit(applyEdit(undoEdit(h), (m) => ({ ...m })));
    expect(h.redo).toHaveLength(1);
  });
});

describe('section settings', () => {
  it.each([
    ['under the key', 'front', 'front'],
    ['under the id without a key', undefined, 's1'],
  ])('are stored %s', (_n, key, where) => {
    const m = newDocumentModel();
    const section = { ...m.sections[0], id: 's1', key };
    const once = patchSectionSettings(m, section, { margin: { top: 8, right: 8, bottom: 8, left: 8 } });
    const twice = patchSectionSettings(once, section, { header: { text: 'x' } });
    expect(twice.sectionSettings?.[where]).toEqual({ margin: { top: 8, right: 8, bottom: 8, left: 8 }, header: { text: 'x' } });
  });
});

describe('export file names', () => {
  const parts = { itemName: 'A/B:C', caseBookTitle: '', bookName: 'Book', bookSuffix: 'Quillmark' };
  const today = new Date(2026, 0, 5);
  it.each([
    ['Exhibits', 'docx', 'Exhibits_090507.docx'],
    ['', 'pdf', 'A_B_C_Quillmark_20260105_090507.pdf'],
    ['   ', 'docx', 'A_B_C_Quillmark_20260105_090507.docx'],
    ['  x/y?  ', 'docx', 'x_y__090507.docx'],
  ] as const)('setting %j gives %s', (setting, ext, name) => {
    expect(exportFileName(setting, parts, today, '20260105_090507', ext)).toBe(name);
  });
  it('falls back to the case book title, then the book name', () => {
    expect(defaultExportName({ ...parts, itemName: '', caseBookTitle: 'Vol' }, today)).toBe('Vol_Vol_20260105');
    expect(defaultExportName({ ...parts, itemName: '' }, today)).toBe('Book_Quillmark_20260105');
    expect(crossFileName(parts, 'Cross-examination', '20260105_090507')).toBe('A_B_C_Cross-examination_20260105_090507.docx');
  });
});
