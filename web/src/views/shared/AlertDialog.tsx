import { useCallback, useState } from 'react';
import { useI18n } from '../../i18n';
import { Modal } from './Modal';

/** The page's blocking message: one text and an OK button; the backdrop closes it too. */
export function AlertDialog({ text, onClose }: { text: string | null; onClose: () => void }) {
  const { t } = useI18n();
  if (text === null) return null;
  return (
    <Modal label={text} role="alertdialog" className="alert-dialog" onClose={onClose}>
      <div className="modal-message">{text}</div>
      <div className="modal-actions">
        <button type="button" className="primary" autoFocus onClick={onClose}>
          {t('prompt.confirm')}
        </button>
      </div>
    </Modal>
  );
}

/** A view's alert: the element to render and the function that shows a text in it. */
export function useAlert(): [React.ReactNode, (text: string) => void] {
  const [text, setText] = useState<string | null>(null);
  const show = useCallback((value: string) => setText(value), []);
  return [<AlertDialog key="alert" text={text} onClose={() => setText(null)} />, show];
}
