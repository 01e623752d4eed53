// The documents in the evidence item's output folder: open, reveal, move to the trash, and
// recompress a DOCX into a smaller "_little" copy.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../../i18n';
import { appApi } from '../../../index/appApi';
import { appErrorText } from '../../../index/appError';
import { lastPathSegment } from '../../../index/paths';
import type { DocxInfo } from '../../../index/types';
import { ConfirmDialog } from '../../shared/ConfirmDialog';
import { GeneratedFilesTable, countOrDash, type GeneratedFileInfo } from '../../shared/GeneratedFilesTable';
import { Modal } from '../../shared/Modal';
import { fileTimeText, littleName, pctText, recompressTarget, sizeText } from '../../../export/quickExportRules';

export type { GeneratedFileInfo };

export interface GeneratedFiles {
  rows: GeneratedFileInfo[];
  loading: boolean;
  refresh(): Promise<void>;
}

export function useGeneratedFiles(outDir: string, setNotice: (text: string) => void): GeneratedFiles {
  const [rows, setRows] = useState<GeneratedFileInfo[]>([]);
  const [loading, setLoading] = useState(!!outDir);
  const refresh = useCallback(async () => {
    if (!outDir) {
      setRows([]);
      return;
    }
    setLoading(true);
    try {
      setRows((await appApi.listGeneratedFiles(outDir)) ?? []);
    } catch (e) {
      setNotice(appErrorText(e));
    } finally {
      setLoading(false);
    }
  }, [outDir, setNotice]);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { rows, loading, refresh };
}

function parentFolder(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i >= 0 ? path.slice(0, i) : '';
}

interface RecompressState {
  file: GeneratedFileInfo;
  info: DocxInfo | null;
  baseQuality: number;
  quality: number;
  resPct: number;
  format: 'jpeg' | 'png';
  busy: boolean;
}

