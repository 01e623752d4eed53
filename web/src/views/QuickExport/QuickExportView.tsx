// The quick export of the document tab's rule mode; its view is not part of this build yet.
import { useI18n } from '../../i18n';
import { ModulePlaceholder } from '../shared/ModulePlaceholder';

export function QuickExportView() {
  const { t } = useI18n();
  return <ModulePlaceholder title={t('doc.mode.rule')} icon="document" />;
}
