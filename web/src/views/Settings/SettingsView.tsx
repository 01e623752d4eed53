// The Settings module: six sections that edit the settings record, the case library folder,
// the diagnostics consent, the version and the agreements. Every change reads the stored
// record, changes its own field and writes it back, so a change made elsewhere while the view
// is open is kept.
import { useCallback, useEffect, useRef, useState } from 'react';
import { currentUiLocale, localeDisplayNames, setUiLocale, uiLocales, useI18n, type LocaleSetting } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { caseLibraryRoot, leaveCase, libraryFolderName } from '../../index/caseLibrary';
import { reportWriteFailure } from '../../index/caseWrites';
import { getDiagConsent, setDiagConsent } from '../../index/diagnostics';
import { CASES_EVENT, onWindowEvent, raise, SETTINGS_EVENT } from '../../index/events';
import { appVersion, openDialog } from '../../index/host';
import { trimTrailingSeparatorsKeepRoot } from '../../index/paths';
import { readSettings, updateSettings, type AppSettings, type SettingsChange } from '../../lib/settings';
import { SETTINGS_SECTION_EVENT, takeSettingsSection } from '../../index/settingsSection';
import { systemTextKey } from '../../index/shellUtils';
import {
  defaultDocumentFont,
  documentProfile,
  documentProfiles,
  profileNumberStyle,
  profileSizeUnit,
  resolveProfileId,
  termKeys,
  type TermKey,
} from '../../document/profiles';
import { AgreementPanel } from '../shared/AgreementPanel';
import type { AgreementTab } from '../shared/agreements';
import './settings.css';

export const settingsSections = [
  { id: 'lang', title: 'settings.group.lang', hint: 'settings.group.lang.hint' },
  { id: 'defaults', title: 'settings.group.defaults', hint: 'settings.group.defaults.hint' },
  { id: 'storage', title: 'settings.group.storage', hint: 'settings.group.storage.hint' },
  { id: 'performance', title: 'settings.group.performance', hint: 'settings.group.performance.hint' },
  { id: 'privacy', title: 'settings.group.privacy', hint: 'settings.group.privacy.hint' },
  { id: 'about', title: 'settings.group.about', hint: null },
] as const;

type SectionId = (typeof settingsSections)[number]['id'];

const TOAST_MS = 1400;
const SECTION_DELAY_MS = 30;
const ACTIVE_OFFSET_PX = 24;
const FOLLOW = 'follow';
const fontSizes = [9, 10.5, 11, 12];
const numberStyles = ['western', 'european', 'space', 'indian'] as const;
const dateFormats = ['YYYY-MM-DD', 'YYYY/MM/DD', 'YYYY.MM.DD', 'DD/MM/YYYY', 'MM/DD/YYYY', 'DD.MM.YYYY'];
const papers = ['A4', 'Letter', 'Legal', 'A5', 'B5', 'A3'];
const presets = ['low', 'medium', 'high'] as const;

function Row({ label, hint, children }: { label: string; hint?: string; children: React.ReactNode }) {
  return (
    <div className="se-row">
      <div className="se-label">{label}</div>
      <div className="se-control">
        {children}
        {hint ? <div className="se-hint">{hint}</div> : null}
      </div>
    </div>
  );
}

