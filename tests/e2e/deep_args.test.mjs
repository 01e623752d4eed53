// Arguments nested 100,000 levels deep through `quillmark --headless`: refused with the argument
// error before the command runs, and the program answers the next call. The fault: such a body
// in shot_set_watermarks or shot_upsert was read whole and written out one stack frame per
// level, and the process died.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHeadless } from './harness.mjs';

const deep = (open, innermost, close, levels = 100000) =>
  open.repeat(levels - 1) + innermost + close.repeat(levels - 1);

test('a body nested too deep is refused and the program keeps answering', async (t) => {
  const app = await startHeadless();
  t.after(() => app.close());
  const post = async (cmd, body) => (await fetch(`${app.ready.ipc}/${cmd}`, { method: 'POST', body })).json();
  const cases = [
    ['shot_set_watermarks', 'wm_fixed', `{"rel_path":"a.png","wm_fixed":${deep('[', '[]', ']')}}`],
    ['shot_upsert', 'shot', `{"shot":{"id":1,"layout":${deep('{"a":', '{}', '}')}}}`],
  ];
  for (const [cmd, arg, body] of cases) {
    assert.deepEqual(await post(cmd, body),
      { error: `invalid args \`${arg}\` for command \`${cmd}\`: recursion limit exceeded` });
    assert.deepEqual(await app.call('app_ready'), { ok: null });
  }
  assert.equal(app.child.exitCode, null);
});
