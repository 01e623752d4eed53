// Extract: the pictures of one document into a new folder named after it.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { acquireBusyGuard } from '../../index/navGuard';
import { formatTimestamp } from '../../time';
import {
  Card, DropPlaceholder, ErrorBox, HistoryTable, InputRow, PathCell, PickButton, ResultCard, SmallButton,
  openPath, rememberFolder, useToolHistory,
} from './ToolboxShared';
import { pickOneDocx, pickOutputFolder } from './pickers';
import { errorTextForm, extractTarget, localFileStamp, type ExtractRecord } from './toolboxUtils';

export function ExtractTool() {
  const { t } = useI18n();
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState<{ dir: string; count: number } | null>(null);
  const history = useToolHistory<ExtractRecord>(appApi.getExtractHistory, appApi.saveExtractHistory, 'toolbox.extract.err.history', setError);

  const pick = async () => {
    setError('');
    setResult(null);
    try {
      const picked = await pickOneDocx();
      if (picked === 'bad') setError(t('toolbox.err.bad.docx'));
      else if (picked) setInput(picked);
    } catch (e) {
      setError(errorTextForm(e));
    }
  };

  const run = async () => {
    setError('');
    setResult(null);
    if (!input || busy) return;
    const folder = await pickOutputFolder(t('toolbox.extract.dir.title'));
    if (!folder) return;
    rememberFolder(folder);
    setBusy(true);
    const release = acquireBusyGuard();
    try {
      const target = extractTarget(folder, input, localFileStamp());
      const written = await appApi.extractDocxImagesTo(input, target);
      const count = Array.isArray(written) ? written.length : 0;
      history.record([{ input, output: target, count, ts: Date.now() }]);
      setResult({ dir: target, count });
    } catch (e) {
      setError(errorTextForm(e));
    } finally {
      release();
      setBusy(false);
    }
  };

  return (
    <div className="tb-panel">
      <Card title={t('toolbox.label.input')} hint={t('toolbox.hint.docx.only')} actions={<PickButton onPick={pick} disabled={busy} />}>
        {input ? (
          <ul className="tb-list">
            <InputRow path={input}>
              <SmallButton label="↗" title={t('toolbox.action.open.file')} onClick={() => openPath(input, false, setError)} />
              <SmallButton label="⌘" title={t('toolbox.action.open.containing')} onClick={() => openPath(input, true, setError)} />
            </InputRow>
          </ul>
        ) : <DropPlaceholder />}
      </Card>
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
