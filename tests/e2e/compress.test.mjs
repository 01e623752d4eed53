// Picture recompression of DOCX packages and single pictures through the headless program, on
// photo-like pictures that ffmpeg makes and packages built by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { officePdfPages, startWithWork, quillmarkBin } from './harness.mjs';
import * as F from '../fixtures/docx_fixtures.mjs';

const checkBin = path.join(path.dirname(quillmarkBin), 'tests/docx_check');

/** A photo-like picture (moving gradients and grain) made by ffmpeg, as the file's extension says. */
function photo(dir, name, w, h, extra = []) {
  const file = path.join(dir, name);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${w}x${h}`, '-vf', 'noise=alls=12:allf=t',
    '-frames:v', '1', ...extra, file]);
  return readFileSync(file);
}

const entryNames = (file) => execFileSync('zipinfo', ['-1', file]).toString().split('\n').filter(Boolean);
const entry = (file, name) => execFileSync('unzip', ['-p', file, name.replace(/[[\]]/g, '\\$&')], { maxBuffer: 1 << 28 });
/** Width and height read by ffprobe; fails for a picture it cannot decode. */
const dims = (bytes, dir) => {
  const f = path.join(dir, `probe-${Math.random().toString(16).slice(2)}`);
  writeFileSync(f, bytes);
  const o = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', f]).toString().trim();
  return o.split(',').map(Number);
};
const sound = (file) => {
  const c = JSON.parse(execFileSync(checkBin, [file], { encoding: 'utf8' }));
  assert.deepEqual({ bad: c.bad_xml, unresolved: c.unresolved, missing: c.missing_targets, duplicate: c.duplicate_ids, dangling: c.dangling_ids },
    { bad: [], unresolved: [], missing: [], duplicate: [], dangling: [] }, file);
};

/** A JPEG whose first Huffman table claims 255 codes of every length. */
function bogusHuffman(jpeg) {
  const b = Buffer.from(jpeg);
  const at = b.indexOf(Buffer.from([0xff, 0xc4]));
  b.fill(0xff, at + 5, at + 21);
  return b;
}
/** A JPEG with an EXIF block saying orientation o. */
function withOrientation(jpeg, o) {
  const tiff = Buffer.from([0x49, 0x49, 0x2a, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const seg = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]);
  return Buffer.concat([jpeg.subarray(0, 2), seg, body, jpeg.subarray(2)]);
}

const IMG = F.T.image;
const styles = { id: 'rId1', type: F.T.styles, target: 'styles.xml' };

test('compress_docx: targets, formats, renames, copies and counts', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const pics = path.join(work, 'pics');
  mkdirSync(pics);
  const big = photo(pics, 'big.jpg', 400, 300, ['-q:v', '2']);
  const mid = photo(pics, 'mid.png', 300, 200);
  const small = photo(pics, 'small.jpg', 120, 90, ['-q:v', '2']);
  // A left band fully transparent.
  const alphaFile = path.join(pics, 'alpha.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=80x60', '-vf',
    "noise=alls=12:allf=t,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,20),0,255)'", '-frames:v', '1', alphaFile]);
  const alpha = readFileSync(alphaFile);
  const gif = photo(pics, 'g.gif', 40, 30);
  const bmp = photo(pics, 'b.bmp', 40, 30);
  const tiff = photo(pics, 't.tiff', 40, 30);
  const media = {
    'big.jpeg': big, 'mid.png': mid, 'small.jpg': small, 'alpha.png': alpha, 'image7': mid, 'fake.png': small,
    'logo.png': mid, 'logo.jpg': small, 'a.png': mid, 'ba.png': F.png(2, 2), 'g.gif': gif, 'b.bmp': bmp, 't.tiff': tiff,
    'e.emf': Buffer.from('\x01\x00\x00\x00 EMF fake', 'latin1'), 'w.wmf': Buffer.from('\xd7\xcd\xc6\x9a wmf', 'latin1'),
    'sub/deep.jpeg': big, 'turned.jpg': withOrientation(small, 6),
  };
  const names = Object.keys(media);
  const rels = [styles, ...names.map((n, i) => ({ id: `rId${i + 2}`, type: IMG, target: `media/${n}` }))];
  const src = put('src.docx', F.docx({
    body: names.map((n, i) => F.picPara(`rId${i + 2}`, i + 1)).join('') + F.sectPr(),
    rels, media, folders: true,
    types: '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>'
      + '<Override PartName="/word/media/image7" ContentType="image/png"/>',
    parts: {
      'word/header1.xml': F.hfXml('hdr', 'H'),
      'word/_rels/header1.xml.rels': F.relsXml([{ id: 'rId1', type: IMG, target: '/word/media/a.png' }, { id: 'rId2', type: IMG, target: 'media/ba.png' }]),
    },
  }));
  const sourceBytes = Object.values(media).reduce((s, b) => s + b.length, 0);
  const run = async (args) => {
    const out = path.join(work, 'out', `${Math.random().toString(16).slice(2)}.docx`);
    const r = await app.call('compress_docx', { path: src, out_path: out, format: 'jpeg', quality: 60, resolution_pct: 50, ...args });
    return { r, out };
  };

  const { r, out } = await run({});
  assert.ok(r.ok, JSON.stringify(r));
  sound(out);
  const written = entryNames(out);
  const mediaOut = written.filter((n) => n.startsWith('word/media/'));
  const outBytes = mediaOut.reduce((s, n) => s + entry(out, n).length, 0);
  assert.deepEqual(Object.keys(r.ok), ['out_path', 'original_bytes', 'compressed_bytes', 'image_count', 'saved_percent']);
  assert.deepEqual(r.ok, { out_path: out, original_bytes: sourceBytes, compressed_bytes: outBytes, image_count: names.length,
    saved_percent: (1 - outBytes / sourceBytes) * 100 });
  // Folders dropped; the held-back parts last, in their order.
  assert.ok(written.every((n) => !n.endsWith('/')));
  assert.deepEqual(written.slice(-4), ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels', 'word/_rels/header1.xml.rels']);
  // The largest long edge is 400, so 50 % scales to a long edge of 200; smaller ones keep their size.
  const dimsOf = (n) => dims(entry(out, `word/media/${n}`), work);
  assert.deepEqual(dimsOf('big.jpg'), [200, 150]);
  assert.deepEqual(dimsOf('sub/deep.jpg'), [200, 150]);
  assert.deepEqual(dimsOf('mid.jpg'), [200, 133]);
  assert.deepEqual(dimsOf('small.jpg'), [120, 90]);
  // Format from content: no extension, a JPEG named .png; a taken name moves on; a PNG that
  // would not shrink keeps bytes and name, and "a.png" inside "ba.png" stays.
  for (const n of ['image7.jpg', 'fake.jpg', 'logo_2.jpg', 'logo.jpg', 'a.jpg', 'ba.png', 'alpha.jpg']) assert.ok(mediaOut.includes(`word/media/${n}`), n);
  assert.deepEqual(entry(out, 'word/media/logo.jpg').subarray(0, 3), Buffer.from([0xff, 0xd8, 0xff]));
  assert.deepEqual(entry(out, 'word/media/ba.png'), Buffer.from(F.png(2, 2)));
  // Transparent parts of a PNG turned JPEG are white.
  const flat = path.join(work, 'flat.jpg');
  writeFileSync(flat, entry(out, 'word/media/alpha.jpg'));
  const px = execFileSync('ffmpeg', ['-v', 'error', '-i', flat, '-vf', 'crop=1:1:0:0', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  assert.ok(px.every((v) => v >= 245), [...px].join(','));
  // Copied byte for byte: other formats and a turned JPEG.
  for (const n of ['g.gif', 'b.bmp', 't.tiff', 'e.emf', 'w.wmf', 'turned.jpg']) {
    assert.deepEqual(entry(out, `word/media/${n}`), Buffer.from(media[n]), n);
  }
  const docRels = entry(out, 'word/_rels/document.xml.rels').toString();
  for (const n of ['big.jpg', 'image7.jpg', 'fake.jpg', 'logo_2.jpg', 'logo.jpg', 'ba.png', 'sub/deep.jpg']) assert.ok(docRels.includes(`Target="media/${n}"`), n);
  assert.equal(entry(out, 'word/_rels/header1.xml.rels').toString(),
    F.relsXml([{ id: 'rId1', type: IMG, target: '/word/media/a.jpg' }, { id: 'rId2', type: IMG, target: 'media/ba.png' }]));
  const types = entry(out, '[Content_Types].xml').toString();
  assert.ok(types.includes('<Override PartName="/word/media/image7.jpg" ContentType="image/jpeg"/>'));
  assert.ok(types.endsWith('<Default Extension="jpg" ContentType="image/jpeg"/></Types>'));

  // The limit clamps to 10..100; "PNG" is not "png".
  const edge = async (args, name) => dims(entry((await run(args)).out, `word/media/${name}`), work);
  for (const pct of [0, 5, 10]) assert.deepEqual(await edge({ resolution_pct: pct }, 'big.jpg'), [40, 30], `pct ${pct}`);
  assert.deepEqual(await edge({ resolution_pct: 150 }, 'big.jpg'), [400, 300]);
  assert.deepEqual(await edge({ format: 'PNG' }, 'mid.jpg'), [200, 133]);
  const asPng = await run({ format: 'png' });
  assert.ok(!entryNames(asPng.out).includes('word/media/mid.jpg'));
  assert.deepEqual(dims(entry(asPng.out, 'word/media/mid.png'), work), [200, 133]);
  // Qualities 0 and 255 act as 1 and 100.
  const mediaAt = async (q) => {
    const o = (await run({ quality: q })).out;
    return entryNames(o).filter((n) => n.startsWith('word/media/')).map((n) => [n, entry(o, n)]);
  };
  assert.deepEqual(await mediaAt(0), await mediaAt(1));
  assert.deepEqual(await mediaAt(255), await mediaAt(100));
});

test('compress_docx: hostile pictures are copied and the program keeps running', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const small = photo(work, 'small.jpg', 120, 90, ['-q:v', '2']);
  const media = {
    'huff.jpg': bogusHuffman(small), 'corrupt.png': Buffer.concat([Buffer.from(F.png(2, 2)).subarray(0, 12), Buffer.alloc(40, 7)]),
    'huge.png': F.pngClaiming(60000, 60000), 'zero.png': F.pngClaiming(0, 0), 'ok.jpg': small,
    // Cut to a third: the decoder would fill the rest grey.
    'third.jpg': small.subarray(0, Math.floor(small.length / 3)),
  };
  const src = put('hostile.docx', F.docx({ body: F.para('x'), media }));
  const out = path.join(work, 'out.docx');
  const r = await app.call('compress_docx', { path: src, out_path: out, format: 'jpeg', quality: 50, resolution_pct: 100 });
  assert.equal(r.ok.image_count, 6);
  for (const n of ['huff.jpg', 'corrupt.png', 'huge.png', 'zero.png', 'third.jpg']) assert.deepEqual(entry(out, `word/media/${n}`), Buffer.from(media[n]), n);
  assert.ok(entry(out, 'word/media/ok.jpg').length < small.length);
  assert.ok((await app.call('default_output_dir', {})).ok !== undefined);
});

test('compress_docx: the empty package, an output that is the input, replacing an output', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const empty = put('empty.docx', F.zip([]));
  const out = put('o/out.docx', 'old contents');
  const r = await app.call('compress_docx', { path: empty, out_path: out, format: 'jpeg', quality: 80, resolution_pct: 100 });
  assert.deepEqual(r.ok, { out_path: out, original_bytes: 0, compressed_bytes: 0, image_count: 0, saved_percent: 0 });
  // Only the end record of an archive without entries.
  assert.deepEqual(readFileSync(out).subarray(0, 4), Buffer.from('PK\x05\x06', 'latin1'));
  assert.equal(readFileSync(out).length, 22);
  const doc = put('doc.docx', F.docx({ body: F.para('x') }));
  const same = await app.call('compress_docx', { path: doc, out_path: doc, format: 'jpeg', quality: 80, resolution_pct: 100 });
  assert.equal(same.error.code, 'DOCX.WRITE_FAILED');
  assert.equal(readFileSync(doc).length, F.docx({ body: F.para('x') }).length);
  const notZip = put('bad.docx', 'not a zip');
  assert.equal((await app.call('compress_docx', { path: notZip, out_path: path.join(work, 'x.docx'), format: 'jpeg', quality: 80, resolution_pct: 100 })).error.code, 'DOCX.INVALID');
  assert.ok(!existsSync(path.join(work, 'x.docx')));
});

test('compress_image: encodings, names, widths, qualities and refusals', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const pics = path.join(work, 'pics');
  mkdirSync(pics);
  const wide = photo(pics, 'wide.jpeg', 400, 300, ['-q:v', '2']);
  const tall = photo(pics, 'tall.png', 100, 400);
  const outDir = path.join(work, 'out', 'nested');
  const call = (file, args) => app.call('compress_image', { path: file, format: 'jpg', quality: 80, max_width: 0, out_dir: outDir, ...args });

  // Output names and encodings; the width-only limit.
  const p = await call(put('photo.jpeg', wide), { format: 'png', max_width: 100 });
  assert.deepEqual(Object.keys(p.ok), ['name', 'out_path', 'original_bytes', 'compressed_bytes', 'saved_percent']);
  assert.equal(p.ok.name, 'photo');
  assert.equal(p.ok.out_path, path.join(outDir, 'photo_c.png'));
  const png = readFileSync(p.ok.out_path);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [100, 75, 8, 6], 'PNG 100 x 75, 8-bit RGBA');
  assert.equal(p.ok.original_bytes, wide.length);
  assert.equal(p.ok.compressed_bytes, png.length);
  assert.equal(p.ok.saved_percent, (1 - png.length / wide.length) * 100);
  for (const [format, ext] of [['JPG', 'webp'], ['webp', 'webp'], ['jpeg', 'jpg'], ['jpg', 'jpg'], ['', 'webp']]) {
    const r = await call(put('scan.2024.png', tall), { format });
    assert.equal(r.ok.out_path, path.join(outDir, `scan.2024_c.${ext}`), format);
  }
  const webp = readFileSync(path.join(outDir, 'scan.2024_c.webp'));
  assert.equal(webp.subarray(12, 16).toString(), 'VP8L');
  const narrow = await call(put('tall.png', tall), { max_width: 120 });
  assert.deepEqual(dims(readFileSync(narrow.ok.out_path), work), [100, 400]);
  assert.deepEqual(dims(readFileSync((await call(put('w0.jpeg', wide), { max_width: 0 })).ok.out_path), work), [400, 300]);
  // Qualities 0 and 255 act as 1 and 100; running again replaces the output.
  const q = async (quality) => readFileSync((await call(put('q.jpeg', wide), { quality })).ok.out_path);
  assert.deepEqual(await q(0), await q(1));
  assert.deepEqual(await q(255), await q(100));
  // A picture turned by EXIF comes out upright.
  assert.deepEqual(dims(readFileSync((await call(put('turned.jpg', withOrientation(wide, 6)), {})).ok.out_path), work), [300, 400]);
  // Transparent pixels (stored black) turned JPEG are white, as compress_docx makes them.
  const alphaFile = path.join(pics, 'alpha.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=80x60', '-vf',
    "format=rgba,geq=r='if(lt(X,20),0,r(X,Y))':g='if(lt(X,20),0,g(X,Y))':b='if(lt(X,20),0,b(X,Y))':a='if(lt(X,20),0,255)'",
    '-frames:v', '1', alphaFile]);
  const flat = (await call(alphaFile, {})).ok.out_path;
  const px = execFileSync('ffmpeg', ['-v', 'error', '-i', flat, '-vf', 'crop=1:1:2:30', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  assert.ok(px.every((v) => v >= 245), [...px].join(','));
  // Larger than the source: a negative saving.
  const tiny = await call(put('tiny.png', F.png(1, 1)), {});
  assert.ok(tiny.ok.saved_percent < 0);
  // Decoders by extension, in any case; the first frame of an animation.
  for (const name of ['a.GIF', 'b.bmp', 'c.tif', 'd.TIFF', 'e.webp', 'f.JPG', 'g.jfif']) {
    const ext = name.split('.').pop().toLowerCase();
    const file = path.join(pics, `src.${ext === 'jfif' ? 'jpg' : ext === 'tif' ? 'tiff' : ext}`);
    photo(pics, path.basename(file), 40, 30);
    const r = await call(put(name, readFileSync(file)), {});
    assert.ok(r.ok, `${name}: ${JSON.stringify(r)}`);
  }
  const anim = path.join(pics, 'anim.gif');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=64x48:rate=25', '-frames:v', '300', anim]);
  assert.deepEqual(dims(readFileSync((await call(anim, {})).ok.out_path), work), [64, 48]);

  // Refused: content that is not what the name says, unknown names, missing files, hostile pictures.
  const refused = {
    'png-named.jpg': F.png(4, 4), 'x.xyz': wide, 'huff.jpg': bogusHuffman(wide), 'corrupt.png': Buffer.alloc(50, 1),
    'huge.png': F.pngClaiming(60000, 60000), 'zero.png': F.pngClaiming(0, 0),
    'third.jpg': wide.subarray(0, Math.floor(wide.length / 3)),
  };
  for (const [name, bytes] of Object.entries(refused)) {
    const r = await call(put(name, bytes), {});
    assert.equal(r.error?.code, 'COMPRESS.READ_FAILED', name);
    assert.match(r.error.detail, /^无法读取图片: /, name);
    assert.ok(!existsSync(path.join(outDir, `${name.split('.')[0]}_c.jpg`)), name);
  }
  const missing = await call(path.join(work, 'nope.jpg'), {});
  assert.equal(missing.error.code, 'COMPRESS.READ_FAILED');
  assert.deepEqual(missing.error.params, { path: path.join(work, 'nope.jpg') });
  const blocked = put('file-not-dir', 'x');
  assert.equal((await call(put('ok.jpeg', wide), { out_dir: path.join(blocked, 'sub') })).error.code, 'DIR.CREATE_FAILED');
  assert.ok((await app.call('default_output_dir', {})).ok !== undefined, 'still running');
});

test('a recompressed DOCX converts in LibreOffice to the same pages, every picture decodable', async (t) => {
  const { app, work, put } = await startWithWork(t);
  const pics = path.join(work, 'pics');
  mkdirSync(pics);
  const media = { 'p1.jpeg': photo(pics, 'p1.jpg', 640, 480, ['-q:v', '2']), 'p2.png': photo(pics, 'p2.png', 480, 360), 'p3.jpg': photo(pics, 'p3.jpg', 320, 240, ['-q:v', '2']) };
  const names = Object.keys(media);
  const brk = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>';
  const src = put('src.docx', F.docx({
    body: names.map((n, i) => F.picPara(`rId${i + 2}`, i + 1) + brk).join('') + F.para('end') + F.sectPr(),
    rels: [styles, ...names.map((n, i) => ({ id: `rId${i + 2}`, type: IMG, target: `media/${n}` }))], media,
  }));
  const out = path.join(work, 'out.docx');
  const r = await app.call('compress_docx', { path: src, out_path: out, format: 'jpeg', quality: 60, resolution_pct: 50 });
  assert.ok(r.ok.compressed_bytes < r.ok.original_bytes);
  sound(out);
  for (const n of entryNames(out).filter((x) => x.startsWith('word/media/'))) dims(entry(out, n), work);
  const [srcPages, outPages] = officePdfPages([src, out], work);
  assert.equal(outPages, srcPages);
  assert.ok(srcPages >= 3);
});
