import { useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { isHttpsUrl } from '../../index/serverBase';
import { contactInfo, type LatestRelease } from '../../index/softwareConfig';
import { Icon } from '../shared/Icon';
import { openLink } from '../../index/links';
import { copyText } from '../shared/clipboard';
import { useEscape } from '../shared/useEscape';

const COPIED_MS = 2000;

function Modal({ title, onClose, children }: { title: string; onClose: () => void; children: React.ReactNode }) {
  const { t } = useI18n();
  useEscape(onClose);
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal help-panel" role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-title">{title}</div>
        {children}
        <div className="modal-actions">
          <button type="button" className="dlg-btn" onClick={onClose}>
            {t('app.close')}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface AboutPanelProps {
  version: string;
  update: LatestRelease | null;
  serverConfigured: boolean | null;
  onAgreement: (tab: 'terms' | 'privacy') => void;
  onClose: () => void;
}

/** The about panel: version, a known update with its download link, and the agreements. */
export function AboutPanel({ version, update, serverConfigured, onAgreement, onClose }: AboutPanelProps) {
  const { t } = useI18n();
  // A download link from the configuration opens only when it is https.
  const download = update && isHttpsUrl(update.downloadUrl) ? update.downloadUrl : '';
  return (
    <Modal title={t('app.about.title')} onClose={onClose}>
      <div className="help-about">
        <div className="help-about-name">{t('app.name')}</div>
        <div className="help-about-version">{t('app.about.version', { version: version || '…' })}</div>
        {update ? (
          <div className="help-about-update">
            {t('app.about.newversion.before')}
            <b>{update.latest}</b>
            {t('app.about.newversion.after', { version })}
            {download ? (
              <>
                {' '}
                <button type="button" className="btn-link" onClick={() => openLink(download)}>
                  {t('app.about.download')}
                </button>
              </>
            ) : null}
            {update.notes ? <div className="help-about-notes">{update.notes}</div> : null}
          </div>
        ) : serverConfigured === false ? (
          <div className="help-about-muted">{t('app.about.noServer')}</div>
        ) : null}
        <div className="help-about-tagline">{t('app.about.tagline')}</div>
        <div className="help-about-muted">{t('app.about.copyright', { year: String(new Date().getFullYear()), app: t('app.name') })}</div>
        <div className="help-about-links">
          <button type="button" className="btn-link" onClick={() => onAgreement('terms')}>
            {t('app.agreement.terms')}
          </button>
          {' · '}
          <button type="button" className="btn-link" onClick={() => onAgreement('privacy')}>
            {t('app.agreement.privacy')}
          </button>
        </div>
      </div>
    </Modal>
  );
}

/** The contact panel; re-reads the contact details whenever the refresh counter moves. */
export function ContactPanel({ refresh, onClose }: { refresh: number; onClose: () => void }) {
  const { t } = useI18n();
  const info = useMemo(() => contactInfo(), [refresh]);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    if (!(await copyText(info.email))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <Modal title={t('app.help.contact')} onClose={onClose}>
      <div className="help-contact">
        {!info.website && !info.email && <div className="help-contact-row">{t('app.contact.none')}</div>}
        {info.website && (
          <div className="help-contact-row">
            <span className="help-contact-label">{t('app.contact.website')}</span>
            <button type="button" className="btn-link" onClick={() => openLink(info.website)}>
              {info.website.replace(/^https?:\/\//, '')}
            </button>
          </div>
        )}
        {info.email && (
          <div className="help-contact-row">
            <span className="help-contact-label">{t('app.contact.email')}</span>
            <button type="button" className="btn-link" onClick={() => openLink(`mailto:${info.email}`)}>
              {info.email}
            </button>
            <button
              type="button"
              className={copied ? 'help-copy copied' : 'help-copy'}
              title={t(copied ? 'app.contact.email.copied' : 'app.contact.email.copy')}
              onClick={() => void copy()}
            >
              <Icon name={copied ? 'check' : 'copy'} />
            </button>
          </div>
        )}
        {(info.website || info.email) && <div className="help-contact-hours">{t('app.contact.hours')}</div>}
      </div>
    </Modal>
  );
}
