// Writes the DOCX files of the merge benchmark: argv[2] is the folder of JPEG pictures,
// argv[3] the output folder, argv[4] how many files, argv[5] pictures per file.
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import * as F from '../tests/fixtures/docx_fixtures.mjs';

const [, , picDir, outDir, files, perFile] = process.argv;
const pics = readdirSync(picDir).filter((n) => n.endsWith('.jpg')).sort();
mkdirSync(outDir, { recursive: true });
const settings = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:settings ${F.NS}/>`;
for (let f = 0; f < Number(files); f++) {
  const media = {};
  const rels = [{ id: 'rId1', type: F.T.styles, target: 'styles.xml' },
    { id: 'rId2', type: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings', target: 'settings.xml' }];
  let body = F.para(`Document ${f + 1}`);
  for (let i = 0; i < Number(perFile); i++) {
    const name = pics[(f * Number(perFile) + i) % pics.length];
    media[`image${i + 1}.jpg`] = readFileSync(path.join(picDir, name));
    rels.push({ id: `rId${i + 3}`, type: F.T.image, target: `media/image${i + 1}.jpg` });
    body += F.picPara(`rId${i + 3}`, i + 1) + F.para(`Picture ${i + 1}`);
  }
  body += F.sectPr();
  const types = '<Default Extension="jpg" ContentType="image/jpeg"/>'
    + '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>';
  writeFileSync(path.join(outDir, `doc${String(f + 1).padStart(2, '0')}.docx`),
    F.docx({ body, rels, media, types, parts: { 'word/settings.xml': settings } }));
}
