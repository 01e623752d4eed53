// The case tab: the case at a glance (headline, counters, progress, what is pending, recent
// notes), the case notes, and the case profile, a form over the case record that saves itself.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { openedCaseFolder } from '../../index/caseSession';
import { saveCaseNote } from '../../index/caseNotes';
import { flushCaseInfo, flushCaseWrites } from '../../index/caseWrites';
import { caseInfoSnapshot, updateCaseInfo } from '../../index/currentCase';
import { onWindowEvent, PROJECT_EVENT, raise } from '../../index/events';
import { useAlert } from '../shared/AlertDialog';
import { amountInWords, filterAmount } from './amountWords';
import {
  caseStatusPresets, caseTypePresets, pendingItems, profileOf, profileSections, progressLine, progressSteps,
  sameProfile, type Counters, type FieldSpec, type ProfileValues,
} from './caseOverview';
import { noteFromDraft, NotesPanel, useCaseNotes, type NoteDraft } from './NotesPanel';
import './caseTab.css';

const AUTOSAVE_MS = 2000;
const RECENT_NOTES = 4;

const kpis = [
  { icon: '🎞️', counter: 'videos', label: 'case_settings.kpi.videos' },
  { icon: '🖼️', counter: 'shots', label: 'case_settings.kpi.shots' },
  { icon: '🏷️', counter: 'tags', label: 'case_settings.kpi.tags' },
  { icon: '📘', counter: 'exports', label: 'case_settings.kpi.exports' },
] as const;

const subscribe = (cb: () => void) => onWindowEvent(PROJECT_EVENT, cb);
const recordKey = () => {
  const c = caseInfoSnapshot();
  return c ? JSON.stringify([c.name, c.status, c.lawyer, c.id]) : '';
};

function CardHead({ icon, title }: { icon: string; title: string }) {
  return (
    <div className="ct-card-head">
      <span className="ct-card-icon" aria-hidden="true">
        {icon}
      </span>
      <div className="ct-card-title">{title}</div>
    </div>
  );
}

export interface CaseRefProp {
  dir: string;
  name: string;
}

