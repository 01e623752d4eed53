// The usage guide: a longer walk-through in a modal panel.
import { useI18n } from '../../i18n';
import { brand } from '../../index/brand';
import { libraryFolderName } from '../../index/caseLibrary';
import { openLink } from '../../index/links';
import { workspaceTabs } from '../../index/workspaceTabs';
import { useEscape } from '../shared/useEscape';

/** The case database of a case folder, as new cases have it. */
const CASE_DATABASE = '_database/case.db';
const STEP_MARKS = ['①', '②', '③', '④', '⑤', '⑥'];

/** A workspace tab's label without its number ("3. Play / Capture" → "Play / Capture"). */
export function tabLabel(label: string): string {
  return label.replace(/^\d+\.\s*/, '');
}

export default function UsageGuide({ onClose }: { onClose: () => void }) {
  useEscape(onClose);
  const { t, locale } = useI18n();
  // The folder and file names as the program makes them for this language.
  const libraryPath = t('guide.concept.root.path', { dir: libraryFolderName(locale) });
  // Screens and buttons are named by their own labels, so the guide reads as they do.
  const tabName = (i: number) => tabLabel(t(workspaceTabs[i].label));
  const tabs = workspaceTabs.map((_, i) => tabName(i)).join(' → ');
  const libraryButton = t('cases.toolbar.change.root');
  const librarySetting = [t('app.module.settings'), t('settings.group.storage'), t('settings.case.root.label')].join(' → ');
  const concept = (title: string, body: React.ReactNode) => (
    <div className="guide-card">
      <b>{t(title)}</b>
      <div>{body}</div>
    </div>
  );
  return (
    <div className="guide-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="guide-panel" role="dialog" aria-modal="true" aria-label={t('app.help.guide')}>
        <div className="guide-head">
          <div className="guide-title">{t('app.help.guide')}</div>
          <button type="button" className="btn primary" onClick={onClose}>
            {t('app.close')}
          </button>
        </div>
        <div className="guide-body">
          <section>
            <h3>{t('guide.section.concepts')}</h3>
            <div className="guide-cards">
              {concept(
                'settings.case.root.label',
                <>
                  {t('guide.concept.root.body.before')}
                  <code>{libraryPath}</code>
                  {t('guide.concept.root.body.after', { setting: librarySetting, button: libraryButton })}
                </>,
              )}
              {concept(
                'guide.concept.dir.title',
                <>
                  {t('guide.concept.dir.body.before')}
                  <code>{CASE_DATABASE}</code>
                  {t('guide.concept.dir.body.after')}
                </>,
              )}
              {concept('guide.concept.case.title', t('guide.concept.case.body', { tabs }))}
              {concept('guide.concept.project.title', t('guide.concept.project.body'))}
              {concept('guide.concept.category.title', t('guide.concept.category.body'))}
            </div>
          </section>
          <section>
            <h3>{t('guide.section.workflow')}</h3>
            <ol>
              <li>
                <b>{t('settings.title')}</b>
                {t('guide.workflow.1.text')}
              </li>
              <li>
                <b>{t('guide.workflow.2.label')}</b>
                {t('guide.workflow.2.text')}
              </li>
              <li>
                <b>{t('guide.workflow.3.label')}</b>
                {t('guide.workflow.3.text')}
                <ul>
                  {workspaceTabs.map((tab, i) => (
                    <li key={tab.key}>
                      {STEP_MARKS[i]} {tabName(i)}
                      {t(`guide.workflow.3.step${i + 1}`)}
                    </li>
                  ))}
                </ul>
              </li>
              <li>
                <b>{t('guide.workflow.4.label')}</b>
                {t('guide.workflow.4.text')}
              </li>
            </ol>
          </section>
          <section>
            <h3>{t('guide.section.migration')}</h3>
            <p>{t('guide.migration.intro')}</p>
            <ol>
              <li>{t('guide.migration.1')}</li>
              <li>
                {t('guide.migration.2.before')}
                <b>{t('guide.migration.2.label', { cases: t('app.module.cases'), button: libraryButton })}</b>
                {t('guide.migration.2.after')}
              </li>
              <li>{t('guide.migration.3')}</li>
            </ol>
          </section>
          <section>
            <h3>{t('guide.section.archive')}</h3>
            <ol>
              {[1, 2, 3].map((n) => (
                <li key={n}>
                  <b>{t(`guide.archive.${n}.label`)}</b>
                  {t(`guide.archive.${n}.text`)}
                </li>
              ))}
            </ol>
          </section>
          {brand.supportSite && (
            <section>
              <h3>{t('guide.section.more')}</h3>
              <p>
                {t('guide.more.lead')}
                <button type="button" className="btn-link" onClick={() => openLink(brand.supportSite)}>
                  {brand.supportSite.replace(/^https?:\/\//, '')}
                </button>
              </p>
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
