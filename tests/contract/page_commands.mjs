// The contract between the page and the backend: every command the page sends, and every
// command a page unit test fakes, must be one the program answers (a row of its command table,
// or a built-in command granted to a window), unless it is named in pending_commands.mjs.
// That list may name only commands the program lacks and the page sends or fakes; its second
// list names the built-in commands the program refuses on purpose.
//
// Usage: node page_commands.mjs <command_contract program>
// The page's sources are read with the TypeScript parser; the program says which names it lacks.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { pendingCommands, refusedCommands } from './pending_commands.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../web');
const ts = createRequire(path.join(web, 'package.json'))('typescript');

// The functions that send a command, with the prefix they put in front of the name they get.
const senders = new Map([
  ['invokeApp', ''], ['withProgress', ''], ['channelInvoke', ''], ['invoke', ''],
  ['call', ''],  // the facade's own shorthand (appApi.ts)
  ['host', 'plugin:'],  // the host's built-in commands (host.ts)
]);

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.tsx?$/.test(e.name) && !e.name.endsWith('.d.ts'))
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
}

const where = (file, sf, node) => `${path.relative(web, file)}:${sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1}`;

function calleeName(expr) {
  if (ts.isIdentifier(expr)) return expr.text;
  if (ts.isPropertyAccessExpression(expr)) return expr.name.text;
  return '';
}

/** True when `node` is a parameter of a function around `at`: a sender passing its caller's name on. */
function forwardedParameter(node, at) {
  if (!ts.isIdentifier(node)) return false;
  for (let f = at.parent; f; f = f.parent) {
    if (ts.isFunctionLike(f) && f.parameters.some((p) => ts.isIdentifier(p.name) && p.name.text === node.text)) return true;
  }
  return false;
}

/** The expression a chain of calls and property reads starts from (`fake` in fake.on(..).on(..)). */
function chainRoot(expr) {
  while (ts.isCallExpression(expr) || ts.isPropertyAccessExpression(expr)) expr = expr.expression;
  return expr;
}

const sent = new Map(); // command -> first place it is sent from
const faked = new Map(); // command -> first test that fakes it
const problems = [];

for (const file of sourceFiles(path.join(web, 'src'))) {
  const sf = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
  const isTest = /\.test\.tsx?$/.test(file) || file.includes(`${path.sep}testing${path.sep}`);
  const visit = (node) => {
    if (ts.isCallExpression(node) && node.arguments.length > 0) {
      const name = calleeName(node.expression);
      const first = node.arguments[0];
      if (isTest) {
        // fake.on('cmd', ...) and installFakeBridge().on('cmd', ...), chained or not.
        const root = chainRoot(node.expression);
        const onFake = name === 'on' && ts.isPropertyAccessExpression(node.expression) &&
          ((ts.isIdentifier(root) && /fake/i.test(root.text)) || (ts.isIdentifier(root) && root.text === 'installFakeBridge'));
        if (onFake && ts.isStringLiteralLike(first) && !faked.has(first.text)) faked.set(first.text, where(file, sf, node));
      } else if (senders.has(name) && !(name === 'call' && !ts.isIdentifier(node.expression))) {
        if (ts.isStringLiteralLike(first)) {
          const cmd = senders.get(name) + first.text;
          if (!sent.has(cmd)) sent.set(cmd, where(file, sf, node));
        } else if (!forwardedParameter(first, node) &&
                   !(ts.isTemplateExpression(first) && first.templateSpans.every((s) => forwardedParameter(s.expression, node)))) {
          problems.push(`${where(file, sf, node)}: sends a command whose name cannot be read from the source`);
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
}

const pending = new Map();
for (const [area, names] of Object.entries(pendingCommands)) {
  for (const n of names) {
    if (pending.has(n)) problems.push(`pending list: ${n} is named twice`);
    pending.set(n, area);
  }
}

const refused = new Map(Object.entries(refusedCommands));

// Ask the program which of all these names it does not answer.
const names = [...new Set([...sent.keys(), ...faked.keys(), ...pending.keys(), ...refused.keys()])].sort();
const lacking = new Set(execFileSync(process.argv[2], { input: names.join('\n') + '\n', encoding: 'utf8' })
  .split('\n').filter(Boolean));

const excused = (cmd) => pending.has(cmd) || refused.has(cmd);
for (const [cmd, at] of sent) {
  if (lacking.has(cmd) && !excused(cmd)) problems.push(`${at}: the page sends ${cmd}, which the backend does not answer`);
}
for (const [cmd, at] of faked) {
  if (lacking.has(cmd) && !excused(cmd)) problems.push(`${at}: a unit test fakes ${cmd}, which the backend does not answer`);
}
for (const [cmd, area] of pending) {
  if (!lacking.has(cmd)) problems.push(`pending list (${area}): the backend answers ${cmd} now; take it off the list`);
  else if (!sent.has(cmd) && !faked.has(cmd)) problems.push(`pending list (${area}): nothing in the page sends or fakes ${cmd}`);
}

for (const cmd of refused.keys()) {
  if (!lacking.has(cmd)) problems.push(`refused list: the program grants ${cmd} now; take it off the list`);
  else if (!sent.has(cmd)) problems.push(`refused list: nothing in the page sends ${cmd}`);
}

if (sent.size === 0) problems.push('no command found in the page: the scan is broken');
if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`${sent.size} commands sent by the page, ${pending.size} of them pending`);
