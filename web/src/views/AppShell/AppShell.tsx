import { useI18n } from '../../i18n';

/** The main window's top-level view. */
export default function AppShell() {
  const { t } = useI18n();
  return (
    <div className="app">
      <main className="content">
        <div className="view-loading">{t('app.name')}</div>
      </main>
    </div>
  );
}
