import type { ReactNode } from 'react';
import { useEscape } from './useEscape';

export interface ModalProps {
  label: string;
  role?: 'dialog' | 'alertdialog' | 'status';
  className?: string;
  /** Called for a press on the backdrop or Escape; without it neither does anything. */
  onClose?: () => void;
  children: ReactNode;
}

/** A dialog box over the dimmed page. */
export function Modal({ label, role = 'dialog', className, onClose, children }: ModalProps) {
  useEscape(onClose);
  return (
    <div className="modal-overlay" onMouseDown={(e) => onClose && e.target === e.currentTarget && onClose()}>
      <div className={className ? `modal ${className}` : 'modal'} role={role} aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
