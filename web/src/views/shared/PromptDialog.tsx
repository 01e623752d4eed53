import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../../i18n';
import { useEscape } from './useEscape';

export interface PromptDialogProps {
  open: boolean;
  title: string;
  message?: string;
  initialValue?: string;
  placeholder?: string;
  confirmText?: string;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}

const FOCUS_DELAY_MS = 30;

/** A one-line text prompt; confirms only a text that is not blank, and gives it trimmed. */
export function PromptDialog(props: PromptDialogProps) {
  const { open, title, message, initialValue = '', placeholder, confirmText, onConfirm, onCancel } = props;
  const { t } = useI18n();
  const [text, setText] = useState(initialValue);
  const input = useRef<HTMLInputElement>(null);
  useEscape(open ? onCancel : null);

  useEffect(() => {
    if (!open) return;
    setText(initialValue);
    const timer = setTimeout(() => {
      input.current?.focus();
      input.current?.select();
    }, FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, initialValue]);

  if (!open) return null;
  const trimmed = text.trim();
  const confirm = () => {
    if (trimmed) onConfirm(trimmed);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // An input method that is still composing owns the Enter key.
    if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    confirm();
  };

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-title">{title}</div>
        {message ? <div className="modal-message">{message}</div> : null}
        <input
          ref={input}
          className="modal-input"
          value={text}
          placeholder={placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="modal-actions">
          <button type="button" onClick={onCancel}>
            {t('prompt.cancel')}
          </button>
          <button type="button" className="primary" disabled={!trimmed} onClick={confirm}>
            {confirmText ?? t('prompt.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
