import { useState } from 'react';
import { useI18n } from '../../i18n';
import { AGREEMENT_VERSION, agreementDocument, licenseDocument, type AgreementTab, type AgreementSection } from './agreements';
import { useEscape } from './useEscape';

const tabs: { id: AgreementTab; label: string }[] = [
  { id: 'terms', label: 'app.agreement.terms' },
  { id: 'privacy', label: 'app.agreement.privacy' },
  { id: 'licenses', label: 'app.agreement.licenses' },
];

/** The sections of one agreement document: titles and paragraphs, some bold. */
export function AgreementSections({ sections }: { sections: AgreementSection[] }) {
  return (
    <>
      {sections.map((s) => (
        <section key={s.title} className="agreement-section">
          <h3>{s.title}</h3>
          {s.paragraphs.map((para, i) => (
            <p key={i} className={para.bold ? 'bold' : undefined}>
              {para.text}
            </p>
          ))}
        </section>
      ))}
    </>
  );
}

function Licenses({ locale }: { locale: string }) {
  return (
    <>
      {licenseDocument(locale).map((s) => (
        <section key={s.title} className="agreement-section">
          <h3>{s.title}</h3>
          {s.entries.length > 0 ? (
            <ul className="agreement-licenses">
              {s.entries.map((e) => (
                <li key={e.name}>
                  <b>{e.name}</b> {e.version} · {e.license} · © {e.holder}
                </li>
              ))}
            </ul>
          ) : null}
          {s.text ? <pre className="agreement-license-text">{s.text}</pre> : null}
        </section>
      ))}
    </>
  );
}

export interface AgreementPanelProps {
  tab: AgreementTab;
  onClose: () => void;
}

/** The agreements and the open-source notices in one modal with three tabs. */
export function AgreementPanel({ tab: initial, onClose }: AgreementPanelProps) {
  const { t, locale } = useI18n();
  const [tab, setTab] = useState<AgreementTab>(initial);
  useEscape(onClose);
  const active = tabs.find((x) => x.id === tab)!;
  return (
    <div className="guide-overlay agreement-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="agreement-panel" role="dialog" aria-modal="true" aria-label={t(active.label)}>
        <div className="agreement-head">
          <div className="agreement-title">{t(active.label)}</div>
          <div className="agreement-tabs" role="tablist">
            {tabs.map((x) => (
              <button
                key={x.id}
                type="button"
                role="tab"
                aria-selected={x.id === tab}
                className={x.id === tab ? 'agreement-tab active' : 'agreement-tab'}
                onClick={() => setTab(x.id)}
              >
                {t(x.label)}
              </button>
            ))}
          </div>
          <button type="button" className="btn primary" onClick={onClose}>
            {t('app.close')}
          </button>
        </div>
        <div className="agreement-body">
          {tab === 'licenses' ? <Licenses locale={locale} /> : <AgreementSections sections={agreementDocument(tab, locale)} />}
          <div className="agreement-footer">{t('agreement.footer', { version: AGREEMENT_VERSION })}</div>
        </div>
      </div>
    </div>
  );
}
