// The DOCX tools (merge, re-flow, picture extraction, the image-quality probe and the list of
// generated files) through the headless program's command channel, on packages the tests
// build from hand-written parts and on files saved by LibreOffice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import path from 'node:path';
import { officePdf, officePdfPages, startWithWork, repoRoot, quillmarkBin } from './harness.mjs';
import * as F from '../fixtures/docx_fixtures.mjs';

const checkBin = path.join(path.dirname(quillmarkBin), 'tests/docx_check');

const unzipText = (file, name) => execFileSync('unzip', ['-p', file, name.replace(/[[\]]/g, '\\$&')]).toString();
const entryNames = (file) => execFileSync('zipinfo', ['-1', file]).toString().split('\n').filter(Boolean);

/** A written package holds what the DOCX tools promise: its XML parses, ids resolve and those
 * that must be unique are, fixed entry settings. */
function assertSoundPackage(file) {
  const c = JSON.parse(execFileSync(checkBin, [file], { encoding: 'utf8' }));
  assert.deepEqual({ bad: c.bad_xml, unresolved: c.unresolved, missing: c.missing_targets, duplicate: c.duplicate_ids, dangling: c.dangling_ids },
    { bad: [], unresolved: [], missing: [], duplicate: [], dangling: [] }, file);
  const v = execFileSync('zipinfo', ['-v', file]).toString();
  const all = (re) => [...v.matchAll(re)].map((m) => m[1].trim());
  const n = c.entries.length;
  assert.deepEqual(all(/compression method:\s+(.*)/g), Array(n).fill('deflated'));
  assert.deepEqual(all(/file last modified on \(DOS date\/time\):\s+(.*)/g), Array(n).fill('1980 Jan 1 00:00:00'));
  assert.deepEqual(all(/length of extra field:\s+(\d+) bytes/g), Array(n).fill('0'));
  assert.ok(c.entries.every((e) => !e.endsWith('/')), 'no folder entries');
  return c.entries;
}

const closingSections = (doc) => [...doc.matchAll(/<w:sectPr\b[^>]*?(?:\/>|>[\s\S]*?<\/w:sectPr>)/g)].map((m) => m[0]);
const pngA = F.png(4, 3);
const pngB = F.png(6, 2, [10, 200, 10]);
const extLinks = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => (
  { id: `rId${from + i}`, type: F.T.hyperlink, target: `https://example.org/${from + i}`, external: true }));
const styles = { id: 'rId1', type: F.T.styles, target: 'styles.xml' };
const PNG_DEFAULT = '<Default Extension="png" ContentType="image/png"/>';

test('merge: pictures, ids, sections and page numbers', async (t) => {
  const { app, work, put } = await startWithWork(t);
  // Base: rId1..rId9, three pictures, its closing section numbering in roman from 5.
  const base = put('base.docx', F.docx({
    body: F.para('Base text') + F.sectPr('<w:pgNumType w:fmt="lowerRoman" w:start="5"/>'),
    rels: [styles, ...[2, 3, 4].map((i) => ({ id: `rId${i}`, type: F.T.image, target: `media/b${i}.png` })), ...extLinks(5, 9)],
    media: { 'b2.png': pngA, 'b3.png': pngA, 'b4.png': pngA }, types: PNG_DEFAULT,
  }));
  const pics = put('pics.docx', F.docx({
    body: F.picPara('rId5', 1) + F.picPara('rId6', 2) + F.picPara('rId5', 3) + F.sectPr(),
    rels: [styles, { id: 'rId5', type: F.T.image, target: 'media/a.png' }, { id: 'rId6', type: F.T.image, target: 'media/b.jpeg' }],
    media: { 'a.png': pngA, 'b.jpeg': pngB },
  }));
  const rotated = put('rotated.docx', F.docx({
    body: F.picPara('rId4') + F.picPara('rId5') + F.picPara('rId6') + F.sectPr(),
    rels: [styles, ...['rId6', 'rId4', 'rId5'].map((id) => ({ id, type: F.T.image, target: `media/${id}.png` }))],
    media: { 'rId4.png': pngA, 'rId5.png': pngA, 'rId6.png': pngB },
  }));
  // A base whose root declares only the names its own body uses: the appended pictures' names are declared on merging.
  const small = put('small.docx', F.docx({
    rels: [styles, ...extLinks(2, 3)],
    document: '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
      + `<w:body>${F.para('Small')}</w:body></w:document>`,
  }));
  const plain = put('plain.docx', F.docx({ body: F.para('Plain') + '<w:sectPr w:rsidR="1" />' }));
  const nosect = put('nosect.docx', F.docx({ body: F.para('No section') }));
  const noext = put('noext.docx', F.docx({
    body: F.picPara('rId2'), rels: [styles, { id: 'rId2', type: F.T.image, target: 'media/pic' }], media: { pic: pngA },
  }));

  const merge = async (paths, opts = {}) => {
    const out = path.join(work, `out-${Math.random().toString(16).slice(2)}.docx`);
    const r = await app.call('merge_docx', { paths, out_path: out, use_first_header: false, restart_page_num: false, ...opts });
    if (r.ok) assertSoundPackage(out);
    return { r, out, doc: r.ok ? unzipText(out, 'word/document.xml') : '', rels: r.ok ? unzipText(out, 'word/_rels/document.xml.rels') : '' };
  };

  // Base rId1..rId9 and three pictures: the appended ones become image4/image5 with rId10/rId11.
  let m = await merge([base, pics]);
  assert.deepEqual(m.r.ok, { out_path: m.out, files: 2, images: 2 });
  assert.ok(entryNames(m.out).includes('word/media/image4.png') && entryNames(m.out).includes('word/media/image5.jpeg'));
  assert.match(m.rels, /<Relationship Id="rId10" Type="[^"]*\/image" Target="media\/image4.png"\/><Relationship Id="rId11" Type="[^"]*\/image" Target="media\/image5.jpeg"\/><\/Relationships>/);
  assert.deepEqual([...m.doc.matchAll(/r:embed="(rId\d+)"/g)].map((x) => x[1]), ['rId10', 'rId11', 'rId10']);
  assert.match(unzipText(m.out, '[Content_Types].xml'), /<Default Extension="jpeg" ContentType="image\/jpeg"\/><\/Types>$/);
  assert.equal(unzipText(m.out, 'word/media/image5.jpeg'), pngB.toString());

  // Ids that overlap the base's: each reference ends with its own relationship's new id.
  m = await merge([small, rotated]);
  assert.deepEqual([...m.doc.matchAll(/r:embed="(rId\d+)"/g)].map((x) => x[1]), ['rId5', 'rId6', 'rId4']);
  assert.match(m.rels, /Id="rId4"[^>]*Target="media\/image1.png"/);

  // A picture without extension is stored as .png.
  m = await merge([small, noext]);
  assert.ok(entryNames(m.out).includes('word/media/image1.png'));

  // restart_page_num: every closing section numbers from 1, at its schema place; the roman setting is gone.
  m = await merge([base, pics, plain, nosect], { restart_page_num: true });
  const sections = closingSections(m.doc);
  assert.equal(sections.length, 4);
  for (const s of sections) assert.equal(s.split('<w:pgNumType w:start="1"/>').length, 2, s);
  assert.match(sections[0], /<w:pgNumType w:start="1"\/><w:cols /);
  assert.ok(!m.doc.includes('lowerRoman'));
  assert.ok(m.doc.includes('<w:sectPr w:rsidR="1"><w:pgNumType w:start="1"/></w:sectPr>'));
  assert.ok(m.doc.endsWith('<w:sectPr><w:pgNumType w:start="1"/></w:sectPr></w:body></w:document>'));

  // Without it no page-number setting is left; a document without sections adds an empty break.
  m = await merge([base, nosect, pics]);
  assert.ok(!m.doc.includes('<w:pgNumType'));
  assert.ok(m.doc.includes(F.para('No section') + '<w:p><w:pPr></w:pPr></w:p>'));

  // use_first_header: the base's closing section repeats as every closing section.
  m = await merge([base, plain], { use_first_header: true });
  const [first, last] = closingSections(m.doc);
  assert.equal(first, last);

  // One path, or the output being an input: refused before anything is written.
  assert.deepEqual((await app.call('merge_docx', { paths: [base], out_path: path.join(work, 'one.docx'), use_first_header: false, restart_page_num: false })).error,
    { code: 'UNKNOWN', detail: '至少选择两个 docx 文件' });
  const before = readFileSync(pics);
  assert.deepEqual((await app.call('merge_docx', { paths: [base, pics], out_path: pics, use_first_header: false, restart_page_num: false })).error,
    { code: 'DOCX.WRITE_FAILED', params: { path: pics }, detail: '输出文件不能与输入文件相同' });
  assert.deepEqual(readFileSync(pics), before);
  assert.ok(!existsSync(path.join(work, 'one.docx')));

  // A missing output folder is made; an existing output is replaced whole.
  const nested = path.join(work, 'a/b/merged.docx');
  assert.equal((await app.call('merge_docx', { paths: [small, plain], out_path: nested, use_first_header: false, restart_page_num: false })).ok.files, 2);
  writeFileSync(nested, 'an older file');
  assert.equal((await app.call('merge_docx', { paths: [small, plain], out_path: nested, use_first_header: false, restart_page_num: false })).ok.files, 2);
  assertSoundPackage(nested);
  assert.deepEqual(readdirSync(path.dirname(nested)), ['merged.docx']);
});

