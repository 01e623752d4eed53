import { useI18n } from '../../i18n';
import { Icon, type IconName } from './Icon';

/** The empty state of a module whose view is not part of this build yet. */
export function ModulePlaceholder({ title, icon }: { title: string; icon: IconName }) {
  const { t } = useI18n();
  return (
    <div className="module-placeholder">
      <div className="module-placeholder-card">
        <Icon name={icon} size={28} className="active" />
        <div className="module-placeholder-title">{title}</div>
        <div className="module-placeholder-sub">{t('app.help.comingSoon')}</div>
      </div>
    </div>
  );
}
