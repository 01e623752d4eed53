// Asks for a tag's short and formal names, with the limits the tag commands enforce.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { useEscape } from './useEscape';

const CJK = /[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/gu;

export function countIdeographs(text: string): number {
  return (text.match(CJK) ?? []).length;
}

export const countChars = (text: string): number => Array.from(text).length;

/** The key of the first rule a short name breaks, or null. */
export function shortNameError(name: string): string | null {
  const s = name.trim();
  if (s === '') return 'tag.dlg.name.empty';
  if (countIdeographs(s) > 6) return 'tag.dlg.name.cjk';
  if (countChars(s) > 16) return 'tag.dlg.name.len';
  return null;
}

export function longNameError(name: string): string | null {
  return countChars(name.trim()) > 48 ? 'tag.dlg.long.len' : null;
}

export interface TagNameDialogProps {
  open: boolean;
  title: string;
  initialName?: string;
  initialNameLong?: string;
  onCancel: () => void;
  onConfirm: (name: string, nameLong: string) => void;
}

export function TagNameDialog({ open, title, initialName = '', initialNameLong = '', onCancel, onConfirm }: TagNameDialogProps) {
  const { t } = useI18n();
  const [name, setName] = useState(initialName);
  const [long, setLong] = useState(initialNameLong);
  const inputRef = useRef<HTMLInputElement | null>(null);
  useEscape(open ? onCancel : null);

  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setLong(initialNameLong);
    const timer = setTimeout(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    }, 30);
    return () => clearTimeout(timer);
  }, [open, initialName, initialNameLong]);

  if (!open) return null;
  const nameErr = shortNameError(name);
  const longErr = longNameError(long);
  const ok = !nameErr && !longErr;
  const confirm = () => {
    if (ok) onConfirm(name.trim(), long.trim());
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    confirm();
  };
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="modal tag-name-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-title">{title}</div>
        <label>
          <span>
            {t('tag.dlg.name')}{' '}
            <small className={nameErr ? 'count error' : 'count'}>
              {countIdeographs(name.trim())}/6 · {countChars(name.trim())}/16
            </small>
          </span>
          <input ref={inputRef} value={name} placeholder={t('tag.dlg.name.ph')} onChange={(e) => setName(e.target.value)} onKeyDown={onKey} />
        </label>
        {nameErr ? <div className="field-error">{t(nameErr)}</div> : null}
        <label>
          <span>
            {t('tag.dlg.long')} <small className={longErr ? 'count error' : 'count'}>{countChars(long.trim())}/48</small>
          </span>
          <input value={long} placeholder={t('tag.dlg.long.ph')} onChange={(e) => setLong(e.target.value)} onKeyDown={onKey} />
        </label>
        {longErr ? <div className="field-error">{t(longErr)}</div> : null}
        <div className="modal-actions">
          <button type="button" className="dlg-btn" onClick={onCancel}>
            {t('prompt.cancel')}
          </button>
          <button type="button" className="dlg-btn primary" disabled={!ok} onClick={confirm}>
            {t('prompt.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
