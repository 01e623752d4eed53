// The progress of an export: title, detail, percentage with a bar, a note and an error line,
// and one row per file written, with open and reveal buttons once it is done.
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { pushNotice } from '../../index/notices';
import { appErrorText } from '../../index/appError';

export interface ExportProgressFile {
  kind: string;
  name: string;
  size?: string;
  status?: string;
  path?: string;
  done?: boolean;
}

export interface ExportProgressPanelProps {
  title: string;
  detail?: string;
  pct: number;
  note?: string;
  files?: readonly ExportProgressFile[];
  error?: string;
  onClose?: () => void;
}

export function ExportProgressPanel({ title, detail, pct, note, files = [], error, onClose }: ExportProgressPanelProps) {
  const { t } = useI18n();
  const shown = Math.min(100, Math.max(0, Math.round(Number.isFinite(pct) ? pct : 0)));
  const run = (p: Promise<unknown>) => p.catch((e) => pushNotice(appErrorText(e)));
  return (
    <div className="xp-panel" role="status" data-testid="export-progress">
      <div className="xp-head">
        <strong>{title}</strong>
        {detail && <span className="xp-detail">{detail}</span>}
        <span className="grow" />
        <span className="xp-pct">{shown}%</span>
        {onClose && (
          <button type="button" className="btn btn-ghost" title={t('export.progress.close')} onClick={onClose}>
            {t('export.progress.back')}
          </button>
        )}
      </div>
      <div className="xp-bar">
        <div style={{ width: `${shown}%` }} />
      </div>
      {note && <div className="xp-note">{note}</div>}
      {error && (
        <div className="err" role="alert">
          {error}
        </div>
      )}
      {files.map((f, i) => (
        <div key={`${f.path ?? f.name}-${i}`} className="xp-file">
          <span className="xp-badge">{(f.kind || '?').slice(0, 1).toUpperCase()}</span>
          <span className="xp-name">{f.name}</span>
          {f.size && <span className="xp-size">{f.size}</span>}
          {f.status && <span className="xp-status">{f.status}</span>}
          {f.done && f.path && (
            <>
              <button type="button" className="btn btn-ghost" onClick={() => void run(appApi.openFile(f.path!))}>
                {t('assemble.files.open')}
              </button>
              <button type="button" className="btn btn-ghost" onClick={() => void run(appApi.openInFolder(f.path!))}>
                {t('assemble.files.folder')}
              </button>
            </>
          )}
        </div>
      ))}
    </div>
  );
}