test('merge: what the appended document refers to is carried or removed, never left dangling', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const base = put('base.docx', F.docx({
    body: '<w:p><w:bookmarkStart w:id="0" w:name="b0"/><w:r><w:t>Base</w:t></w:r><w:bookmarkEnd w:id="0"/></w:p>'
      + F.picPara('rId2', 7) + F.sectPr('<w:headerReference w:type="default" r:id="rId3"/>'),
    rels: [styles, { id: 'rId2', type: F.T.image, target: 'media/image1.png' }, { id: 'rId3', type: F.T.header, target: 'header1.xml' }],
    media: { 'image1.png': pngA, 'image2.png': pngA, 'image4.png': pngA }, types: PNG_DEFAULT,
    parts: { 'word/header1.xml': F.hfXml('hdr', 'Base header') },
  }));
  const chart = '<w:p><w:r><w:drawing><wp:inline><wp:docPr id="3" name="c"/><a:graphic><a:graphicData uri="c"><c:chart r:id="rId9"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>';
  const inner = '<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rId8"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:pPr></w:p>';
  const other = put('other.docx', F.docx({
    body: '<w:p><w:bookmarkStart w:id="0" w:name="o0"/><w:hyperlink r:id="rId4"><w:r><w:t>Link</w:t></w:r></w:hyperlink><w:bookmarkEnd w:id="0"/>'
      + '<w:commentRangeStart w:id="1"/><w:r><w:t>Noted</w:t></w:r><w:commentRangeEnd w:id="1"/><w:r><w:commentReference w:id="1"/></w:r>'
      + '<w:r><w:footnoteReference w:id="2"/></w:r></w:p>'
      + F.picPara('rId5', 1) + F.picPara('rId6', 2) + chart + F.picPara('rId7', 4) + inner
      + F.sectPr('<w:headerReference w:type="default" r:id="rId8"/><w:headerReference w:type="first" r:id="rId8"/>'),
    rels: [styles, { id: 'rId4', type: F.T.hyperlink, target: 'https://example.org/x', external: true },
      { id: 'rId5', type: F.T.image, target: 'media/ok.png' }, { id: 'rId6', type: F.T.image, target: 'media/missing.png' },
      { id: 'rId7', type: F.T.image, target: 'media/ok.png' },
      { id: 'rId8', type: F.T.header, target: 'header1.xml' }, { id: 'rId9', type: F.T.chart, target: 'charts/chart1.xml' },
      { id: 'rId10', type: F.T.comments, target: 'comments.xml' }],
    media: { 'ok.png': pngB, 'logo.png': pngA },
    parts: {
      'word/header1.xml': `<?xml version="1.0" encoding="UTF-8"?><w:hdr ${F.NS}>${F.picPara('rId1', 1)}</w:hdr>`,
      'word/_rels/header1.xml.rels': F.relsXml([{ id: 'rId1', type: F.T.image, target: 'media/logo.png' }]),
    },
  }));
  const out = path.join(work, 'merged.docx');
  const r = await app.call('merge_docx', { paths: [base, other], out_path: out, use_first_header: false, restart_page_num: false });
  // Base rId3 is the highest: the link, the picture (named twice, copied once) and the header
  // take rId4, rId5/rId6 and rId7; the missing picture is not counted and the taken name
  // image4.png moves to image5.png. The comment is not carried, and the answer says so.
  assert.deepEqual(r.ok, { out_path: out, files: 2, images: 2, left_out: [{ path: other, comments: 1 }] });
  const names = assertSoundPackage(out);
  const doc = unzipText(out, 'word/document.xml');
  const rels = unzipText(out, 'word/_rels/document.xml.rels');
  assert.match(rels, /Id="rId4" Type="[^"]*hyperlink" Target="https:\/\/example.org\/x" TargetMode="External"/);
  assert.match(rels, /Id="rId5" Type="[^"]*image" Target="media\/image5.png"/);
  assert.match(rels, /Id="rId6" Type="[^"]*image" Target="media\/image5.png"/);
  assert.match(rels, /Id="rId7" Type="[^"]*header" Target="m7_header1.xml"/);
  assert.ok(names.includes('word/m7_header1.xml') && names.includes('word/_rels/m7_header1.xml.rels'));
  assert.match(unzipText(out, 'word/_rels/m7_header1.xml.rels'), /Target="media\/image6.png"/);
  assert.equal(unzipText(out, 'word/media/image6.png'), pngA.toString());
  const types = unzipText(out, '[Content_Types].xml');
  assert.match(types, /<Override PartName="\/word\/m7_header1.xml" ContentType="[^"]*header\+xml"\/>/);
  // The appended body: the link and its text stay; notes, comments, the chart and the
  // missing picture are gone; both header references and the inner section are re-pointed.
  const appended = doc.slice(doc.indexOf('</w:pPr></w:p>'));
  assert.ok(appended.includes('<w:hyperlink r:id="rId4"><w:r><w:t>Link</w:t>'));
  assert.ok(!/comment|footnote|c:chart|rId9/.test(appended));
  assert.equal([...appended.matchAll(/<w:drawing>/g)].length, 2);
  assert.equal([...appended.matchAll(/r:id="rId7"/g)].length, 3);
  // Drawing and bookmark ids are above the base's, the carried header's too (it is carried
  // before the body, whose removed drawings keep their numbers).
  assert.match(unzipText(out, 'word/m7_header1.xml'), /<wp:docPr id="8" /);
  assert.deepEqual([...doc.matchAll(/<wp:docPr id="(\d+)"/g)].map((x) => x[1]), ['7', '9', '12']);
  assert.deepEqual([...doc.matchAll(/<w:bookmarkStart w:id="(\d+)"/g)].map((x) => x[1]), ['0', '1']);

  // With use_first_header the inner section takes the base's header reference too.
  const out2 = path.join(work, 'merged2.docx');
  await app.call('merge_docx', { paths: [base, other], out_path: out2, use_first_header: true, restart_page_num: true });
  assertSoundPackage(out2);
  const doc2 = unzipText(out2, 'word/document.xml');
  assert.equal([...doc2.matchAll(/r:id="rId3"/g)].length, 3);
  assert.ok(!entryNames(out2).some((n) => /^word\/m\d+_/.test(n)));

  // A base without a relationships part gets one.
  const bare = put('bare.docx', F.zip([
    { name: '[Content_Types].xml', data: F.contentTypes(PNG_DEFAULT) },
    { name: 'word/document.xml', data: F.documentXml(F.para('Bare')) },
  ]));
  const out3 = path.join(work, 'merged3.docx');
  assert.equal((await app.call('merge_docx', { paths: [bare, other], out_path: out3, use_first_header: false, restart_page_num: false })).ok.images, 2);
  assertSoundPackage(out3);
});

