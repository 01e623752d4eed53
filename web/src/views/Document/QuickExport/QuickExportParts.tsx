// The quick export's progress card and its dialog for evidence files whose hash changed.
import { useI18n } from '../../../i18n';
import { Modal } from '../../shared/Modal';
import type { HashMismatch } from '../../shared/workspaceUtils';
import type { ExportProgress } from './quickExportRun';

export function ProgressCard({ progress, stopping, onStop }: { progress: ExportProgress; stopping: boolean; onStop: () => void }) {
  const { t } = useI18n();
  const { phase, done, total, kind } = progress;
  const title =
    phase === 'hash' ? t('assemble.progress.hash')
      : phase === 'prepare' ? t('assemble.progress.prepare')
        : kind === 'pdf' ? t('assemble.progress.pdf') : t('assemble.progress.docx');
  const pct = Math.round((done / Math.max(1, total)) * 100);
  const text =
    phase === 'hash' ? t('assemble.progress.hash.count', { done, total })
      : phase === 'prepare' ? t('assemble.progress.images', { done, total })
        : t('assemble.progress.writing', { size: (Math.round((done / 1_048_576) * 10) / 10).toFixed(1) });
  return (
    <div className="qe-progress" role="status" data-testid="qe-progress" data-phase={phase}>
      <div className="qe-progress-title">{title}</div>
      {phase !== 'pack' ? (
        <div className="qe-bar" aria-valuenow={pct} role="progressbar">
          <div style={{ width: `${pct}%` }} />
        </div>
      ) : (
        <div className="progress-indeterminate" />
      )}
      <div className="qe-progress-text" data-testid="qe-progress-text">{text}</div>
      <button type="button" className="btn danger" disabled={stopping} onClick={onStop} data-testid="qe-stop">
        {stopping ? t('assemble.progress.stopping') : t('assemble.progress.abort')}
      </button>
    </div>
  );
}

export function HashDialog({ changed, onAnswer }: { changed: HashMismatch[]; onAnswer: (go: boolean) => void }) {
  const { t } = useI18n();
  return (
    <Modal label={t('assemble.hash.title')} role="alertdialog" onClose={() => onAnswer(false)}>
      <div className="modal-title">{t('assemble.hash.title')}</div>
      <div className="modal-message">{t('assemble.hash.body')}</div>
      <ul className="qe-hash-list">
        {changed.map((c) => (
          <li key={c.path}>
            <div>{t('assemble.file.name', { name: c.fileName })}</div>
            <div title={t('assemble.hash.old.title', { hash: c.oldHash })}>{t('assemble.hash.old', { hash: c.oldHash.slice(0, 12) })}</div>
            <div title={t('assemble.hash.new.title', { hash: c.newHash })}>{t('assemble.hash.new', { hash: c.newHash.slice(0, 12) })}</div>
          </li>
        ))}
      </ul>
      <div className="modal-actions">
        <button type="button" className="dlg-btn" onClick={() => onAnswer(false)}>{t('assemble.hash.cancel')}</button>
        <button type="button" className="dlg-btn confirm-btn primary" onClick={() => onAnswer(true)}>{t('assemble.hash.continue')}</button>
      </div>
    </Modal>
  );
}