export function GeneratedFilesPanel({ outDir, files, setNotice }: { outDir: string; files: GeneratedFiles; setNotice: (s: string) => void }) {
  const { t } = useI18n();
  const [deleting, setDeleting] = useState<GeneratedFileInfo | null>(null);
  const [rc, setRc] = useState<RecompressState | null>(null);
  const rcRef = useRef(rc);
  rcRef.current = rc;

  const openRecompress = async (file: GeneratedFileInfo) => {
    if (file.kind !== 'docx') {
      setNotice(t('assemble.notice.recompress.docx.only'));
      return;
    }
    setNotice('');
    let info: DocxInfo | null = null;
    try {
      info = await appApi.inspectDocx(file.path);
    } catch (e) {
      console.warn('inspect_docx 失败', e);
    }
    const base = info?.estimated_quality ?? 100;
    setRc({ file, info, baseQuality: base, quality: 60, resPct: 80, format: 'jpeg', busy: false });
  };

  const startRecompress = async () => {
    const s = rcRef.current;
    if (!s || s.busy) return;
    setRc({ ...s, busy: true });
    setNotice('');
    const folder = outDir || parentFolder(s.file.path);
    const target = `${folder}/${littleName(s.file.name, files.rows.map((r) => r.name))}`;
    try {
      const r = await appApi.compressDocx(s.file.path, target, s.format, recompressTarget(s.baseQuality, s.quality), s.resPct);
      setRc(null);
      setNotice(t('assemble.notice.recompressed', {
        name: lastPathSegment(r.out_path || target), size: sizeText(r.compressed_bytes), pct: pctText(r.saved_percent),
      }));
      await files.refresh();
    } catch (e) {
      setNotice(appErrorText(e));
      setRc((cur) => (cur ? { ...cur, busy: false } : cur));
    }
  };

  const confirmDelete = async () => {
    const f = deleting;
    setDeleting(null);
    if (!f) return;
    try {
      await appApi.trashFile(f.path);
      setNotice(t('assemble.notice.deleted.file', { name: f.name }));
      await files.refresh();
    } catch (e) {
      setNotice(appErrorText(e));
    }
  };

  const target = rc ? recompressTarget(rc.baseQuality, rc.quality) : 0;
  return (
    <section className="qe-box qe-files" id="generated-files" data-testid="generated-files">
      <div className="qe-box-head static">
        <span className="qe-box-title">{t('assemble.files.title')}</span>
        <button type="button" className="btn btn-ghost" title={t('assemble.files.refresh.title')} onClick={() => void files.refresh()}>
          {t('assemble.files.refresh')}
        </button>
      </div>
      <GeneratedFilesTable
        outDir={outDir}
        rows={files.rows}
        loading={files.loading}
        tableClass="qe-files-table"
        hintClass="qe-empty"
        actionsClass="qe-actions"
        timeText={fileTimeText}
        sizeText={sizeText}
        actions={(f) => (
          <>
            <button type="button" className="btn-link" title={t('assemble.files.open.title')} onClick={() => appApi.openFile(f.path).catch((e) => setNotice(appErrorText(e)))}>
              {t('assemble.files.open')}
            </button>
            <button
              type="button"
              className="btn-link"
              disabled={f.kind !== 'docx'}
              title={f.kind === 'docx' ? t('assemble.files.recompress.title') : t('assemble.files.recompress.disabled')}
              onClick={() => void openRecompress(f)}
            >
              {t('assemble.files.recompress')}
            </button>
            <button type="button" className="btn-link" onClick={() => appApi.openInFolder(f.path).catch((e) => setNotice(appErrorText(e)))}>
              {t('assemble.files.folder')}
            </button>
            <button type="button" className="btn-link danger" title={t('assemble.files.delete.title')} onClick={() => setDeleting(f)}>
              {t('cases.card.delete')}
            </button>
          </>
        )}
      />
      <ConfirmDialog
        open={deleting !== null}
        title={t('assemble.files.delete.modal')}
        lead={deleting ? t('assemble.files.delete.confirm', { name: deleting.name }) : undefined}
        message={
          deleting ? (
            <div className="qe-file-facts">
              <div>{t('assemble.file.name', { name: deleting.name })}</div>
              <div>{t('assemble.file.time', { time: fileTimeText(deleting.modifiedMs) })}</div>
              <div>{t('assemble.file.size', { size: sizeText(deleting.size) })}</div>
              <div>{t('assemble.file.pages', { count: countOrDash(deleting.pageCount) })}</div>
              <div>{t('assemble.file.images', { count: countOrDash(deleting.imageCount) })}</div>
            </div>
          ) : undefined
        }
        cancelText={t('cases.cancel')}
        confirmText={t('cases.card.delete')}
        onCancel={() => setDeleting(null)}
        onConfirm={() => void confirmDelete()}
      />
      {rc ? (
        <Modal label={t('assemble.recompress.title', { name: rc.file.name })} className="qe-recompress" onClose={rc.busy ? undefined : () => setRc(null)}>
          <div className="modal-title">{t('assemble.recompress.title', { name: rc.file.name })}</div>
          <p className="hint">{t('assemble.recompress.note', { dir: outDir })}</p>
          <label className="qe-row">
            <span>{t('assemble.recompress.format')}</span>
            <select value={rc.format} disabled={rc.busy} onChange={(e) => setRc({ ...rc, format: e.target.value === 'png' ? 'png' : 'jpeg' })}>
              <option value="jpeg">{t('assemble.recompress.format.jpeg')}</option>
              <option value="png">{t('assemble.recompress.format.png')}</option>
            </select>
          </label>
          <label className="qe-col">
            <span>{t('assemble.recompress.quality', { quality: rc.quality, target })}</span>
            <input type="range" min={10} max={100} value={rc.quality} disabled={rc.busy} onChange={(e) => setRc({ ...rc, quality: Number(e.target.value) })} />
          </label>
          <label className="qe-col">
            <span>{t('assemble.recompress.resolution', { pct: rc.resPct })}</span>
            <input type="range" min={10} max={100} value={rc.resPct} disabled={rc.busy} onChange={(e) => setRc({ ...rc, resPct: Number(e.target.value) })} />
          </label>
          <p data-testid="qe-recompress-info">
            {rc.info && typeof rc.info.max_longest_edge === 'number'
              ? t('assemble.recompress.info', {
                from: rc.info.max_longest_edge, to: Math.round((rc.info.max_longest_edge * rc.resPct) / 100), quality: target,
                base: rc.baseQuality, pct: rc.quality,
              })
              : t('assemble.recompress.info.unknown')}
          </p>
          <div className="modal-actions">
            <button type="button" className="dlg-btn" disabled={rc.busy} onClick={() => setRc(null)}>{t('cases.cancel')}</button>
            <button type="button" className="dlg-btn confirm-btn primary" disabled={rc.busy} onClick={() => void startRecompress()} data-testid="qe-recompress-start">
              {rc.busy ? t('assemble.recompress.running') : t('assemble.recompress.start')}
            </button>
          </div>
        </Modal>
      ) : null}
    </section>
  );
}
