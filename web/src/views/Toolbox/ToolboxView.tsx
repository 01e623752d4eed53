import { useI18n } from '../../i18n';
import { ModulePlaceholder } from '../shared/ModulePlaceholder';

/** The toolbox module. */
export default function ToolboxView() {
  const { t } = useI18n();
  return <ModulePlaceholder title={t('app.module.toolbox')} icon="toolbox" />;
}
