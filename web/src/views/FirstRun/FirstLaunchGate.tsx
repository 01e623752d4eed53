import { useEffect, useState } from 'react';
import { useI18n } from '../../i18n';
import { getDiagConsent } from '../../index/diagnostics';
import { windowClose } from '../../index/host';
import { AgreementSections } from '../shared/AgreementPanel';
import { agreementDocument } from '../shared/agreements';

/** A window that refuses to close stays as the user sees it; there is nothing more to say. */
const keepWindow = () => {};

/** The agreements to accept before the first use; calls onEnter with the diagnostics consent. */
export function FirstLaunchGate({ onEnter }: { onEnter: (consent: boolean) => void }) {
  const { t, locale } = useI18n();
  const [tab, setTab] = useState<'terms' | 'privacy'>('terms');
  const [consent, setConsent] = useState(false);
  const [agreed, setAgreed] = useState(false);

  useEffect(() => {
    let live = true;
    void getDiagConsent().then((v) => live && setConsent(v === true));
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="first-launch-gate">
      <div className="first-launch-panel" role="dialog" aria-modal="true" aria-label={t('firstrun.title', { app: t('app.name') })}>
        <div className="fl-head">
          <div className="fl-head-text">
            <div className="fl-title">{t('firstrun.title', { app: t('app.name') })}</div>
            <div className="fl-subtitle">{t('firstrun.subtitle')}</div>
          </div>
          <button type="button" className="btn btn-ghost fl-exit" onClick={() => void windowClose().catch(keepWindow)}>
            {t('firstrun.exit')}
          </button>
        </div>
        <div className="fl-tabs" role="tablist">
          {(['terms', 'privacy'] as const).map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? 'fl-tab active' : 'fl-tab'}
              onClick={() => setTab(id)}
            >
              {t(id === 'terms' ? 'app.agreement.terms' : 'app.agreement.privacy')}
            </button>
          ))}
        </div>
        <div className="fl-body">
          <AgreementSections sections={agreementDocument(tab, locale)} />
        </div>
        <div className="fl-foot">
          <label className="fl-check">
            <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
            <span>{t('firstrun.diag.consent')}</span>
          </label>
          <label className="fl-check">
            <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
            <span>{t('firstrun.agree')}</span>
          </label>
          <div className="fl-actions">
            <button type="button" className="btn primary btn-lg" disabled={!agreed} onClick={() => onEnter(consent)}>
              {t('firstrun.start')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
