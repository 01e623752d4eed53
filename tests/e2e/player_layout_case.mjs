// The case the layout tests of the player open: two videos of the player fixtures, ten shots of
// the first with their thumbnails, and a tag, so that the strip, the dot bar, the seek-bar marks
// and the tag bar all have something to show.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repoRoot } from './harness.mjs';
import { fileRecord, makeCase, ok, png, shotRecord, writeFile } from './shot_case.mjs';

export const fixtures = path.join(repoRoot, 'build-test/fixtures/player');

/** The times of the ten shots: none of them is a time the tests capture at. */
export const shotTimes = Array.from({ length: 10 }, (_, i) => Math.round((0.2 + i * 0.35) * 100) / 100);

/** The page's text of `key` in the locale's table (en-US reads the English one). */
export function pageText(locale, key) {
  const file = locale === 'en-US' ? 'en.json' : `${locale}.json`;
  return JSON.parse(readFileSync(path.join(repoRoot, 'web/src/i18n/locales', file), 'utf8'))[key];
}

/** Makes the case `caseName` in the library folder beside the app's home; resolves with its folder. */
export async function makeLayoutCase(app, caseName) {
  execFileSync('bash', [path.join(repoRoot, 'tests/fixtures/make_player.sh'), fixtures]);
  const library = path.join(app.home.root, 'library');
  mkdirSync(library, { recursive: true });
  const { caseDir, videos } = await makeCase(
    app,
    [
      ['v1', [fileRecord(0, 'waves.mp4', { origin: path.join(fixtures, 'waves.mp4'), duration: 4 })], { name: 'Waves' }],
      ['v2', [fileRecord(0, 'seq_000.mp4', { origin: path.join(fixtures, 'seq_000.mp4'), duration: 2 })], { name: 'Street' }],
    ],
    { caseName, library },
  );
  for (const [i, time] of shotTimes.entries()) {
    const name = `waves@${time.toFixed(2)}.png`;
    const rel = `Item1/shots/raw/${name}`;
    const thumb = `Item1/shots/.thumbs/${name}`;
    writeFile(path.join(caseDir, rel), png(320, 240, [20 * i, 120, 200]));
    writeFile(path.join(caseDir, thumb), png(160, 120, [20 * i, 120, 200]));
    ok(await app.call('shot_upsert', { shot: shotRecord(videos.v1.files[0].id, rel, { timeSecs: time, thumbRelPath: thumb }) }));
  }
  ok(await app.call('tag_create', { name: 'Door', name_long: '' }));
  return { caseDir, library };
}