test('hostile packages give the error of each tool and leave nothing behind', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const good = put('good.docx', F.docx({ body: F.para('Good') }));
  const whole = F.docx({ body: F.para('Truncated') });
  const doc = F.documentXml(F.para('x'));
  const pkg = (entry) => F.zip([{ name: '[Content_Types].xml', data: F.contentTypes() }, { name: 'word/document.xml', data: doc, ...entry }]);
  const cases = [
    { name: 'not-zip', bytes: Buffer.from('plain text, not a package'), merge: /不是有效的 docx: /, code: 'DOCX.INVALID' },
    { name: 'truncated', bytes: whole.subarray(0, whole.length >> 1), merge: /不是有效的 docx: /, code: 'DOCX.INVALID' },
    { name: 'bad-crc', bytes: pkg({ crc: 12345 }), merge: /^解压 document.xml 失败: CRC error/, code: 'UNKNOWN' },
    { name: 'lying-size', bytes: pkg({ size: 10 }), merge: /^解压 document.xml 失败: .*more than its stated size/, code: 'UNKNOWN' },
    { name: 'short', bytes: pkg({ size: 100000 }), merge: /^解压 document.xml 失败: /, code: 'UNKNOWN' },
    { name: 'bomb', bytes: pkg({ data: Buffer.alloc(300 << 20, 0x20) }), merge: /^解压 document.xml 失败: .*larger than 256 MiB/, code: 'UNKNOWN' },
    { name: 'utf8', bytes: pkg({ data: Buffer.concat([Buffer.from(doc.slice(0, 60)), Buffer.from([0xc3, 0x28]), Buffer.from(doc.slice(60))]) }),
      merge: /^解压 document.xml 失败: stream did not contain valid UTF-8/, code: 'UNKNOWN' },
    { name: 'no-document', bytes: F.zip([{ name: '[Content_Types].xml', data: F.contentTypes() }]), merge: /缺少 word\/document.xml$/, code: 'DOCX.NO_DOCUMENT' },
  ];
  for (const c of cases) {
    const p = put(`${c.name}.docx`, c.bytes);
    const out = path.join(work, `out-${c.name}.docx`);
    const m = await app.call('merge_docx', { paths: [good, p], out_path: out, use_first_header: false, restart_page_num: false });
    assert.equal(m.error?.code, 'UNKNOWN', c.name);
    assert.match(m.error.detail, c.merge, c.name);
    const rb = await app.call('rebuild_docx', { path: p, out_path: out, start_page: 1 });
    assert.equal(rb.error?.code, c.code, `${c.name}: ${JSON.stringify(rb)}`);
    const ex = await app.call('extract_docx_images_named', { path: p });
    assert.equal(ex.error?.code, c.code, c.name);
    assert.ok(!existsSync(out), c.name);
  }
  assert.deepEqual(readdirSync(work).filter((n) => n.startsWith('.')), [], 'no temporary files left');

  // Deeply nested tables are scanned without recursion.
  const deep = '<w:tbl><w:tr><w:tc>'.repeat(20000) + F.picPara('rId2') + '</w:tc></w:tr></w:tbl>'.repeat(20000);
  const nested = put('nested.docx', F.docx({ body: deep, rels: [styles, { id: 'rId2', type: F.T.image, target: 'media/a.png' }], media: { 'a.png': pngA } }));
  const rb = await app.call('rebuild_docx', { path: nested, out_path: path.join(work, 'nested-out.docx'), start_page: 1 });
  assert.equal(rb.error.detail, '表模板缺少 tblPr');
  const m = await app.call('merge_docx', { paths: [good, nested], out_path: path.join(work, 'nested-merge.docx'), use_first_header: false, restart_page_num: false });
  assert.equal(m.ok.images, 1);
});