export default function SettingsView() {
  const { t, locale } = useI18n();
  const [s, setS] = useState<AppSettings>(() => readSettings());
  const [toastAt, setToastAt] = useState(0);
  const [active, setActive] = useState<SectionId>('lang');
  // For the "custom" profile the terms are the user's to fill, so the editor starts open.
  const [termsOpen, setTermsOpen] = useState(() => {
    const first = readSettings();
    return resolveProfileId(first, first.docLocale !== 'ui' ? first.docLocale : currentUiLocale()) === 'custom';
  });
  const [termDrafts, setTermDrafts] = useState<Partial<Record<TermKey, string>>>({});
  const [folder, setFolder] = useState<string | null>(null);
  const [status, setStatus] = useState<'unknown' | 'ok' | 'err'>('unknown');
  const [message, setMessage] = useState<{ kind: 'ok' | 'err'; text: string } | null>(null);
  const [version, setVersion] = useState('');
  const [recommended, setRecommended] = useState('medium');
  const [consent, setConsent] = useState(false);
  const [agreement, setAgreement] = useState<AgreementTab | null>(null);
  const main = useRef<HTMLDivElement>(null);

  // One change: read the stored record, apply, write, tell the other views, show the toast.
  const save = useCallback((change: SettingsChange) => {
    const next = updateSettings(change);
    setS(next);
    raise(SETTINGS_EVENT);
    setToastAt(Date.now());
    return next;
  }, []);

  useEffect(() => {
    if (!toastAt) return;
    const timer = setTimeout(() => setToastAt(0), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toastAt]);

  // A change made elsewhere shows here as well.
  useEffect(() => onWindowEvent(SETTINGS_EVENT, () => setS(readSettings())), []);

  useEffect(() => {
    // Without an answer the version shows "—" and the backend's usual preset is marked.
    void appVersion()
      .then((v) => setVersion(v ?? ''))
      .catch(() => {});
    void appApi
      .transcodeDefaultPreset()
      .then((p) => setRecommended(typeof p === 'string' && p ? p : 'medium'))
      .catch(() => {});
    void getDiagConsent().then((v) => setConsent(v === true));
  }, []);

  const probeFolder = useCallback(async () => {
    try {
      const root = await caseLibraryRoot();
      setFolder(root);
      try {
        await appApi.checkDirWritable(root);
        setStatus('ok');
      } catch {
        setStatus('err');
      }
    } catch {
      setStatus('err');
    }
  }, []);

  useEffect(() => {
    void probeFolder();
  }, [probeFolder]);

  // The default folder's name follows the interface language.
  const firstLocale = useRef(locale);
  useEffect(() => {
    if (firstLocale.current === locale) return;
    firstLocale.current = locale;
    if (!readSettings().caseRoot.trim()) void probeFolder();
  }, [locale, probeFolder]);

  const scrollTo = useCallback((id: string) => {
    const section = settingsSections.find((x) => x.id === id)?.id ?? 'lang';
    setActive(section);
    document.getElementById(`se-${section}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, []);

  // A section asked for before the view was there is shown once it is; later asks at once.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = (section: string) => {
      clearTimeout(timer);
      timer = setTimeout(() => scrollTo(section), SECTION_DELAY_MS);
    };
    const asked = takeSettingsSection();
    if (asked) show(asked);
    const off = onWindowEvent(SETTINGS_SECTION_EVENT, (e) => {
      takeSettingsSection();
      show((e as CustomEvent<{ section?: string } | undefined>).detail?.section || 'lang');
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, [scrollTo]);

  const onScroll = () => {
    const el = main.current;
    if (!el) return;
    const top = el.getBoundingClientRect().top + ACTIVE_OFFSET_PX;
    let current: SectionId = 'lang';
    for (const sec of settingsSections) {
      const node = document.getElementById(`se-${sec.id}`);
      if (node && node.getBoundingClientRect().top <= top) current = sec.id;
    }
    setActive(current);
  };

  // ---- Language and documents ----
  const docLanguage = s.docLocale !== 'ui' ? s.docLocale : currentUiLocale();
  const profileId = resolveProfileId(s, docLanguage);
  const profile = documentProfile(profileId);
  const isCustom = profileId === 'custom';
  const defaultFont = defaultDocumentFont(profile.docLocale);
  const setOverride = (field: keyof AppSettings, value: string, parse: (v: string) => unknown = (v) => v) =>
    save((cur) => ({ ...cur, [field]: value === FOLLOW ? undefined : parse(value) }));

  const storedTerm = (key: TermKey) => s.termOverridesByProfile?.[profileId]?.[key];
  const termValue = (key: TermKey) => termDrafts[key] ?? storedTerm(key) ?? profile.terms[key];
  const editTerm = (key: TermKey, text: string) => {
    setTermDrafts((d) => ({ ...d, [key]: text }));
    save((cur) => {
      const map = { ...(cur.termOverridesByProfile ?? {}) };
      const own = { ...(map[profileId] ?? {}) };
      if (text.trim() !== '' && text !== profile.terms[key]) own[key] = text;
      else delete own[key];
      if (Object.keys(own).length > 0) map[profileId] = own;
      else delete map[profileId];
      return { ...cur, termOverridesByProfile: Object.keys(map).length > 0 ? map : undefined };
    });
  };
  const resetTerms = (keys: readonly TermKey[]) => {
    setTermDrafts({});
    save((cur) => {
      const map = { ...(cur.termOverridesByProfile ?? {}) };
      const own = { ...(map[profileId] ?? {}) };
      for (const k of keys) delete own[k];
      if (Object.keys(own).length > 0 && keys.length < termKeys.length) map[profileId] = own;
      else delete map[profileId];
      return { ...cur, termOverridesByProfile: Object.keys(map).length > 0 ? map : undefined };
    });
  };

  // ---- Storage ----
  const pickFolder = async () => {
    // A dialog that cannot open picks nothing; the folder stays as it is.
    const answer = await openDialog({ directory: true, multiple: false, defaultPath: folder ?? undefined }).catch(() => null);
    if (typeof answer !== 'string') return;
    const picked = trimTrailingSeparatorsKeepRoot(answer);
    if (!picked) return;
    try {
      await appApi.checkDirWritable(picked);
    } catch (e) {
      setMessage({ kind: 'err', text: appErrorText(e) });
      return;
    }
    save({ caseRoot: picked });
    setFolder(picked);
    setStatus('ok');
    // Leaving reports a change that could not be saved itself; the new folder applies anyway.
    await leaveCase().catch(() => {});
    raise(CASES_EVENT);
    setMessage({ kind: 'ok', text: t('settings.case.root.saved') });
  };

  const openFolder = async () => {
    if (!folder) return;
    try {
      await appApi.openInFolder(folder);
      setMessage({ kind: 'ok', text: t('settings.case.root.saved') });
    } catch (e) {
      setMessage({ kind: 'err', text: appErrorText(e) });
    }
  };

  const resetFolder = async () => {
    save({ caseRoot: '' });
    // As above: leaving reports its own failures.
    await leaveCase().catch(() => {});
    raise(CASES_EVENT);
    try {
      setFolder(await caseLibraryRoot());
      setStatus('ok');
      setMessage({ kind: 'ok', text: t('settings.case.root.reset.done') });
    } catch {
      // The default folder cannot be worked out: it shows as none and the open button is off.
      setFolder('');
    }
  };

  // ---- Performance ----
  const presetShown = s.transcodePreset === 'auto' ? recommended : s.transcodePreset;

  const section = (id: SectionId, body: React.ReactNode) => {
    const meta = settingsSections.find((x) => x.id === id)!;
    return (
      <section key={id} id={`se-${id}`} className="se-section">
        <div className="se-section-head">
          <h2>{t(meta.title)}</h2>
          {meta.hint ? <div className="se-section-hint">{t(meta.hint)}</div> : null}
        </div>
        <div className="se-card">{body}</div>
      </section>
    );
  };

  return (
    <div className="se-root">
      <nav className="se-rail">
        <div className="se-rail-caption">{t('settings.title')}</div>
        {settingsSections.map((sec) => (
          <button
            key={sec.id}
            type="button"
            className={active === sec.id ? 'se-rail-btn active' : 'se-rail-btn'}
            onClick={() => scrollTo(sec.id)}
          >
            {t(sec.title)}
          </button>
        ))}
        <div className="se-rail-foot">{version ? `${t('settings.about.version')} v${version}` : null}</div>
      </nav>
      <div className="se-main" ref={main} onScroll={onScroll}>
        <div className="se-page">
          <div className="se-head">
            <h1>{t('settings.title')}</h1>
            <div className="se-head-line">
              <span>{t('settings.sub')}</span>
              <span className="se-chip">{t('settings.localOnly')}</span>
            </div>
          </div>

          {section(
            'lang',
            <>
              <Row label={t('settings.language.label')} hint={t('settings.language.hint')}>
                <select
                  value={s.locale}
                  onChange={(e) => {
                    const v = e.target.value as LocaleSetting;
                    save({ locale: v });
                    setUiLocale(v).catch((err: unknown) => setMessage({ kind: 'err', text: appErrorText(err) }));
                  }}
                >
                  <option value="system">{t('settings.language.system')}</option>
                  {uiLocales.map((l) => (
                    <option key={l} value={l}>
                      {localeDisplayNames[l]}
                    </option>
                  ))}
                </select>
              </Row>
              <Row label={t('settings.docProfile.label')} hint={t('settings.docProfile.hint')}>
                <select
                  value={profileId}
                  onChange={(e) => {
                    setTermDrafts({});
                    save({ docProfile: e.target.value });
                    if (e.target.value === 'custom') setTermsOpen(true);
                  }}
                >
                  {documentProfiles.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.region}
                    </option>
                  ))}
                </select>
                {isCustom ? <div className="se-note">{t('settings.docTerms.customHint')}</div> : null}
              </Row>
              <Row label={t('settings.docFormat.font')} hint={t('settings.docFormat.font.hint')}>
                <select value={s.fontFamilyOverride ?? FOLLOW} onChange={(e) => setOverride('fontFamilyOverride', e.target.value)}>
                  <option value={FOLLOW}>{t('settings.docFormat.follow', { v: t(`settings.docFormat.font.${defaultFont.family}`) })}</option>
                  <option value="serif">{t('settings.docFormat.font.serif')}</option>
                  <option value="sans">{t('settings.docFormat.font.sans')}</option>
                </select>
              </Row>
              <Row label={t('settings.docFormat.fontSize')} hint={t('settings.docFormat.fontSize.hint')}>
                <select
                  value={s.fontSizeOverride !== undefined ? String(s.fontSizeOverride) : FOLLOW}
                  onChange={(e) => setOverride('fontSizeOverride', e.target.value, Number)}
                >
                  <option value={FOLLOW}>{t('settings.docFormat.follow', { v: `${defaultFont.sizePt} pt` })}</option>
                  {fontSizes.map((n) => (
                    <option key={n} value={String(n)}>
                      {n} pt
                    </option>
                  ))}
                </select>
              </Row>
              <Row label={t('settings.docFormat.number')} hint={t('settings.docFormat.number.hint')}>
                <select value={s.numberStyleOverride ?? FOLLOW} onChange={(e) => setOverride('numberStyleOverride', e.target.value)}>
                  <option value={FOLLOW}>
                    {t('settings.docFormat.follow', { v: t(`settings.docFormat.number.${profileNumberStyle(profileId, {})}`) })}
                  </option>
                  {numberStyles.map((n) => (
                    <option key={n} value={n}>
                      {t(`settings.docFormat.number.${n}`)}
                    </option>
                  ))}
                </select>
              </Row>
              <Row label={t('settings.docFormat.size')} hint={t('settings.docFormat.size.hint')}>
                <select value={s.sizeUnitOverride ?? FOLLOW} onChange={(e) => setOverride('sizeUnitOverride', e.target.value)}>
                  <option value={FOLLOW}>{t('settings.docFormat.follow', { v: profileSizeUnit(profileId, {}) === 'metric' ? 'MB' : 'MiB' })}</option>
                  <option value="metric">MB</option>
                  <option value="binary">MiB</option>
                </select>
              </Row>
              <Row label={t('settings.docProfile.date')} hint={t('settings.docProfile.date.hint')}>
                <select value={s.dateFormatOverride ?? FOLLOW} onChange={(e) => setOverride('dateFormatOverride', e.target.value)}>
                  <option value={FOLLOW}>{t('settings.docProfile.date.follow', { fmt: profile.dateFormat })}</option>
                  {dateFormats.map((f) => (
                    <option key={f} value={f}>
                      {f}
                    </option>
                  ))}
                </select>
              </Row>
              {isCustom ? (
                <Row label={t('settings.docProfile.paper')} hint={t('settings.docProfile.paper.hint')}>
                  <select value={s.customPaper ?? profile.paper} onChange={(e) => save({ customPaper: e.target.value })}>
                    {papers.map((p) => (
                      <option key={p} value={p}>
                        {p}
                      </option>
                    ))}
                  </select>
                </Row>
              ) : null}
              <Row label={t('settings.docTerms.label')} hint={t('settings.docTerms.hint')}>
                <button
                  type="button"
                  className="btn-link"
                  onClick={() => {
                    setTermDrafts({});
                    setTermsOpen((o) => !o);
                  }}
                >
                  {t(termsOpen ? 'settings.docTerms.hide' : 'settings.docTerms.show')}
                </button>
                {termsOpen ? (
                  <div className="se-terms">
                    <div className="se-note">{t('settings.docTerms.prefilled')}</div>
                    {termKeys.map((key) => {
                      const value = termValue(key);
                      const differs = value !== profile.terms[key];
                      return (
                        <div key={key} className="se-term">
                          <label htmlFor={`se-term-${key}`}>{t(`settings.docTerms.${key}`)}</label>
                          <input
                            id={`se-term-${key}`}
                            type="text"
                            value={value}
                            onChange={(e) => editTerm(key, e.target.value)}
                            onBlur={() => setTermDrafts((d) => ({ ...d, [key]: undefined }))}
                          />
                          {differs ? (
                            <button type="button" className="btn-link" onClick={() => resetTerms([key])}>
                              {t('settings.docTerms.resetOne')}
                            </button>
                          ) : (
                            <span className="se-term-default">{t('settings.docTerms.isDefault')}</span>
                          )}
                        </div>
                      );
                    })}
                    <button type="button" className="btn-link se-terms-reset" onClick={() => resetTerms(termKeys)}>
                      {t('settings.docTerms.resetAll')}
                    </button>
                  </div>
                ) : null}
              </Row>
            </>,
          )}

          {section(
            'defaults',
            <>
              <Row label={t('settings.default.firm.label')}>
                <input
                  type="text"
                  value={s.lawFirm}
                  placeholder={t('settings.default.firm.placeholder')}
                  onChange={(e) => save({ lawFirm: e.target.value })}
                />
              </Row>
              <Row label={t('settings.firm.lawyer')}>
                <input
                  type="text"
                  value={s.lawyer}
                  placeholder={t('settings.lawyer.placeholder')}
                  onChange={(e) => save({ lawyer: e.target.value })}
                />
              </Row>
            </>,
          )}

          {section(
            'storage',
            <>
              <Row
                label={t('settings.case.root.label')}
                hint={t('settings.case.root.note', { dir: libraryFolderName(locale) })}
              >
                <code className="se-folder">{folder === null ? t('settings.case.root.loading') : folder}</code>
                <div className="se-buttons">
                  <button type="button" className="btn" onClick={() => void pickFolder()}>
                    {t('settings.case.root.pick')}
                  </button>
                  <button type="button" className="btn" disabled={!folder} onClick={() => void openFolder()}>
                    {t(systemTextKey('settings.case.root.open'))}
                  </button>
                  {s.caseRoot ? (
                    <button type="button" className="btn" onClick={() => void resetFolder()}>
                      {t('settings.case.root.reset')}
                    </button>
                  ) : null}
                </div>
                {message ? <div className={`se-message ${message.kind}`}>{message.text}</div> : null}
              </Row>
              <Row label={t('settings.case.root.status')} hint={t('settings.case.root.status.hint')}>
                <span className={`se-status ${status}`}>
                  {status === 'unknown' ? '…' : t(status === 'ok' ? 'settings.case.root.status.ok' : 'settings.case.root.status.err')}
                </span>
              </Row>
            </>,
          )}

          {section(
            'performance',
            <Row label={t('settings.transcode.label')} hint={t('settings.transcode.note')}>
              <select
                value={presetShown}
                onChange={(e) => save({ transcodePreset: e.target.value === recommended ? 'auto' : (e.target.value as AppSettings['transcodePreset']) })}
              >
                {presets.map((p) => (
                  <option key={p} value={p}>
                    {t(`settings.transcode.${p}`)}
                    {p === recommended ? t('settings.transcode.default.mark') : ''}
                  </option>
                ))}
              </select>
            </Row>,
          )}

          {section(
            'privacy',
            <Row label={t('settings.diag.allow')} hint={t('settings.diag.hint')}>
              <button
                type="button"
                role="switch"
                aria-checked={consent}
                aria-label={t('settings.diag.allow')}
                className={consent ? 'se-switch on' : 'se-switch'}
                onClick={() => {
                  const next = !consent;
                  setConsent(next);
                  setDiagConsent(next).catch((e: unknown) => {
                    reportWriteFailure('diag_consent_set', e);
                    void getDiagConsent().then((stored) => setConsent(stored === true));
                  });
                }}
              />
            </Row>,
          )}

          {section(
            'about',
            <>
              <Row label={t('settings.about.version')}>
                <span className="se-version">{version ? `v${version}` : '—'}</span>
              </Row>
              <Row label={t('settings.agreement.label')}>
                <div className="se-links">
                  <button type="button" className="btn-link" onClick={() => setAgreement('terms')}>
                    {t('settings.agreement.terms')}
                  </button>
                  <button type="button" className="btn-link" onClick={() => setAgreement('privacy')}>
                    {t('settings.agreement.privacy')}
                  </button>
                  <button type="button" className="btn-link" onClick={() => setAgreement('licenses')}>
                    {t('app.agreement.licenses')}
                  </button>
                </div>
              </Row>
            </>,
          )}
        </div>
      </div>
      {toastAt ? (
        <div key={toastAt} className="se-toast">
          {t('settings.saved')}
        </div>
      ) : null}
      {agreement ? <AgreementPanel tab={agreement} onClose={() => setAgreement(null)} /> : null}
    </div>
  );
}
