// Writes the DOCX of the recompression benchmark: argv[2] is a folder of .jpg and .png
// pictures, all of which go into one document (argv[3]), one picture per paragraph.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import * as F from '../tests/fixtures/docx_fixtures.mjs';

const [, , picDir, out] = process.argv;
const pics = readdirSync(picDir).filter((n) => /\.(jpg|png)$/.test(n)).sort();
const media = {};
const rels = [{ id: 'rId1', type: F.T.styles, target: 'styles.xml' }];
let body = '';
pics.forEach((name, i) => {
  media[name] = readFileSync(path.join(picDir, name));
  rels.push({ id: `rId${i + 2}`, type: F.T.image, target: `media/${name}` });
  body += F.picPara(`rId${i + 2}`, i + 1);
});
const types = '<Default Extension="jpg" ContentType="image/jpeg"/><Default Extension="png" ContentType="image/png"/>';
writeFileSync(out, F.docx({ body: body + F.sectPr(), rels, media, types }));
