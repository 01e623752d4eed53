// The page's records and arguments against the backend's descriptions (record_contract prints
// them): every described record has a type of its name in web/src/index/types.ts with exactly
// its keys (a key the backend may leave out or send as null is optional or admits null there),
// and every command the facade (web/src/index/appApi.ts) sends with an object of arguments
// sends only arguments of its row, all of the row's required ones, and a record argument from
// a parameter typed with that record. Every command the facade sends is declared with the
// answer its row names (a record, a list of them, a plain value; never `unknown`), and a type
// an answer names is one of types.ts.
//
// Usage: node page_records.mjs <record_contract program>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../web');
const ts = createRequire(path.join(web, 'package.json'))('typescript');

const backend = JSON.parse(execFileSync(process.argv[2], { encoding: 'utf8' }));
const problems = [];

function parse(file) {
  return ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
}

// The page's record types: interface members (with those of the interfaces it extends), or the
// literal keys of Partial<Pick<T, 'a' | 'b'>>.
const typesFile = path.join(web, 'src/index/types.ts');
const typesSf = parse(typesFile);
const pageTypes = new Map(); // name -> Map(key -> {optional, typeText})
const pageTypeNames = new Set();
for (const st of typesSf.statements) {
  if (ts.isInterfaceDeclaration(st) || ts.isTypeAliasDeclaration(st)) pageTypeNames.add(st.name.text);
  if (ts.isInterfaceDeclaration(st)) {
    const members = new Map();
    for (const base of st.heritageClauses?.flatMap((h) => h.types) ?? []) {
      for (const [k, v] of pageTypes.get(base.expression.getText(typesSf)) ?? []) members.set(k, v);
    }
    for (const m of st.members) {
      if (!ts.isPropertySignature(m) || !m.name) continue;
      members.set(m.name.getText(typesSf), { optional: !!m.questionToken, typeText: m.type ? m.type.getText(typesSf) : '' });
    }
    pageTypes.set(st.name.text, members);
  } else if (ts.isTypeAliasDeclaration(st)) {
    const text = st.type.getText(typesSf);
    const picked = /^Partial<\s*Pick<\s*(\w+)\s*,([\s\S]*)>\s*>$/.exec(text);
    if (!picked) continue;
    const members = new Map();
    for (const [, key] of picked[2].matchAll(/'(\w+)'/g)) members.set(key, { optional: true, typeText: '' });
    pageTypes.set(st.name.text, members);
  }
}

const admitsAbsence = (m) => m.optional || /\bnull\b|\bunknown\b|\bJson\b/.test(m.typeText);

for (const [name, fields] of Object.entries(backend.records)) {
  const page = pageTypes.get(name);
  if (!page) {
    problems.push(`types.ts has no type ${name} (the backend's record ${name})`);
    continue;
  }
  const keys = new Set(fields.map((f) => f.key));
  for (const f of fields) {
    const m = page.get(f.key);
    if (!m) problems.push(`${name}: the page's type lacks \`${f.key}\``);
    else if (f.ifSet && !m.optional) problems.push(`${name}.${f.key}: written only when set, so optional (?) on the page`);
    else if (f.presence === 'Nullable' && f.kind !== 'Json' && !admitsAbsence(m)) {
      problems.push(`${name}.${f.key}: may be null, the page's type does not admit it`);
    }
  }
  for (const key of page.keys()) if (!keys.has(key)) problems.push(`${name}: the page's type has \`${key}\`, the backend's record does not`);
}

// The facade's calls with an object of arguments.
const apiFile = path.join(web, 'src/index/appApi.ts');
const apiSf = parse(apiFile);
const senders = new Set(['call', 'invokeApp', 'withProgress']);
const where = (node) => `appApi.ts:${apiSf.getLineAndCharacterOfPosition(node.getStart(apiSf)).line + 1}`;

function parameterType(identifier, at) {
  for (let f = at.parent; f; f = f.parent) {
    if (!ts.isFunctionLike(f)) continue;
    const p = f.parameters.find((q) => ts.isIdentifier(q.name) && q.name.text === identifier);
    if (p) return p.type ? p.type.getText(apiSf) : '';
  }
  return undefined;
}

const plainTypes = new Set(['null', 'string', 'number', 'boolean']);
// The shot notes' answers, which the facade types once the notes' records are described.
function answerText({ type, list, nullable }) {
  return `${type}${list ? '[]' : ''}${nullable ? ' | null' : ''}`;
}
const compact = (text) => text.replace(/\s+/g, '');

// The facade's declared answer against the row's.
function checkAnswer(node, cmd) {
  const declared = node.typeArguments?.[0]?.getText(apiSf) ?? 'unknown';
  const answer = backend.answers[cmd];
  if (!answer) {
    problems.push(`${where(node)}: the command table does not say what ${cmd} answers`);
    return;
  }
  const expected = answerText(answer);
  if (/\bunknown\b/.test(declared) || compact(declared) !== compact(expected)) {
    problems.push(`${where(node)}: ${cmd} answers ${expected}, the facade declares ${declared}`);
  }
  if (!plainTypes.has(answer.type) && !pageTypeNames.has(answer.type)) problems.push(`types.ts has no type ${answer.type} (what ${cmd} answers)`);
}

function visit(node) {
  if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && senders.has(node.expression.text)) {
    const [cmdArg, argsArg] = node.arguments;
    if (cmdArg && ts.isStringLiteral(cmdArg)) checkAnswer(node, cmdArg.text);
    const rows = cmdArg && ts.isStringLiteral(cmdArg) ? backend.commands[cmdArg.text] : undefined;
    if (rows && argsArg && ts.isObjectLiteralExpression(argsArg)) {
      const cmd = cmdArg.text;
      const byKey = new Map(rows.map((a) => [a.key, a]));
      let spread = false;
      const sent = new Set();
      for (const p of argsArg.properties) {
        if (ts.isSpreadAssignment(p)) {
          spread = true;
          continue;
        }
        const key = p.name.getText(apiSf);
        sent.add(key);
        const arg = byKey.get(key);
        if (!arg) {
          problems.push(`${where(p)}: ${cmd} has no argument \`${key}\``);
          continue;
        }
        const value = ts.isShorthandPropertyAssignment(p) ? p.name : p.initializer;
        if (arg.record && ts.isIdentifier(value)) {
          const type = parameterType(value.text, node);
          if (type !== undefined && type !== arg.record) {
            problems.push(`${where(p)}: ${cmd}'s \`${key}\` is a ${arg.record}, the facade takes ${type || 'an untyped value'}`);
          }
        }
      }
      if (!spread) {
        for (const a of rows) if (!a.optional && !sent.has(a.key)) problems.push(`${where(argsArg)}: ${cmd} lacks its argument \`${a.key}\``);
      }
    }
  }
  ts.forEachChild(node, visit);
}
visit(apiSf);

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${Object.keys(backend.records).length} records, the facade's arguments and answers match the backend`);