test('unsafe entry names and XML document types are refused by every tool, and nothing is written', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const good = put('good.docx', F.docx({ body: F.para('Good'), media: { 'a.png': pngA } }));
  const entities = '<?xml version="1.0"?>\n<!DOCTYPE w:document [<!ENTITY big "expanded"><!ENTITY lol "&big;&big;&big;">]>\n'
    + `<w:document ${F.NS}><w:body>${F.para('&lol;')}</w:body></w:document>`;
  const utf16 = Buffer.from('\ufeff<?xml version="1.0" encoding="UTF-16"?><!DOCTYPE x [<!ENTITY e "x">]><x/>', 'utf16le');
  const withEntry = (name, data = 'x') => F.zip([{ name: '[Content_Types].xml', data: F.contentTypes() },
    { name: 'word/document.xml', data: F.documentXml(F.para('x')) }, { name: 'word/media/a.png', data: pngA }, { name, data }]);
  const cases = {
    'parent': [withEntry('../evil.txt'), /unsafe entry name "\.\.\/evil\.txt"/],
    'inner-parent': [withEntry('word/../../evil.txt'), /unsafe entry name/],
    'absolute': [withEntry('/etc/evil.txt'), /unsafe entry name "\/etc\/evil\.txt"/],
    'drive': [withEntry('C:/evil.txt'), /unsafe entry name/],
    'backslash': [withEntry('word\\..\\evil.txt'), /unsafe entry name "word\\x5C\.\.\\x5Cevil\.txt"/],
    'nul': [withEntry('word/a\0.xml'), /unsafe entry name "word\/a\\x00\.xml"/],
    'doctype': [F.docx({ document: entities, media: { 'a.png': pngA } }), /XML 部件 word\/document\.xml 带有 DOCTYPE/],
    'doctype-part': [F.docx({ body: F.para('x'), media: { 'a.png': pngA }, parts: { 'word/settings.xml': '<!-- a comment first -->\n<!doctype s SYSTEM "file:///etc/passwd"><s/>' } }),
      /XML 部件 word\/settings\.xml 带有 DOCTYPE/],
    'doctype-utf16': [F.docx({ body: F.para('x'), media: { 'a.png': pngA }, parts: { 'customXml/item1.xml': utf16 } }), /customXml\/item1\.xml 带有 DOCTYPE/],
  };
  for (const [name, [bytes, detail]] of Object.entries(cases)) {
    const p = put(`${name}.docx`, bytes);
    const out = path.join(work, `out-${name}.docx`);
    const dir = path.join(work, `pictures-${name}`);
    const calls = {
      base: ['merge_docx', { paths: [p, good], out_path: out, use_first_header: false, restart_page_num: false }],
      appended: ['merge_docx', { paths: [good, p], out_path: out, use_first_header: false, restart_page_num: false }],
      rebuild: ['rebuild_docx', { path: p, out_path: out, start_page: 1 }],
      compress: ['compress_docx', { path: p, out_path: out, format: 'jpeg', quality: 60, resolution_pct: 100 }],
      extract_to: ['extract_docx_images_to', { path: p, out_dir: dir }],
      extract: ['extract_docx_images', { path: p }],
      named: ['extract_docx_images_named', { path: p }],
      inspect: ['inspect_docx', { path: p }],
    };
    for (const [tool, [cmd, args]] of Object.entries(calls)) {
      const r = await app.call(cmd, args);
      assert.equal(r.error?.code, 'DOCX.INVALID', `${name} ${tool}: ${JSON.stringify(r)}`);
      assert.deepEqual(r.error.params, { path: p }, `${name} ${tool}`);
      assert.match(r.error.detail, detail, `${name} ${tool}`);
    }
    assert.ok(!existsSync(out) && !existsSync(dir), name);
  }
  assert.deepEqual(readdirSync(work).filter((n) => !n.endsWith('.docx')), [], 'nothing else written');
  assert.ok(!existsSync(path.join(path.dirname(work), 'evil.txt')));
});

