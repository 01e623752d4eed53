// Runs browser test files with Node's test runner, `--jobs=N` files at once, starting them in the
// order given (`node --test` sorts its files by name, so a long file named late starts last and
// holds up the end of the run alone). Every test has a ten-minute limit. The exit status is 1
// when a test or a file failed.
//   node tests/e2e/run_files.mjs --jobs=4 a.test.mjs b.test.mjs ...
import { run } from 'node:test';
import { spec, tap } from 'node:test/reporters';

const args = process.argv.slice(2);
const jobsArg = args.find((a) => a.startsWith('--jobs='));
const jobs = jobsArg ? Number(jobsArg.slice('--jobs='.length)) : 1;
const files = args.filter((a) => !a.startsWith('--'));
if (!Number.isInteger(jobs) || jobs < 1 || files.length === 0) {
  console.error('usage: node tests/e2e/run_files.mjs --jobs=N FILE...');
  process.exit(2);
}

const stream = run({ files, concurrency: jobs, timeout: 600_000 });
stream.on('test:fail', () => { process.exitCode = 1; });
stream.compose(process.stdout.isTTY ? spec : tap).pipe(process.stdout);
