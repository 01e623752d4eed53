// The right pane: the selected shot's name, preview (in the list view), tags, marks, caption, notes
// and focus texts; a count when several are selected; a hint when none is.
import { useI18n } from '../../i18n';
import { ShotDetailEditor } from '../shared/ShotDetailEditor';
import type { ClassifyShot, ClassifyView } from './classifyModel';
import type { FocusDraft } from './useFocusTexts';
import type { ShotParts } from './shotParts';

export interface ClassifyDetailProps {
  selectedCount: number;
  single: ClassifyShot | null;
  view: ClassifyView;
  parts: ShotParts;
  lockedTagIds: number[];
  focusDraft: FocusDraft | undefined;
  onOpenViewer: (shot: ClassifyShot) => void;
  onFeatured: (shot: ClassifyShot, flag: boolean) => void;
  onFocusChange: (shotId: number, purpose: string, note: string) => void;
  onChanged: () => void;
}

export function ClassifyDetail(props: ClassifyDetailProps) {
  const { selectedCount, single, view, parts, lockedTagIds, focusDraft, onOpenViewer, onFeatured, onFocusChange, onChanged } = props;
  const { t } = useI18n();
  const multi = selectedCount > 1;
  return (
    <aside className={multi ? 'cls-detail collapsed' : 'cls-detail'}>
      <div className="cls-detail-title">{t('cls.detail.title')}</div>
      {multi ? (
        <div className="cls-detail-multi">
          <div>{t('cls.batch.selected', { count: selectedCount })}</div>
          <div>{t('cls.detail.multi', { count: selectedCount })}</div>
        </div>
      ) : single ? (
        <div className="cls-detail-one">
          <div className="cls-detail-name">{single.name}</div>
          {view === 'list' ? (
            <div className="cls-detail-preview" title={t('cls.detail.preview.hint')} onDoubleClick={() => onOpenViewer(single)}>
              {parts.thumb(single)}
              <button
                type="button"
                className={single.featured ? 'te-star on' : 'te-star'}
                title={t(single.featured ? 'player.markbar.unfeatured' : 'player.markbar.featured')}
                onClick={() => onFeatured(single, !single.featured)}
              >
                ★
              </button>
            </div>
          ) : null}
          <ShotDetailEditor
            shotId={single.id}
            lockedTagIds={lockedTagIds}
            featured={!!single.featured}
            onFeaturedChange={(flag) => onFeatured(single, flag)}
            focusPurpose={focusDraft?.purpose ?? single.focusPurpose}
            focusNote={focusDraft?.note ?? single.focusNote}
            onFocusChange={(p, n) => onFocusChange(single.id, p, n)}
            onChanged={onChanged}
          />
          <div className="cls-detail-hint">{t('cls.detail.one.selected')}</div>
        </div>
      ) : (
        <div className="cls-detail-hint">{t('cls.detail.hint')}</div>
      )}
    </aside>
  );
}
