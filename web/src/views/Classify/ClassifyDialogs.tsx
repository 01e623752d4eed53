// The tab's dialogs: a tag's names (new or edited), and the confirmations before a tag or a shot
// is deleted.
import { useI18n } from '../../i18n';
import type { ShotTagWithCount } from '../../index/tagStore';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { TagNameDialog } from '../shared/TagNameDialog';
import type { ClassifyShot } from './classifyModel';

export type TagDialog = { mode: 'create' } | { mode: 'edit'; tag: ShotTagWithCount } | null;

export interface ClassifyDialogsProps {
  tagDialog: TagDialog;
  onTagDialogCancel: () => void;
  onTagDialogConfirm: (name: string, nameLong: string) => void;
  tagToDelete: ShotTagWithCount | null;
  /** How many shots the tag to delete is applied to. */
  tagToDeleteCount: number;
  onTagDeleteCancel: () => void;
  onTagDeleteConfirm: () => void;
  shotToDelete: ClassifyShot | null;
  onShotDeleteCancel: () => void;
  onShotDeleteConfirm: () => void;
}

export function ClassifyDialogs(props: ClassifyDialogsProps) {
  const { tagDialog, onTagDialogCancel, onTagDialogConfirm, tagToDelete, tagToDeleteCount, onTagDeleteCancel, onTagDeleteConfirm } = props;
  const { shotToDelete, onShotDeleteCancel, onShotDeleteConfirm } = props;
  const { t } = useI18n();
  return (
    <>
      <TagNameDialog
        key={tagDialog ? (tagDialog.mode === 'edit' ? `e${tagDialog.tag.id}` : 'new') : 'closed'}
        open={tagDialog !== null}
        title={t(tagDialog?.mode === 'edit' ? 'tag.dlg.edit' : 'tag.dlg.create')}
        initialName={tagDialog?.mode === 'edit' ? tagDialog.tag.name : ''}
        initialNameLong={tagDialog?.mode === 'edit' ? tagDialog.tag.nameLong : ''}
        onCancel={onTagDialogCancel}
        onConfirm={onTagDialogConfirm}
      />
      <ConfirmDialog
        open={tagToDelete !== null}
        title={t('cls.tree.delete.title')}
        message={tagToDelete ? t('cls.tree.delete.confirm', { name: tagToDelete.name, count: tagToDeleteCount }) : ''}
        confirmText={t('cases.card.delete')}
        onCancel={onTagDeleteCancel}
        onConfirm={onTagDeleteConfirm}
      />
      <ConfirmDialog
        open={shotToDelete !== null}
        title={t('cls.delete.title')}
        lead={shotToDelete?.name}
        message={t('cls.delete.message')}
        confirmText={t('cases.card.delete')}
        onCancel={onShotDeleteCancel}
        onConfirm={onShotDeleteConfirm}
      />
    </>
  );
}
