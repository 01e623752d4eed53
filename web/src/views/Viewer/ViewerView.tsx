import { useEffect } from 'react';
import { channelListen } from '../../index/bridge';
import { windowClose } from '../../index/host';

/** The event by which the program asks the viewer to close, when it opens a new viewer in its place. */
export const VIEWER_CLOSE_REQUEST = 'viewer:close-request';

/** The viewer window's view of one shot. */
export default function ViewerView({ projectId, shotId }: { projectId: string; shotId: number }) {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    channelListen(VIEWER_CLOSE_REQUEST, () => {
      // Unanswered, the program closes the window itself after a while.
      windowClose().catch(() => {});
    }).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      () => {
        // Without the subscription the program still closes the window itself after its limit.
      },
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return <div className="sv-root" data-project={projectId} data-shot={shotId} />;
}
