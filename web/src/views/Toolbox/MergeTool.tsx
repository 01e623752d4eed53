// Merge: several documents in the order the user sets, merged into a scratch file that the
// completion dialog then saves where the user chooses, or removes.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { saveDialog } from '../../index/host';
import { formatTimestamp } from '../../time';
import { Modal } from '../shared/Modal';
import {
  Card, DropPlaceholder, ErrorBox, HistoryTable, InputRow, PathCell, PickButton, RemoveButton, ResultCard, SmallButton,
  openPath, rememberFolder, runBusy, useToolHistory,
} from './ToolboxShared';
import { pickDocxList } from './pickers';
import {
  docxFilter, errorTextForm, fileNameOf, localFileStamp, mergeProposal, mergeTempName, parentFolder, type MergeRecord,
} from './toolboxUtils';
import type { MergeLeftOut } from '../../index/types';

export function MergeTool() {
  const { t } = useI18n();
  const [inputs, setInputs] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [pending, setPending] = useState<{ temp: string; files: number; images: number; leftOut: MergeLeftOut[] } | null>(null);
  const [result, setResult] = useState<{ out: string; files: number; images: number } | null>(null);
  const history = useToolHistory<MergeRecord>(appApi.getMergeHistory, appApi.saveMergeHistory, 'toolbox.merge.err.history', setError);

  const add = async () => {
    setError('');
    try {
      const added = await pickDocxList();
      if (added.length > 0) setInputs((list) => [...list, ...added.filter((p) => !list.includes(p))]);
    } catch (e) {
      setError(errorTextForm(e));
    }
  };
  const move = (i: number, by: -1 | 1) =>
    setInputs((list) => {
      const next = [...list];
      [next[i], next[i + by]] = [next[i + by]!, next[i]!];
      return next;
    });

  const run = async () => {
    if (inputs.length < 2) {
      setError(t('toolbox.merge.err.min'));
      return;
    }
    setError('');
    setResult(null);
    await runBusy(setBusy, setError, async () => {
      const temp = await appApi.tempFilePath(mergeTempName(Date.now()));
      const answer = await appApi.mergeDocx(inputs, temp, true, true);
      setPending({ temp: answer.out_path, files: answer.files, images: answer.images, leftOut: answer.left_out ?? [] });
    });
  };

  const cancel = () => {
    if (pending) {
      appApi.removeFile(pending.temp).catch(() => {
        // A scratch file left behind sits in the system temporary folder; nothing of the user's is lost.
      });
    }
    setPending(null);
  };

  const saveTo = async () => {
    if (!pending) return;
    let out: string | null;
    try {
      const folder = await appApi.getDefaultOutputDir();
      out = await saveDialog({ defaultPath: mergeProposal(folder, localFileStamp()), filters: [docxFilter()] });
    } catch {
      // No proposal or no dialog: the completion dialog stays, as when the dialog is cancelled.
      return;
    }
    if (!out) return;
    try {
      await appApi.moveFile(pending.temp, out);
    } catch (e) {
      setError(t('toolbox.merge.err.save', { detail: errorTextForm(e) }));
      return;
    }
    rememberFolder(parentFolder(out));
    setPending(null);
    setResult({ out, files: pending.files, images: pending.images });
    history.record([{ inputs: [...inputs], output: out, useFirstHeader: true, restartPageNum: true, ts: Date.now() }]);
  };

  return (
    <div className="tb-panel">
      <Card title={t('toolbox.label.input')} hint={t('toolbox.hint.docx.multi')} actions={<PickButton onPick={add} disabled={busy} />}>
        {inputs.length > 0 ? (
          <ol className="tb-list">
            {inputs.map((p, i) => (
              <InputRow key={p} path={p} index={i + 1}>
                <SmallButton label="▲" title={t('toolbox.action.move.up')} disabled={i === 0 || busy} onClick={() => move(i, -1)} />
                <SmallButton label="▼" title={t('toolbox.action.move.down')} disabled={i === inputs.length - 1 || busy} onClick={() => move(i, 1)} />
                <RemoveButton title={t('toolbox.merge.pending.remove')} disabled={busy} onClick={() => setInputs((l) => l.filter((x) => x !== p))} />
              </InputRow>
            ))}
          </ol>
        ) : <DropPlaceholder />}
      </Card>
      <div className="tb-bar">
        <button type="button" className="btn primary btn-lg" disabled={inputs.length < 2 || busy} onClick={run}>
          {busy ? t('toolbox.merge.busy') : t('toolbox.merge.start')}
        </button>
        <button type="button" className="btn" disabled={busy || inputs.length === 0} onClick={() => setInputs([])}>
          {t('toolbox.action.clear')}
        </button>
        <span className="tb-bar-note">{t('toolbox.merge.bar.note')}</span>
      </div>
      {pending ? null : <ErrorBox text={error} />}
      {result ? (
        <ResultCard text={t('toolbox.merge.done', { files: result.files, images: result.images })}>
          <button type="button" className="btn" onClick={() => openPath(result.out, false, setError)}>{t('toolbox.action.open.file')}</button>
          <button type="button" className="btn" onClick={() => openPath(result.out, true, setError)}>{t('toolbox.action.open.containing')}</button>
        </ResultCard>
      ) : null}
      {history.list.length > 0 ? (
        <HistoryTable title={t('toolbox.merge.history.title', { count: history.list.length })}
          headers={[t('toolbox.header.input'), t('toolbox.header.output'), t('toolbox.header.time')]}>
          {history.list.map((r, i) => (
            <tr key={i}>
              <td>
                {r.inputs.map((p, j) => (
                  <PathCell key={j} path={p} openTitle={t('toolbox.history.open', { path: p })} folderTitle={t('toolbox.action.open.containing')} onError={setError} />
                ))}
              </td>
              <td><PathCell path={r.output} openTitle={t('toolbox.history.open', { path: r.output })} folderTitle={t('toolbox.action.open.containing')} onError={setError} /></td>
              <td>{formatTimestamp(r.ts, undefined, 'datetimeSec')}</td>
            </tr>
          ))}
        </HistoryTable>
      ) : null}
      {pending ? (
        <Modal label={t('toolbox.merge.modal.title')}>
          <div className="modal-title">{t('toolbox.merge.modal.title')}</div>
          <div className="modal-message">{t('toolbox.merge.modal.desc', { files: pending.files, images: pending.images })}</div>
          {pending.leftOut.map((l) => (
            <div key={l.path} className="modal-message">{t('toolbox.merge.leftOut.comments', { count: l.comments, name: fileNameOf(l.path) })}</div>
          ))}
          <ErrorBox text={error} />
          <div className="modal-actions">
            <button type="button" className="dlg-btn" onClick={cancel}>{t('toolbox.action.cancel')}</button>
            <button type="button" className="dlg-btn primary" onClick={saveTo}>{t('toolbox.action.save.to')}</button>
          </div>
        </Modal>
      ) : null}
    </div>
  );
}