// A page of the image grid: a table of rows x 3 cells; `cells` lists each cell's picture id or null.
const TBL_PR = '<w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr>';
const TR_PR = '<w:trPr><w:trHeight w:val="3000"/></w:trPr>';
function gridTable(cells, { grid = '<w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid>', prefix = '' } = {}) {
  let rows = '';
  for (let r = 0; r < cells.length; r += 3) {
    rows += `<w:tr>${TR_PR}` + cells.slice(r, r + 3).map((c) => (c
      ? `<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>${F.picPara(c, Number(c.slice(3)))}${F.para(`Cap ${c}`)}</w:tc>`
      : '<w:tc><w:tcPr/><w:p/></w:tc>')).join('') + '</w:tr>';
  }
  return `<w:tbl>${prefix}${TBL_PR}${grid}${rows}</w:tbl>`;
}
const BREAK = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>';

function gridDocx(pages, { heading = F.para('Heading'), sect = F.sectPr() } = {}) {
  const ids = [...new Set(pages.flat().filter(Boolean))];
  return F.docx({
    body: heading + pages.map((p) => gridTable(p)).join(BREAK) + sect,
    rels: [styles, ...ids.map((id) => ({ id, type: F.T.image, target: `media/${id}.png` }))],
    media: Object.fromEntries(ids.map((id) => [`${id}.png`, pngA])),
  });
}
const page = (from, holes = []) => Array.from({ length: 6 }, (_, i) => (holes.includes(i) ? null : `rId${from + i}`));

test('re-flow: case table', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const src = put('grid.docx', gridDocx([page(10, [1, 4]), page(20), page(30)]));
  const full = put('full.docx', gridDocx([page(10), page(20), page(30)]));
  const run = async (file, start_page) => {
    const out = path.join(work, `re-${path.basename(file)}-${start_page}.docx`);
    const r = await app.call('rebuild_docx', { path: file, out_path: out, start_page });
    return { r, out, doc: r.ok ? unzipText(out, 'word/document.xml') : '' };
  };
  const expected = [
    [src, 0, { kept_cells: 16, dropped_cells: 2, tables: 3, last_table_cells: 4 }],
    [src, 1, { kept_cells: 16, dropped_cells: 2, tables: 3, last_table_cells: 4 }],
    [src, 2, { kept_cells: 12, dropped_cells: 0, tables: 3, last_table_cells: 6 }],
    [src, 3, { kept_cells: 6, dropped_cells: 0, tables: 3, last_table_cells: 6 }],
    [full, 1, { kept_cells: 18, dropped_cells: 0, tables: 3, last_table_cells: 6 }],
    // A table without pictures before the first picture table stays and counts as a page.
    [put('lead.docx', gridDocx([[null, null, null], page(10)])), 1, { kept_cells: 6, dropped_cells: 0, tables: 2, last_table_cells: 6 }],
  ];
  const docs = {};
  for (const [file, sp, want] of expected) {
    const { r, out, doc } = await run(file, sp);
    assert.deepEqual(r.ok, { out_path: out, ...want }, `${file} ${sp}`);
    assert.deepEqual(entryNames(out), entryNames(file));
    assertSoundPackage(out);
    docs[`${path.basename(file)}${sp}`] = doc;
  }
  // 0 acts as 1; the heading before the first table stays; every built row carries the template's row properties.
  assert.equal(docs['grid.docx0'], docs['grid.docx1']);
  const d1 = docs['grid.docx1'];
  assert.ok(d1.includes('<w:body>' + F.para('Heading') + '<w:tbl>'));
  assert.equal([...d1.matchAll(/<w:tr>/g)].length, [...d1.matchAll(new RegExp(`<w:tr>${TR_PR}`, 'g'))].length);
  assert.equal([...d1.matchAll(/<w:tbl>/g)].length, 3);
  assert.ok(d1.endsWith('<w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>' + F.sectPr() + '</w:body></w:document>'));
  // Start page 2 keeps the first page byte for byte.
  assert.ok(docs['grid.docx2'].includes(gridTable(page(10, [1, 4])) + BREAK + '<w:tbl>'));
  for (const name of ['word/styles.xml', '[Content_Types].xml', 'word/media/rId10.png'])
    assert.equal(unzipText(path.join(work, 're-grid.docx-2.docx'), name), unzipText(src, name));

  const failures = [
    [src, 4, { code: 'DOCX.PAGE_RANGE', detail: '起始页 4 超出文档总页数 3，没有可重建的内容' }],
    [put('none.docx', F.docx({ body: F.para('x') })), 1, { code: 'UNKNOWN', detail: '文档里没有找到表格' }],
    [put('nopic.docx', gridDocx([[null, null, null]])), 1, { code: 'UNKNOWN', detail: '文档里没有找到带图片的表格' }],
    [put('nopic2.docx', gridDocx([page(10), [null, null, null]])), 2, { code: 'UNKNOWN', detail: '起始页之后没有找到带图片的表格' }],
    [put('nopr.docx', F.docx({ body: gridTable(page(10)).replace(TBL_PR, '') })), 1, { code: 'UNKNOWN', detail: '表模板缺少 tblPr' }],
  ];
  for (const [file, sp, err] of failures) assert.deepEqual((await run(file, sp)).r.error, err, `${file} ${sp}`);
  assert.deepEqual((await app.call('rebuild_docx', { path: src, out_path: src, start_page: 1 })).error,
    { code: 'DOCX.WRITE_FAILED', params: { path: src }, detail: '输出文件不能与输入文件相同' });

  // A nested table moves with its cell; a grid without columns lays one cell per row.
  const nestedCell = `<w:tc>${F.picPara('rId10')}<w:tbl>${TBL_PR}<w:tr><w:tc>${F.para('inner')}</w:tc></w:tr></w:tbl></w:tc>`;
  const nested = put('nested.docx', F.docx({
    body: `<w:tbl>${TBL_PR}<w:tblGrid></w:tblGrid><w:tr>${nestedCell}</w:tr></w:tbl>` + BREAK + gridTable(['rId11', null, 'rId12']),
    rels: [styles, ...[10, 11, 12].map((i) => ({ id: `rId${i}`, type: F.T.image, target: `media/${i}.png` }))],
    media: { '10.png': pngA, '11.png': pngA, '12.png': pngA },
  }));
  const n = await run(nested, 1);
  assert.deepEqual(n.r.ok, { out_path: n.out, kept_cells: 3, dropped_cells: 1, tables: 3, last_table_cells: 1 });
  assert.ok(n.doc.includes(`<w:tr>${nestedCell}</w:tr>`));
});

