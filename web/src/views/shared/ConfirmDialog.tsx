import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { useEscape } from './useEscape';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message?: ReactNode;
  lead?: ReactNode;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
  middleText?: string;
  onConfirm: () => void;
  onCancel: () => void;
  onMiddle?: () => void;
}

/** A modal alert dialog: cancel, an optional middle button, and confirm; the backdrop and Escape cancel. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { open, title, message, lead, confirmText, cancelText, danger = true, middleText, onConfirm, onCancel, onMiddle } = props;
  const { t } = useI18n();
  useEscape(open ? onCancel : null);
  if (!open) return null;
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="modal confirm-dialog" role="alertdialog" aria-modal="true" aria-label={title}>
        <div className="modal-title">{title}</div>
        {lead ? <div className="modal-lead">{lead}</div> : null}
        {message ? <div className="modal-message">{message}</div> : null}
        <div className="modal-actions">
          <button type="button" className="dlg-btn" onClick={onCancel}>
            {cancelText ?? t('dialog.cancel')}
          </button>
          {middleText && onMiddle ? (
            <button type="button" className="dlg-btn middle-btn" onClick={onMiddle}>
              {middleText}
            </button>
          ) : null}
          <button type="button" className={danger ? 'dlg-btn del-confirm' : 'dlg-btn confirm-btn primary'} onClick={onConfirm}>
            {confirmText ?? t('dialog.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
