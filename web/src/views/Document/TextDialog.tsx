// The text dialog of a heading or text block, opened by a double click on the page.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { Modal } from '../shared/Modal';

export function TextDialog({ text, onConfirm, onCancel }: { text: string; onConfirm: (text: string) => void; onCancel: () => void }) {
  const { t } = useI18n();
  const [value, setValue] = useState(text);
  return (
    <Modal label={t('doc.editText')} onClose={onCancel}>
      <div className="modal-title">{t('doc.editText')}</div>
      <textarea className="modal-input dt-textdlg" rows={8} autoFocus value={value} onChange={(e) => setValue(e.target.value)} />
      <div className="modal-actions">
        <button type="button" onClick={onCancel}>
          {t('prompt.cancel')}
        </button>
        <button type="button" className="primary" onClick={() => onConfirm(value)}>
          {t('prompt.confirm')}
        </button>
      </div>
    </Modal>
  );
}
