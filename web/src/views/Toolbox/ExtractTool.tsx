// Extract: the pictures of one document into a new folder named after it.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { formatTimestamp } from '../../time';
import {
  ErrorBox, HistoryTable, OneDocxCard, PathCell, ResultCard, openPath, pickOneDocxInput, rememberFolder, runBusy, useToolHistory,
} from './ToolboxShared';
import { pickOutputFolder } from './pickers';
import { extractTarget, localFileStamp, type ExtractRecord } from './toolboxUtils';

export function ExtractTool() {
  const { t } = useI18n();
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState<{ dir: string; count: number } | null>(null);
  const history = useToolHistory<ExtractRecord>(appApi.getExtractHistory, appApi.saveExtractHistory, 'toolbox.extract.err.history', setError);

  const pick = () => {
    setResult(null);
    void pickOneDocxInput(setInput, setError);
  };

  const run = async () => {
    setError('');
    setResult(null);
    if (!input || busy) return;
    const folder = await pickOutputFolder(t('toolbox.extract.dir.title'));
    if (!folder) return;
    rememberFolder(folder);
    await runBusy(setBusy, setError, async () => {
      const target = extractTarget(folder, input, localFileStamp());
      const written = await appApi.extractDocxImagesTo(input, target);
      const count = Array.isArray(written) ? written.length : 0;
      history.record([{ input, output: target, count, ts: Date.now() }]);
      setResult({ dir: target, count });
    });
  };

  return (
    <div className="tb-panel">
      <OneDocxCard input={input} busy={busy} onPick={pick} onError={setError} />
      <div className="tb-bar">
        <button type="button" className="btn primary btn-lg" disabled={!input || busy} onClick={run}>
          {busy ? t('toolbox.extract.busy') : t('toolbox.extract.start')}
        </button>
        <span className="tb-bar-note">{t('toolbox.extract.bar.note')}</span>
      </div>
      <ErrorBox text={error} />
      {result ? (
        <ResultCard text={t('toolbox.extract.done', { count: result.count, dir: result.dir })}>
          <button type="button" className="btn" onClick={() => openPath(result.dir, true, setError)}>{t('toolbox.action.open.folder')}</button>
        </ResultCard>
      ) : null}
      {history.list.length > 0 ? (
        <HistoryTable title={t('toolbox.extract.history.title', { count: history.list.length })}
          headers={[t('toolbox.header.source'), t('toolbox.header.output.dir'), t('toolbox.header.image.count'), t('toolbox.header.time')]}>
          {history.list.map((r, i) => (
            <tr key={i}>
              <td><PathCell path={r.input} openTitle={t('toolbox.history.open', { path: r.input })} folderTitle={t('toolbox.action.open.containing')} onError={setError} /></td>
              <td><PathCell path={r.output} open={false} folderTitle={t('toolbox.extract.history.open.output.dir')} onError={setError} /></td>
              <td>{t('toolbox.count.images', { count: r.count })}</td>
              <td>{formatTimestamp(r.ts, undefined, 'datetimeSec')}</td>
            </tr>
          ))}
        </HistoryTable>
      ) : null}
    </div>
  );
}