test('picture extraction: names, captions and what is passed over', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const cell = (text, ...rids) => `<w:tc>${rids.map((r) => F.picPara(r)).join('')}${text}</w:tc>`;
  const run = (t2) => `<w:p><w:r><w:t>${t2}</w:t></w:r></w:p>`;
  const long = 'L'.repeat(100);
  const jpeg = F.jpegHeader(Array(64).fill(1));
  const body = `<w:tbl><w:tr>${[
    cell(run('A/B: 1'), 'rId2', 'rId3'),
    cell(run('A/B: 1'), 'rId4'),
    cell('', 'rId5'),
    cell(run('**'), 'rId6'),
    cell(run(long), 'rId7'),
    cell(run('x &amp;lt; y'), 'rId8'),
    cell('<w:p><w:r><w:t/></w:r><w:r><w:t>Cap</w:t></w:r></w:p>', 'rId9'),
    cell(run('&#x41;&#66;'), 'rId10'),
    cell(run('odd'), 'rId11', 'rId12', 'bad1', 'rId13', 'rId14', 'rId15'),
    cell(run('text only')),
  ].join('')}</w:tr></w:tbl>` + F.picPara('rId16');
  const rels = [styles,
    ...[2, 3, 4, 5, 6, 7, 8, 9, 10].map((i) => ({ id: `rId${i}`, type: F.T.image, target: `media/p${i}.png` })),
    { id: 'rId11', type: F.T.image, target: 'media/image5.JPEG' },
    { id: 'rId12', type: F.T.image, target: 'media/shot.dat' },
    { id: 'bad1', type: F.T.image, target: 'media/p2.png' },
    { id: 'rId13', type: F.T.image, target: '../evil.png' },
    { id: 'rId14', type: F.T.image, target: 'media/raw.dat' },
    { id: 'rId15', type: F.T.image, target: 'https://example.org/x.png', external: true },
    { id: 'rId16', type: F.T.image, target: 'media/outside.png' }];
  const media = Object.fromEntries([2, 3, 4, 5, 6, 7, 8, 9, 10].map((i) => [`p${i}.png`, pngA]));
  Object.assign(media, { 'image5.JPEG': jpeg, 'shot.dat': pngB, 'raw.dat': Buffer.from('not a picture'), 'outside.png': pngA });
  const file = put('cells.docx', F.docx({ body, rels, media, parts: { 'evil.png': pngA } }));
  const outDir = path.join(work, 'pictures');
  const r = await app.call('extract_docx_images_to', { path: file, out_dir: outDir });
  const names = ['AB 1.png', 'AB 1_2.png', 'AB 1_3.png', '4.png', '5.png', `${'L'.repeat(80)}.png`, 'x &lt; y.png', 'Cap.png', 'AB.png',
    'odd.JPEG', 'odd.png', 'odd.bin'];
  assert.deepEqual(r.ok.map((x) => x.name), names);
  assert.deepEqual(r.ok[0], { name: 'AB 1.png', width: 4, height: 3, size: pngA.length });
  assert.deepEqual(r.ok[9], { name: 'odd.JPEG', width: 64, height: 48, size: jpeg.length });
  assert.deepEqual(readdirSync(outDir).sort(), [...names].sort());
  assert.deepEqual(readFileSync(path.join(outDir, 'odd.png')), pngB);

  const named = await app.call('extract_docx_images_named', { path: file });
  assert.deepEqual(named.ok.map((x) => [x.caption, x.media]).slice(0, 3), [['AB 1', 'p2.png'], ['AB 1', 'p3.png'], ['AB 1', 'p4.png']]);
  assert.equal(Buffer.from(named.ok[0].data_base64, 'base64').toString(), pngA.toString());
  const all = await app.call('extract_docx_images', { path: file });
  assert.equal(all.ok.length, Object.keys(media).length);
  assert.ok(all.ok.some((x) => x.name === 'outside.png'));

  // Pictures only outside tables: none for the cell tools, whose folder is still made; all for the list.
  const loose = put('loose.docx', F.docx({ body: F.picPara('rId2'), rels: [styles, { id: 'rId2', type: F.T.image, target: 'media/a.png' }], media: { 'a.png': pngA } }));
  const emptyDir = path.join(work, 'empty');
  assert.deepEqual((await app.call('extract_docx_images_to', { path: loose, out_dir: emptyDir })).error, { code: 'UNKNOWN', detail: 'docx 内没有找到图片' });
  assert.deepEqual(readdirSync(emptyDir), []);
  assert.deepEqual((await app.call('extract_docx_images_named', { path: loose })).error, { code: 'UNKNOWN', detail: 'docx 内没有找到图片' });
  assert.equal((await app.call('extract_docx_images', { path: loose })).ok.length, 1);
  const none = put('none.docx', F.docx({ body: F.para('x'), folders: true }));
  assert.deepEqual((await app.call('extract_docx_images', { path: none })).error, { code: 'UNKNOWN', detail: 'docx 内没有找到图片（word/media 为空）' });
  assert.equal((await app.call('extract_docx_images', { path: path.join(work, 'absent.docx') })).error.code, 'DOCX.OPEN_FAILED');

  // Pictures of 140 MiB in all: the folder gets them, streamed; an answer that carries the bytes refuses.
  const big = Buffer.concat([pngA, Buffer.alloc(70 << 20)]);
  const heavy = put('heavy.docx', F.docx({
    body: `<w:tbl><w:tr>${cell(run('Big'), 'rId2', 'rId3')}</w:tr></w:tbl>`,
    rels: [styles, { id: 'rId2', type: F.T.image, target: 'media/a.png' }, { id: 'rId3', type: F.T.image, target: 'media/b.png' }],
    media: { 'a.png': big, 'b.png': big },
  }));
  const bigDir = path.join(work, 'big');
  assert.deepEqual((await app.call('extract_docx_images_to', { path: heavy, out_dir: bigDir })).ok,
    [{ name: 'Big.png', width: 4, height: 3, size: big.length }, { name: 'Big_2.png', width: 4, height: 3, size: big.length }]);
  assert.ok(readFileSync(path.join(bigDir, 'Big_2.png')).equals(big));
  for (const cmd of ['extract_docx_images', 'extract_docx_images_named'])
    assert.deepEqual((await app.call(cmd, { path: heavy })).error, { code: 'UNKNOWN', detail: 'docx 内图片合计超过 128 MiB，无法在一次应答中返回（请改用提取到文件夹）' }, cmd);
});

