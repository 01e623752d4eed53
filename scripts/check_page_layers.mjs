#!/usr/bin/env node
// Checks that the imports of web/src run down the page's layer order of docs/development.md:
// a folder imports its own files and folders of lower layers only, so no view imports another
// view (views/shared is below the views; the two shells sit above the views they mount); page
// code never imports src/testing (tests may); and no files import each other in a circle, type
// imports included. A test is held to its folder's order, but for the text tests of i18n, which
// check the texts where the views show them. Exits 1 with one line per import against the order and one per circle.
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(process.argv[2] ?? path.join(path.dirname(new URL(import.meta.url).pathname), '..'));
const src = path.join(root, 'web', 'src');

// Layer of each folder below web/src, lowest first. A folder missing here is reported.
const layers = [
  ['lib'], // storage, the settings record, the locale list, the byte and clock texts
  ['i18n'],
  ['time.ts'],
  ['index'], // the backend channel (appApi) and the stores
  ['shots', 'document'],
  ['export'],
  ['views/shared'],
  ['views/CaseTab', 'views/Classify', 'views/Dedup', 'views/Document', 'views/EvidenceItems', 'views/FirstRun',
    'views/Help', 'views/Player', 'views/Settings', 'views/Toolbox', 'views/Viewer'],
  ['views/CaseManage'], // the workspace shell: mounts the case tabs
  ['views/AppShell'], // the application shell: mounts the module views
  ['boot'],
  ['main.tsx'],
  ['testing'], // imported by tests only
];
const layerOf = new Map(layers.flatMap((names, i) => names.map((n) => [n, i])));

/** The folder a file below web/src belongs to: views/<View>, else its first component. */
function folderOf(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'views' && parts.length > 2) return `views/${parts[1]}`;
  return parts[0];
}

const isTest = (rel) => /\.test\.tsx?$/.test(rel);

function sourceFiles(dir, out = []) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) sourceFiles(p, out);
    else if (/\.(ts|tsx)$/.test(e.name) && !e.name.endsWith('.d.ts')) out.push(p);
  }
  return out;
}

// Static imports and re-exports (type-only ones too), dynamic imports and vi.mock targets.
const importPattern =
  /(?:^|[\s;})])(?:import|export)\s+(?:type\s+)?(?:[\w*${},\s]+?\s+from\s+)?['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)|\bvi\.mock\(\s*['"]([^'"]+)['"]/g;

function resolve(from, spec) {
  if (!spec.startsWith('.')) return null; // a package
  const base = path.resolve(path.dirname(from), spec.replace(/\?.*$/, ''));
  for (const c of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
  }
  return null;
}

const files = sourceFiles(src);
const edges = new Map(); // file -> Set of files it imports (page code only, for the circles)
const faults = [];
for (const file of files) {
  const rel = path.relative(src, file).split(path.sep).join('/');
  const from = folderOf(rel);
  const fromLayer = layerOf.get(from);
  if (fromLayer === undefined) {
    faults.push(`web/src/${rel}: folder ${from} has no layer in scripts/check_page_layers.mjs`);
    continue;
  }
  const text = fs.readFileSync(file, 'utf8').replace(/^\s*\/\/.*$/gm, '');
  const targets = new Set();
  for (const m of text.matchAll(importPattern)) {
    const target = resolve(file, m[1] ?? m[2] ?? m[3]);
    if (!target || !/\.(ts|tsx)$/.test(target)) continue; // packages, styles, JSON tables
    const trel = path.relative(src, target).split(path.sep).join('/');
    if (trel.startsWith('..')) continue;
    targets.add(target);
    const to = folderOf(trel);
    if (to === from) continue;
    const toLayer = layerOf.get(to);
    if (to === 'testing') {
      if (!isTest(rel)) faults.push(`web/src/${rel} imports web/src/${trel}: only tests may import testing`);
      continue;
    }
    if (from === 'i18n' && isTest(rel)) continue;
    if (toLayer === undefined || toLayer >= fromLayer) {
      faults.push(`web/src/${rel} imports web/src/${trel}: ${from} (layer ${fromLayer}) may not import ${to} (layer ${toLayer ?? 'none'})`);
    }
  }
  if (!isTest(rel)) edges.set(file, targets);
}

// Circles: the strongly connected components of more than one file (Tarjan's algorithm).
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
function connect(v) {
  index.set(v, counter);
  low.set(v, counter);
  counter += 1;
  stack.push(v);
  onStack.add(v);
  for (const w of edges.get(v) ?? []) {
    if (!edges.has(w)) continue;
    if (!index.has(w)) {
      connect(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), index.get(w)));
    }
  }
  if (low.get(v) === index.get(v)) {
    const ring = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      ring.push(path.relative(root, w));
    } while (w !== v);
    if (ring.length > 1) faults.push(`circle of imports: ${ring.sort().join(', ')}`);
  }
}
for (const v of edges.keys()) if (!index.has(v)) connect(v);

for (const f of faults) console.log(f);
process.exit(faults.length > 0 ? 1 : 0);
