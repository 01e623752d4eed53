// Re-flow from a start page: one document in, a new document written where the user chooses.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { saveDialog } from '../../index/host';
import { formatTimestamp } from '../../time';
import {
  Card, ErrorBox, HistoryTable, OneDocxCard, PageSketch, PathCell, ResultCard, openPath, pickOneDocxInput, rememberFolder,
  runBusy, useToolHistory,
} from './ToolboxShared';
import {
  docxFilter, intOr, localFileStamp, parentFolder, reorderProposal, sameFilePath,
  type RebuildRecord,
} from './toolboxUtils';

const BEFORE = [1, 2, 3, 4, 5, 6].map((n) => ({ n, ok: n !== 2 && n !== 4 }));
const AFTER = [1, 3, 5, 6, 7, 8].map((n) => ({ n, ok: true }));

export function ReorderTool() {
  const { t } = useI18n();
  const [input, setInput] = useState('');
  const [startPage, setStartPage] = useState(1);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState<{ out: string; kept: number; dropped: number; tables: number } | null>(null);
  const history = useToolHistory<RebuildRecord>(appApi.getRebuildHistory, appApi.saveRebuildHistory, 'toolbox.reorder.err.history', setError);

  const pick = () => {
    setResult(null);
    void pickOneDocxInput(setInput, setError);
  };

  const run = async () => {
    if (!input || busy) return;
    setError('');
    setResult(null);
    let out: string | null;
    try {
      const folder = await appApi.getDefaultOutputDir();
      out = await saveDialog({ defaultPath: reorderProposal(folder, input, localFileStamp()), filters: [docxFilter()] });
    } catch {
      // No proposal, or no dialog: the run does not start, as when the dialog is cancelled.
      return;
    }
    if (!out) return;
    // The command reads its source while it writes the output, so the source cannot be the output.
    if (sameFilePath(out, input)) {
      setError(t('toolbox.reorder.err.same.path'));
      return;
    }
    await runBusy(setBusy, setError, async () => {
      const answer = await appApi.rebuildDocx(input, out, startPage);
      rememberFolder(parentFolder(out));
      setResult({ out: answer.out_path, kept: answer.kept_cells, dropped: answer.dropped_cells, tables: answer.tables });
      history.record([{ input, output: answer.out_path, startPage, ts: Date.now() }]);
    });
  };

  return (
    <div className="tb-panel">
      <div className="tb-columns">
        <div className="tb-col">
          <OneDocxCard input={input} busy={busy} onPick={pick} onError={setError} folderTitle={t('toolbox.action.open.folder')}>
            <label className="tb-field">
              <span>{t('toolbox.reorder.start.page.label')}</span>
              <input type="number" min={1} defaultValue={1} onChange={(e) => setStartPage(intOr(e.target.value, 1))} />
            </label>
          </OneDocxCard>
          <div className="tb-bar">
            <button type="button" className="btn primary btn-lg" disabled={!input || busy} onClick={run}>
              {busy ? t('toolbox.reorder.busy') : t('toolbox.reorder.start')}
            </button>
            <span className="tb-bar-note">{t('toolbox.reorder.bar.note')}</span>
          </div>
          <ErrorBox text={error} />
          {result ? (
            <ResultCard text={t('toolbox.reorder.done', { kept: result.kept, dropped: result.dropped, pages: result.tables })}>
              <button type="button" className="btn" onClick={() => openPath(result.out, false, setError)}>{t('toolbox.action.open.file')}</button>
              <button type="button" className="btn" onClick={() => openPath(result.out, true, setError)}>{t('toolbox.action.open.containing')}</button>
            </ResultCard>
          ) : null}
        </div>
        <Card title={t('toolbox.effect.title')} hint={t('toolbox.reorder.effect.hint')} className="tb-effect">
          <div className="tb-sketches">
            <PageSketch cells={BEFORE} label={t('toolbox.reorder.effect.before')} />
            <PageSketch cells={AFTER} label={t('toolbox.reorder.effect.after')} />
          </div>
        </Card>
      </div>
      {history.list.length > 0 ? (
        <HistoryTable title={t('toolbox.reorder.history.title', { count: history.list.length })} hint={t('toolbox.hint.history.clear')}
          headers={[t('toolbox.header.input'), t('toolbox.header.output'), t('toolbox.header.start.page'), t('toolbox.header.time')]}>
          {history.list.map((r, i) => (
            <tr key={i}>
              <td><PathCell path={r.input} openTitle={t('toolbox.history.open.input', { path: r.input })} folderTitle={t('toolbox.history.open.input.folder')} onError={setError} /></td>
              <td><PathCell path={r.output} openTitle={t('toolbox.history.open.output', { path: r.output })} folderTitle={t('toolbox.history.open.output.folder')} onError={setError} /></td>
              <td>{r.startPage}</td>
              <td>{formatTimestamp(r.ts, undefined, 'datetimeSec')}</td>
            </tr>
          ))}
        </HistoryTable>
      ) : null}
    </div>
  );
}
