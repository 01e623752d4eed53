// The bar of the selection's batch actions (add a tag, remove a tag, clear all tags) and the tag
// picker it opens above the pressed button. The bar is mounted again (keyed) to play its pulse.
import type { MouseEvent as ReactMouseEvent } from 'react';
import { useI18n } from '../../i18n';
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { useEscape } from '../shared/useEscape';

export type BatchAction = 'add' | 'remove';

export interface BatchBarProps {
  count: number;
  demo: boolean;
  onPicker: (e: ReactMouseEvent<HTMLButtonElement>, action: BatchAction) => void;
  onClear: () => void;
}

export function BatchBar({ count, demo, onPicker, onClear }: BatchBarProps) {
  const { t } = useI18n();
  const demoClass = demo ? ' demo-off' : '';
  return (
    <div className={count > 1 ? 'cls-batch pulse' : 'cls-batch'}>
      <span className="cls-batch-count">{t('cls.batch.selected', { count })}</span>
      <button type="button" className={`cls-batch-add${demoClass}`} aria-disabled={demo || undefined} onClick={(e) => onPicker(e, 'add')}>
        {t('cls.batch.add')}
      </button>
      <button type="button" className={`cls-batch-remove${demoClass}`} aria-disabled={demo || undefined} onClick={(e) => onPicker(e, 'remove')}>
        {t('cls.batch.remove')}
      </button>
      <button type="button" className={`cls-batch-clear${demoClass}`} aria-disabled={demo || undefined} onClick={onClear}>
        {t('cls.batch.clear')}
      </button>
    </div>
  );
}

export function TagPicker(props: { tags: readonly ShotTagWithCount[]; left: number; bottom: number; empty: string; onPick: (id: number) => void; onClose: () => void }) {
  const { tags, left, bottom, empty, onPick, onClose } = props;
  useEscape(onClose);
  return (
    <div className="cls-picker" role="menu" style={{ left, bottom }}>
      {tags.length === 0 ? <div className="cls-picker-empty">{empty}</div> : null}
      {tags.map((tag) => (
        <button key={tag.id} type="button" role="menuitem" className="cls-picker-item" onClick={() => onPick(tag.id)}>
          <TagGlyph tag={tag} size={12} />
          <span>{tag.name}</span>
        </button>
      ))}
    </div>
  );
}
