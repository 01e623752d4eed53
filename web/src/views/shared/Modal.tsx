import type { ReactNode } from 'react';

export interface ModalProps {
  label: string;
  role?: 'dialog' | 'alertdialog' | 'status';
  className?: string;
  /** Called for a press on the backdrop; without it the backdrop does nothing. */
  onClose?: () => void;
  children: ReactNode;
}

/** A dialog box over the dimmed page. */
export function Modal({ label, role = 'dialog', className, onClose, children }: ModalProps) {
  return (
    <div className="modal-overlay" onMouseDown={(e) => onClose && e.target === e.currentTarget && onClose()}>
      <div className={className ? `modal ${className}` : 'modal'} role={role} aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
