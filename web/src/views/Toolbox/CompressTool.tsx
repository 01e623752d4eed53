// Compress: several documents, one after the other, each into a new file in a chosen folder.
import { useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { formatTimestamp } from '../../time';
import {
  Card, DocxRow, DropPlaceholder, ErrorBox, HistoryTable, PathCell, PickButton, RemoveButton, ResultCard, openPath,
  rememberFolder, runBusy, useToolHistory,
} from './ToolboxShared';
import { pickDocxList, pickOutputFolder } from './pickers';
import { compressOutput, errorTextForm, formatShortSize, intOr, localFileStamp, type CompressRecord } from './toolboxUtils';

export function CompressTool() {
  const { t } = useI18n();
  const [inputs, setInputs] = useState<string[]>([]);
  const [quality, setQuality] = useState(80);
  const [resolution, setResolution] = useState(100);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [warning, setWarning] = useState('');
  const [result, setResult] = useState<{ dir: string; count: number; original: number; compressed: number } | null>(null);
  const history = useToolHistory<CompressRecord>(appApi.getCompressHistory, appApi.saveCompressHistory, 'toolbox.compress.err.history', setError);

  const add = async () => {
    setError('');
    setWarning('');
    try {
      const added = await pickDocxList();
      if (added.length > 0) setInputs((list) => [...list, ...added.filter((p) => !list.includes(p))]);
    } catch (e) {
      setError(errorTextForm(e));
    }
  };

  const run = async () => {
    if (inputs.length === 0) {
      setWarning(t('toolbox.compress.err.empty'));
      return;
    }
    setError('');
    setWarning('');
    setResult(null);
    const folder = await pickOutputFolder(t('toolbox.compress.dir.title'));
    if (!folder) return;
    rememberFolder(folder);
    const list = [...inputs];
    await runBusy(setBusy, setWarning, async () => {
      const records: CompressRecord[] = [];
      for (const input of list) {
        const out = compressOutput(folder, input, localFileStamp());
        const a = await appApi.compressDocx(input, out, 'jpeg', quality, resolution);
        records.push({
          input,
          output: a.out_path,
          originalBytes: a.original_bytes,
          compressedBytes: a.compressed_bytes,
          imageCount: a.image_count,
          savedPercent: a.saved_percent,
          ts: Date.now(),
        });
      }
      history.record(records);
      setResult({
        dir: folder,
        count: records.length,
        original: records.reduce((s, r) => s + r.originalBytes, 0),
        compressed: records.reduce((s, r) => s + r.compressedBytes, 0),
      });
    });
  };

  return (
    <div className="tb-panel">
      <div className="tb-columns">
        <div className="tb-col">
          <Card title={t('toolbox.label.input')} hint={t('toolbox.hint.docx.multi')} actions={<PickButton onPick={add} disabled={busy} />}>
            {inputs.length > 0 ? (
              <ul className="tb-list">
                {inputs.map((p) => (
                  <DocxRow key={p} path={p} onError={setError}>
                    <RemoveButton title={t('toolbox.compress.pending.remove')} disabled={busy} onClick={() => setInputs((l) => l.filter((x) => x !== p))} />
                  </DocxRow>
                ))}
              </ul>
            ) : <DropPlaceholder />}
          </Card>
        </div>
        <Card title={t('toolbox.settings.compress')} className="tb-settings">
          <label className="tb-slider">
            <span className="tb-slider-label">{t('toolbox.settings.quality')}</span>
            <span className="tb-card-hint">{t('toolbox.compress.quality.hint')}</span>
            <input type="range" min={20} max={100} value={quality} onChange={(e) => setQuality(intOr(e.target.value, 80))} />
            <output>{quality}</output>
          </label>
          <label className="tb-slider">
            <span className="tb-slider-label">{t('toolbox.settings.resolution')}</span>
            <span className="tb-card-hint">{t('toolbox.compress.resolution.hint')}</span>
            <input type="range" min={10} max={100} value={resolution}
              onChange={(e) => { const n = Number.parseInt(e.target.value, 10); setResolution(Number.isNaN(n) ? 100 : n); }} />
            <output>{resolution}%</output>
          </label>
        </Card>
      </div>
      <div className="tb-bar">
        <button type="button" className="btn primary btn-lg" disabled={inputs.length === 0 || busy} onClick={run}>
          {busy ? t('toolbox.compress.busy') : t('toolbox.compress.start')}
        </button>
        <span className="tb-bar-note">{t('toolbox.compress.bar.note', { n: inputs.length })}</span>
        {warning ? <span className="tb-warning" role="alert">{warning}</span> : null}
      </div>
      <ErrorBox text={error} />
      {result ? (
        <ResultCard text={t('toolbox.compress.done', {
          count: result.count, original: formatShortSize(result.original), compressed: formatShortSize(result.compressed),
        })}>
          <button type="button" className="btn" onClick={() => openPath(result.dir, true, setError)}>{t('toolbox.action.open.folder')}</button>
        </ResultCard>
      ) : null}
      {history.list.length > 0 ? (
        <HistoryTable title={t('toolbox.compress.history.title', { count: history.list.length })}
          headers={[t('toolbox.header.input'), t('toolbox.header.output'), t('toolbox.compress.header.original'),
            t('toolbox.compress.header.compressed'), t('toolbox.header.time')]}>
          {history.list.map((r, i) => (
            <tr key={i}>
              <td><PathCell path={r.input} openTitle={t('toolbox.history.open', { path: r.input })} folderTitle={t('toolbox.action.open.containing')} onError={setError} /></td>
              <td><PathCell path={r.output} openTitle={t('toolbox.history.open', { path: r.output })} folderTitle={t('toolbox.action.open.containing')} onError={setError} /></td>
              <td>{formatShortSize(r.originalBytes)}</td>
              <td>{formatShortSize(r.compressedBytes)}</td>
              <td>{formatTimestamp(r.ts, undefined, 'datetimeSec')}</td>
            </tr>
          ))}
        </HistoryTable>
      ) : null}
    </div>
  );
}
