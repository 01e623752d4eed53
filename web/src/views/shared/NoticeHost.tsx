import { useSyncExternalStore } from 'react';
import { dismissNotice, listNotices, onNoticesChange } from '../../index/notices';
import { useEscape } from './useEscape';

/** The page-wide notices, above every view; a click on one or Escape closes it, the newest first. */
export function NoticeHost() {
  const notices = useSyncExternalStore(onNoticesChange, listNotices, listNotices);
  const newest = notices.at(-1);
  useEscape(newest ? () => dismissNotice(newest.id) : null);
  if (notices.length === 0) return null;
  return (
    <div className="app-notices" role="status">
      {notices.map((n) => (
        <div key={n.id} className={`app-notice ${n.kind}`} onClick={() => dismissNotice(n.id)}>
          {n.text}
        </div>
      ))}
    </div>
  );
}