// JPEG quantisation values as a libjpeg encoder stores them: the standard table scaled by
// quality, written in zigzag order.
const STD = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
  18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99];
const ZZ = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63];
const libjpegTable = (q) => {
  const scale = q < 50 ? Math.floor(5000 / q) : 200 - 2 * q;
  return ZZ.map((i) => Math.min(255, Math.max(1, Math.floor((STD[i] * scale + 50) / 100))));
};

test('image-quality probe and the generated-file list', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const probe = async (media) => (await app.call('inspect_docx', { path: put(`p${Math.random()}.docx`, F.docx({ body: F.para('x'), media })) }));
  const wide16 = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xdb, 0, 67, 0x10]), Buffer.alloc(80, 1), Buffer.from([0xff, 0xd9])]);
  const table = [
    [{ '1.png': pngA, '2.jpg': F.jpegHeader(libjpegTable(90), 4000, 3000) }, { image_count: 2, max_longest_edge: 4000, estimated_quality: 90 }],
    [{ '1.jpg': F.jpegHeader(libjpegTable(50), 1200, 5000) }, { image_count: 1, max_longest_edge: 5000, estimated_quality: 50 }],
    [{ '1.jpg': F.jpegHeader(libjpegTable(25)) }, { image_count: 1, max_longest_edge: 64, estimated_quality: 25 }],
    [{ '1.jpg': F.jpegHeader(Array(64).fill(1)) }, { image_count: 1, max_longest_edge: 64, estimated_quality: 98 }],
    [{ '1.jpg': wide16, '2.jpg': F.jpegHeader(libjpegTable(30)) }, { image_count: 2, max_longest_edge: 64, estimated_quality: 30 }],
    [{ '1.jpg': F.jpegHeader(libjpegTable(90)).subarray(0, 40) }, { image_count: 1, max_longest_edge: 0, estimated_quality: null }],
    [{ '1.png': pngA, '2.png': pngB }, { image_count: 2, max_longest_edge: 6, estimated_quality: null }],
    // More than 1 GiB of pixels: the size still comes from the header.
    [{ '1.png': F.pngClaiming(60000, 40000), '2.jpg': F.jpegHeader(libjpegTable(70), 65535, 65000) },
      { image_count: 2, max_longest_edge: 65535, estimated_quality: 70 }],
  ];
  for (const [media, want] of table) assert.deepEqual((await probe(media)).ok, want, Object.keys(media).join());
  assert.deepEqual((await probe({})).error, { code: 'UNKNOWN', detail: 'docx 内没有找到图片（word/media 为空）' });
  assert.equal((await app.call('inspect_docx', { path: put('bad.docx', 'x') })).error.code, 'DOCX.INVALID');

  const out = path.join(work, 'output');
  mkdirSync(path.join(out, 'x.docx'), { recursive: true });
  const pdfPage = (n, sep = ' ') => `${n} 0 obj\n<< /Type${sep}/Page /Parent 2 0 R >>\nendobj\n`;
  const plainPdf = '%PDF-1.4\n2 0 obj\n<< /Type /Pages /Count 3 >>\nendobj\n' + [3, 4, 5].map((n) => pdfPage(n)).join('') + '%%EOF\n';
  const compactPdf = '%PDF-1.4\n2 0 obj\n<</Type/Pages/Count 2>>\nendobj\n' + pdfPage(3, '') + pdfPage(4, '\n') + '%%EOF\n';
  const inner = deflateSync(Buffer.from('<</Type/Page/Parent 2 0 R>> << /Type /Page >> <</Type /Pages>> /Type /Pagex'));
  const objstmPdf = Buffer.concat([Buffer.from('%PDF-1.5\n7 0 obj\n<< /Type /ObjStm /N 3 /First 10 /Filter /FlateDecode >>\nstream\r\n'),
    inner, Buffer.from('\nendstream\nendobj\n%%EOF\n')]);
  const breaks = F.docx({
    body: `<w:p><w:r><w:br w:type="page"/></w:r></w:p><w:p><w:r><w:br w:type="page"/></w:r></w:p>`
      + '<w:p><w:pPr><w:sectPr/></w:pPr></w:p>' // first section: no page of its own
      + '<w:p><w:pPr><w:sectPr><w:type w:val="continuous"/></w:sectPr></w:pPr></w:p>'
      + '<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p><w:p><w:pPr><w:pageBreakBefore w:val="0"/></w:pPr></w:p>'
      + F.sectPr(),
    media: { 'a.png': pngA, 'b.png': pngA }, folders: true,
  });
  const files = [['report.PDF', plainPdf, 5], ['compact.pdf', compactPdf, 4], ['objstm.pdf', objstmPdf, 3], ['breaks.docx', breaks, 2],
    ['~$notes.docx', 'lock', 1], ['notes.txt', 'x', 1], ['broken.docx', 'not a zip', 0]];
  for (const [name, bytes, age] of files) {
    const p = path.join(out, name);
    writeFileSync(p, bytes);
    const when = new Date(Date.UTC(2024, 0, 1) + age * 60000);
    utimesSync(p, when, when);
  }
  const rows = (await app.call('list_generated_files', { dir: out })).ok;
  assert.deepEqual(rows.map((r) => [r.name, r.kind, r.pageCount, r.imageCount]), [
    ['report.PDF', 'pdf', 3, 0], ['compact.pdf', 'pdf', 2, 0], ['objstm.pdf', 'pdf', 2, 0], ['breaks.docx', 'docx', 5, 2], ['broken.docx', 'docx', 1, 0]]);
  assert.deepEqual([rows[0].path, rows[0].size, rows[0].modifiedMs], [path.join(out, 'report.PDF'), plainPdf.length, Date.UTC(2024, 0, 1) + 5 * 60000]);
  assert.deepEqual((await app.call('list_generated_files', { dir: path.join(out, 'report.PDF') })).ok, []);
  assert.deepEqual((await app.call('list_generated_files', { dir: path.join(out, 'x.docx') })).ok, []);
});

