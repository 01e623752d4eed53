import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../testing/fakeBridge';
import ViewerView, { VIEWER_CLOSE_REQUEST } from './ViewerView';

describe('ViewerView', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.windowLabel = 'viewer';
    bridge.on('plugin:window|close', null);
  });
  afterEach(cleanup);

  it('closes its window when the program asks, and stops listening when it goes', async () => {
    const view = render(<ViewerView projectId="p1" shotId={7} />);
    await act(() => settle());
    expect(bridge.listenerCount(VIEWER_CLOSE_REQUEST)).toBe(1);
    expect(bridge.callsOf('plugin:window|close')).toEqual([]);

    act(() => bridge.emit(VIEWER_CLOSE_REQUEST, null));
    expect(bridge.callsOf('plugin:window|close')).toEqual([{}]);

    view.unmount();
    expect(bridge.listenerCount(VIEWER_CLOSE_REQUEST)).toBe(0);
  });
});
