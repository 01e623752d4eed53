import { useSyncExternalStore } from 'react';
import { dismissNotice, listNotices, onNoticesChange } from '../../index/notices';

/** The page-wide notices, above every view. */
export function NoticeHost() {
  const notices = useSyncExternalStore(onNoticesChange, listNotices, listNotices);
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
