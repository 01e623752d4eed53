import { expect, it } from 'vitest';
import { installFakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import { installWindowSession } from './windowSession';

it('the viewer page never closes the case when it unloads; the main page does', async () => {
  const fake = installFakeBridge().on('case_close', null);
  const target = new EventTarget() as Window;
  installWindowSession({ kind: 'viewer', projectId: 'p1', shotId: 3 }, target);
  target.dispatchEvent(new Event('beforeunload'));
  await waitUntilIdle();
  expect(fake.callsOf('case_close')).toEqual([]);

  installWindowSession({ kind: 'shell' }, target);
  target.dispatchEvent(new Event('beforeunload'));
  await waitUntil(() => fake.callsOf('case_close').length > 0, 'case_close');
  expect(fake.callsOf('case_close')).toEqual([{}]);
});
