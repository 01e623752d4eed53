// The banner over the document tab that lists the shots whose image files are gone.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appErrorText } from '../../index/appError';
import { isDemoBlockedError } from '../../index/demoMode';
import { useMissingShots } from './useMissingShots';
import './missingShots.css';

export function MissingShotsBanner({ itemId }: { itemId: string }) {
  const { t } = useI18n();
  const { missing, busy, notice, recover, remove } = useMissingShots(itemId);
  const [error, setError] = useState('');
  if (missing.length === 0 && !notice && !error) return null;
  return (
    <div className="missing-shots">
      {missing.length > 0 ? (
        <div className="banner warn" role="status">
          <span>
            {t('assemble.missing.before')}
            <strong>{missing.length}</strong>
            {t('assemble.missing.after')}
          </span>
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              setError('');
              void recover(t);
            }}
          >
            {busy ? t('assemble.busy.processing') : t('assemble.missing.recover')}
          </button>
          <ul>
            {missing.map((s) => (
              <li key={s.id}>
                <button
                  type="button"
                  title={t('assemble.missing.delete.title', { name: s.name })}
                  disabled={busy}
                  onClick={() => {
                    setError('');
                    remove(s).catch((e) => {
                      console.warn('删除截图点失败', e);
                      if (!isDemoBlockedError(e)) setError(appErrorText(e));
                    });
                  }}
                >
                  {t('assemble.missing.delete', { name: s.name })}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {notice ? <div className="banner info" role="status">{notice}</div> : null}
      {error ? <div className="banner error" role="alert">{error}</div> : null}
    </div>
  );
}