export default function CaseTab({ caseRef }: { caseRef: CaseRefProp }) {
  const { t } = useI18n();
  const record = useSyncExternalStore(subscribe, recordKey, recordKey);
  const [storedName, storedStatus] = record ? (JSON.parse(record) as string[]) : ['', ''];
  const [form, setForm] = useState<ProfileValues>(() => profileOf(caseInfoSnapshot()));
  const [savedCopy, setSavedCopy] = useState<ProfileValues>(form);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState('');
  const [expanded, setExpanded] = useState(false);
  const [counters, setCounters] = useState<Counters | null>(null);
  const [notes, rereadNotes] = useCaseNotes();
  const [draft, setDraft] = useState<NoteDraft | null>(null);
  const [alertNode, alert] = useAlert();

  const latest = useRef({ form, savedCopy, draft });
  latest.current = { form, savedCopy, draft };
  const savingRef = useRef(false);
  const dirty = !sameProfile(form, savedCopy);

  const folder = openedCaseFolder() || caseRef.dir;
  useEffect(() => {
    let live = true;
    appApi.caseStats(folder).then(
      (s) => live && setCounters(s as Counters),
      // Without counts the counters show "—" and the pending items count no shots or exports.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [folder]);

  const save = useCallback(async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    const values = { ...latest.current.form };
    try {
      updateCaseInfo(values);
      await flushCaseInfo();
      setSavedCopy(values);
      setSaved(true);
      setSaveError('');
    } catch (e) {
      setSaved(false);
      setSaveError(appErrorText(e));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, []);

  // Saves itself 2 seconds after the last change while the profile is open and differs.
  useEffect(() => {
    if (!expanded || sameProfile(form, latest.current.savedCopy)) return;
    const timer = setTimeout(() => void save(), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [form, expanded, save]);

  // Leaving the tab keeps what was typed: the profile through the store, an open note as saved.
  useEffect(
    () => () => {
      const { form: f, savedCopy: s, draft: d } = latest.current;
      if (!sameProfile(f, s)) {
        try {
          updateCaseInfo(f);
          void flushCaseWrites();
        } catch {
          /* no case open any more */
        }
      }
      if (d && d.content.trim() !== '') {
        try {
          const note = noteFromDraft(d);
          delete note.type;
          delete note.done;
          saveCaseNote(note);
        } catch {
          /* no case open any more */
        }
      }
    },
    [],
  );

  const change = (field: keyof ProfileValues, value: string) => {
    setForm((old) => ({ ...old, [field]: field === 'amount' ? filterAmount(value) : value }));
    setSaved(false);
  };

  const toggleProfile = () => {
    if (expanded) {
      setForm(savedCopy);
      setSaved(false);
    }
    setExpanded(!expanded);
  };

  const headName = storedName || caseRef.name;
  const meta: string[] = [];
  if (form.court) meta.push(form.court);
  if (form.applicant) meta.push(t('case_settings.hero.ourSide', { name: form.applicant }));
  if (form.opposingParty) meta.push(t('case_settings.hero.otherSide', { name: form.opposingParty }));
  if (form.lawyer) meta.push(t('case_settings.hero.lawyer', { name: form.lawyer }));
  if (form.amount) meta.push(t('case_settings.hero.amount', { money: form.amount }));
  if (form.openedAt) meta.push(t('case_settings.hero.opened', { date: form.openedAt }));

  const steps = progressLine(counters);
  const pending = pendingItems(form, counters, t);

  const input = (spec: FieldSpec) => {
    const value = form[spec.field];
    const common = {
      id: `cs-${spec.field}`,
      value,
      placeholder: spec.placeholder ? t(`${spec.label}.ph`) : undefined,
      onChange: (e: React.ChangeEvent<HTMLInputElement>) => change(spec.field, e.target.value),
    };
    switch (spec.input) {
      case 'date':
        return <input {...common} type="date" />;
      case 'amount':
        return <input {...common} inputMode="decimal" />;
      case 'type':
        return <input {...common} list="cs-type-presets" />;
      case 'status':
        return <input {...common} list="cs-status-presets" />;
      case 'text':
      case 'wide':
        return <input {...common} />;
    }
  };

  return (
    <div className="ct-root">
      <section className="ct-hero">
        <div className="ct-hero-main">
          <div className="ct-hero-title">
            <h1>{headName}</h1>
            {storedStatus ? <span className="ct-chip status">{storedStatus}</span> : null}
            {form.caseNumber ? <span className="ct-chip grey">{form.caseNumber}</span> : null}
          </div>
          {meta.length > 0 ? (
            <div className="ct-hero-meta">
              {meta.map((m, i) => (
                <span key={i}>{m}</span>
              ))}
            </div>
          ) : null}
        </div>
        <div className="ct-hero-actions">
          <button type="button" className="btn" onClick={toggleProfile}>
            {t('case_settings.profile.edit')}
          </button>
          <button type="button" className="btn primary" onClick={() => raise('nubix:goto-player')}>
            {t('case_settings.continue')}
          </button>
        </div>
      </section>

      <section className="ct-kpis">
        {kpis.map((k) => (
          <div key={k.counter} className="ct-kpi">
            <span className="ct-kpi-icon" aria-hidden="true">
              {k.icon}
            </span>
            <span className="ct-kpi-label">{t(k.label)}</span>
            <span className="ct-kpi-value">{counters ? counters[k.counter] : '—'}</span>
          </div>
        ))}
      </section>

      <ol className="ct-progress">
        {progressSteps.map((s, i) => {
          const step = steps[i]!;
          const cls = ['ct-step', step.done ? 'done' : '', step.current ? 'current' : ''].filter(Boolean).join(' ');
          return (
            <li key={s.key} className={cls}>
              <span className="ct-step-dot">{step.done ? '✓' : i + 1}</span>
              <span className="ct-step-label">
                {t(s.label)} <b>{step.count}</b>
              </span>
              {i < progressSteps.length - 1 ? <span className="ct-step-line" aria-hidden="true" /> : null}
            </li>
          );
        })}
      </ol>

      <div className="ct-columns">
        <div className="ct-left">
          <section className="ct-card">
            <CardHead icon="⚠️" title={t('case_settings.pending.title')} />
            <ul className="ct-pending">
              {pending.map((p) => (
                <li key={p.text}>
                  <span className="ct-pending-mark">!</span>
                  <div>
                    <div className="ct-pending-text">{p.text}</div>
                    <div className="ct-pending-sub">{p.sub}</div>
                  </div>
                </li>
              ))}
            </ul>
          </section>
          <section className="ct-card">
            <CardHead icon="🕒" title={t('case_settings.activity.title')} />
            {notes.length === 0 ? (
              <div className="ct-muted">{t('case_settings.activity.empty')}</div>
            ) : (
              <ul className="ct-activity">
                {notes.slice(0, RECENT_NOTES).map((n) => (
                  <li key={n.id}>
                    <span className="ct-activity-date">{n.noteDate || '—'}</span>
                    <span className="ct-activity-text">{n.content}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
        <NotesPanel notes={notes} reread={rereadNotes} alert={alert} draft={draft} setDraft={setDraft} />
      </div>

      <section className={expanded ? 'ct-card ct-profile open' : 'ct-card ct-profile'}>
        <div className="ct-profile-head" onClick={(e) => !(e.target as Element).closest('.ct-save') && toggleProfile()}>
          <span className="ct-card-icon" aria-hidden="true">
            👤
          </span>
          <div className="ct-card-title">{t('case_settings.profile.title')}</div>
          <button type="button" className="btn-link">
            {t(expanded ? 'case_settings.profile.hide' : 'case_settings.profile.show')}
          </button>
          <span className="grow" />
          {dirty ? <span className="ct-badge unsaved">{t('case_settings.badge.unsaved')}</span> : null}
          {saved && !dirty ? <span className="ct-badge saved">{t('settings.saved')}</span> : null}
          {saveError ? (
            <span className="ct-badge failed" role="alert">
              {t('case_settings.save.failed', { detail: saveError })}
            </span>
          ) : null}
          {expanded ? (
            <button
              type="button"
              className={dirty ? 'btn primary ct-save' : 'btn ct-save'}
              title={t(dirty ? 'case_settings.hint.dirty' : 'case_settings.hint.clean')}
              disabled={saving}
              onClick={() => void save()}
            >
              {t(saving ? 'case_settings.saving' : 'case_settings.save')}
            </button>
          ) : null}
        </div>
        {expanded ? (
          <div className="ct-profile-body">
            <div className="ct-intro">
              {t('case_settings.intro')} <span className="ct-autosave">{t('case_settings.profile.autosave')}</span>
            </div>
            {profileSections.map((sec) => (
              <fieldset key={sec.key} className="ct-section">
                <legend>
                  {t(sec.key)}
                  {sec.hint ? <span className="ct-section-hint">{t(sec.hint)}</span> : null}
                </legend>
                <div className="ct-grid">
                  {sec.fields.map((spec) => (
                    <div key={spec.field} className={spec.input === 'wide' ? 'ct-field wide' : 'ct-field'}>
                      <label htmlFor={`cs-${spec.field}`}>{t(spec.label)}</label>
                      {input(spec)}
                      {spec.input === 'amount' && form.amount !== '' ? (
                        <div className="ct-amount-words">
                          {t('case_settings.amount.cn', { amount: amountInWords(form.amount) })}
                        </div>
                      ) : null}
                    </div>
                  ))}
                </div>
              </fieldset>
            ))}
            <div className="ct-section">
              <label className="ct-remark-label" htmlFor="cs-remark">
                {t('case_settings.remark.label')}
              </label>
              <textarea
                id="cs-remark"
                rows={4}
                value={form.remark}
                placeholder={t('case_settings.remark.ph')}
                onChange={(e) => change('remark', e.target.value)}
              />
            </div>
            <datalist id="cs-type-presets">
              {caseTypePresets.map((key) => (
                <option key={key} value={t(key)} />
              ))}
            </datalist>
            <datalist id="cs-status-presets">
              {caseStatusPresets.map((key) => (
                <option key={key} value={t(key)} />
              ))}
            </datalist>
          </div>
        ) : null}
      </section>
      {alertNode}
    </div>
  );
}
