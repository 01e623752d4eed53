import { expect, it } from 'vitest';
import { installFakeBridge, settle } from '../testing/fakeBridge';
import { installWindowSession } from './windowSession';

it('the viewer page never closes the case when it unloads; the main page does', async () => {
  const fake = installFakeBridge().on('case_close', null);
  const target = new EventTarget() as Window;
  installWindowSession({ kind: 'viewer', projectId: 'p1', shotId: 3 }, target);
  target.dispatchEvent(new Event('beforeunload'));
  await settle(20);
  expect(fake.callsOf('case_close')).toEqual([]);

  installWindowSession({ kind: 'shell' }, target);
  target.dispatchEvent(new Event('beforeunload'));
  await settle(20);
  expect(fake.callsOf('case_close')).toEqual([{}]);
});