test('merged and re-flowed files open in LibreOffice with the expected pages', { timeout: 600000 }, async (t) => {
  const { app, work, put } = await startWithWork(t);
  const fixtures = path.join(repoRoot, 'build-test/fixtures/office');
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_office_docx.sh'), fixtures], { stdio: 'inherit', timeout: 300000 });
  const text = path.join(fixtures, 'office_text.docx');
  const grid = path.join(fixtures, 'office_grid.docx');
  const hand = put('hand.docx', gridDocx([page(10)]));
  const outs = {
    merged: [2 + 1 + 3, await app.call('merge_docx', { paths: [text, hand, grid], out_path: path.join(work, 'merged.docx'), use_first_header: false, restart_page_num: true })],
    firstHeader: [1 + 2 + 1, await app.call('merge_docx', { paths: [hand, text, hand], out_path: path.join(work, 'firstHeader.docx'), use_first_header: true, restart_page_num: false })],
    rebuilt: [3, await app.call('rebuild_docx', { path: grid, out_path: path.join(work, 'rebuilt.docx'), start_page: 1 })],
    rebuilt2: [3, await app.call('rebuild_docx', { path: grid, out_path: path.join(work, 'rebuilt2.docx'), start_page: 2 })],
  };
  assert.deepEqual(outs.rebuilt[1].ok.kept_cells, 16);
  for (const [, r] of Object.values(outs)) assertSoundPackage(r.ok.out_path);
  const converted = officePdfPages(Object.values(outs).map(([, r]) => r.ok.out_path), work);
  assert.deepEqual(converted, Object.values(outs).map(([pages]) => pages), Object.keys(outs).join(', '));
  const pictures = path.join(work, 'pictures');
  const ex = await app.call('extract_docx_images_to', { path: grid, out_dir: pictures });
  assert.deepEqual(ex.ok.map((x) => x.name).slice(0, 3), ['Exhibit 1.png', 'Exhibit 3.png', 'Exhibit 4.png']);
  assert.equal(statSync(path.join(pictures, 'Exhibit 1.png')).size, ex.ok[0].size);
});

// The line of a PDF's text that holds a list item's label, and what stands before the label on it.
function marker(text, label) {
  const line = text.split('\n').find((l) => l.includes(label));
  assert.ok(line !== undefined, `${label} missing`);
  return line.slice(0, line.indexOf(label)).trim();
}

test('merged lists, notes and header pictures read as in their sources', { timeout: 600000 }, async (t) => {
  const { app, work } = await startWithWork(t);
  const fixtures = path.join(repoRoot, 'build-test/fixtures/office');
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_office_docx.sh'), fixtures], { stdio: 'inherit', timeout: 300000 });
  // python-docx lists take their numbering from the template's styles, which the output takes
  // from the base; LibreOffice's name their lists and restart and continue them.
  const sources = ['python_base', 'office_lists', 'python_lists'].map((n) => path.join(fixtures, `${n}.docx`));
  const merged = {};
  for (const [name, first, restart] of [['own', false, false], ['first', true, true]]) {
    const out = path.join(work, `merged-${name}.docx`);
    const r = await app.call('merge_docx', { paths: sources, out_path: out, use_first_header: first, restart_page_num: restart });
    assert.deepEqual(r.ok, { out_path: out, files: 3, images: first ? 2 : 4, left_out: [{ path: sources[1], comments: 1 }] });
    assertSoundPackage(out);
    merged[name] = out;
  }
  // python-docx reads them, every source's paragraphs there.
  for (const out of Object.values(merged)) {
    const paragraphs = execFileSync('/usr/bin/python3', ['-c',
      'import docx, sys; print("\\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))', out]).toString();
    for (const text of ['Base number three', 'Office restart two', 'Office continued three', 'Later bullet two', 'Python lists ends'])
      assert.ok(paragraphs.includes(text), `${out}: ${text}`);
  }
  // Every appended header with its picture is carried, its drawing id renumbered.
  const headers = entryNames(merged.own).filter((n) => /^word\/m\d+_header\d*\.xml$/.test(n));
  assert.equal(headers.length, 2);
  for (const h of headers) assert.match(unzipText(merged.own, h), /<wp:docPr id="\d+"/);

  const texts = officePdf([...sources, ...Object.values(merged)], work)
    .map((pdf) => execFileSync('pdftotext', ['-layout', pdf, '-']).toString());
  const [base, office, later] = texts;
  const labels = [
    [base, ['Base bullet one', 'Base bullet two', 'Base number one', 'Base number three']],
    [office, ['Office bullet one', 'Office number one', 'Office number three', 'Office restart one', 'Office restart two', 'Office continued three']],
    [later, ['Later bullet one', 'Later bullet two', 'Later number one', 'Later number two']],
  ];
  // The sources as LibreOffice shows them: numbers restart and continue where they said.
  assert.deepEqual([[base, 'Base number three'], [office, 'Office restart one'], [office, 'Office continued three'], [later, 'Later number one']]
    .map(([text, label]) => marker(text, label)), ['3.', '1.', '3.', '1.']);
  for (const [name, text] of Object.keys(merged).map((n, i) => [n, texts[3 + i]])) {
    for (const [source, list] of labels)
      for (const label of list) assert.equal(marker(text, label), marker(source, label), `${name}: ${label}`);
    for (const note of ['Office footnote one', 'Office footnote two', 'Office footnote three', 'Office endnote one', 'Office endnote two'])
      assert.ok(text.includes(note), `${name}: ${note}`);
  }
});
