// Pieces every Toolbox panel draws: the tool icons, the page sketch, input rows and the card of
// one input document, the result card, the error box, history path cells, and the hook that
// keeps a tool's history.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { t, useI18n } from '../../i18n';
import { appApi, normalizeShellPath } from '../../index/appApi';
import { acquireBusyGuard } from '../../index/navGuard';
import { Icon } from '../shared/Icon';
import { pickOneDocx } from './pickers';
import { errorTextForm, fileNameOf, prependHistory } from './toolboxUtils';

/** A stroked 16-unit path in the current text colour. */
export function StrokeIcon({ d, size = 16, width = 1.4 }: { d: string; size?: number; width?: number }) {
  return (
    <svg className="ico" width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor"
      strokeWidth={width} strokeLinejoin="round" aria-hidden>
      <path d={d} />
    </svg>
  );
}

/** Opens a file or reveals it; the shell's failure is shown in the panel's error box. */
export function openPath(path: string, reveal: boolean, onError: (text: string) => void): void {
  const run = reveal ? appApi.openInFolder(path) : appApi.openFile(path);
  run.catch((e) => onError(errorTextForm(e)));
}

export interface SketchCell {
  n: number;
  ok: boolean;
}

/** A portrait A4 page with a header bar, a grid of numbered image cells and a footer bar. */
export function PageSketch({ cells, cols = 3, rows = 2, label }: { cells: SketchCell[]; cols?: number; rows?: number; label?: string }) {
  const { t } = useI18n();
  return (
    <figure className="tb-sketch">
      <div className="tb-sketch-page" style={{ width: 200, aspectRatio: '210 / 297' }}>
        <div className="tb-sketch-header">{t('toolbox.preview.page')}</div>
        <div className="tb-sketch-grid"
          style={{ left: 12, right: 12, gridTemplateColumns: `repeat(${cols}, 1fr)`, gridTemplateRows: `repeat(${rows}, 1fr)` }}>
          {cells.map((c, i) => (
            <div key={i} className={c.ok ? 'tb-sketch-cell' : 'tb-sketch-cell missing'}
              title={c.ok ? undefined : t('toolbox.preview.missing.cell', { n: c.n })}>
              <div className="tb-sketch-img">{c.ok ? null : t('toolbox.preview.missing')}</div>
              <div className="tb-sketch-caption">{t('toolbox.preview.caption', { n: c.n })}</div>
            </div>
          ))}
        </div>
        <div className="tb-sketch-footer" />
      </div>
      {label ? <figcaption>{label}</figcaption> : null}
    </figure>
  );
}

export function Card({ title, hint, actions, children, className }: {
  title: string;
  hint?: string;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <section className={className ? `tb-card ${className}` : 'tb-card'} aria-label={title}>
      <header className="tb-card-head">
        <span className="tb-card-title">{title}</span>
        {hint ? <span className="tb-card-hint">{hint}</span> : null}
        <span className="tb-card-actions">{actions}</span>
      </header>
      {children}
    </section>
  );
}

/** The placeholder of an empty input list. */
export function DropPlaceholder() {
  const { t } = useI18n();
  return (
    <div className="tb-drop">
      <strong>{t('toolbox.drop.docx.title')}</strong>
      <span>{t('toolbox.drop.docx.hint')}</span>
    </div>
  );
}

/** The "＋ Choose files" button of an input card. */
export function PickButton({ onPick, disabled }: { onPick: () => void; disabled: boolean }) {
  const { t } = useI18n();
  return (
    <button type="button" className="btn" onClick={onPick} disabled={disabled}>
      {'＋ '}{t('toolbox.action.pick.docx.short')}
    </button>
  );
}

/** One input document: its file name with the whole path as tooltip, then the row's buttons. */
export function InputRow({ path, index, children }: { path: string; index?: number; children?: ReactNode }) {
  return (
    <li className="tb-row">
      {index !== undefined ? <span className="tb-row-index">{index}</span> : null}
      <span className="tb-row-name" title={path}>{fileNameOf(path)}</span>
      <span className="tb-row-actions">{children}</span>
    </li>
  );
}

/**
 * An input document's row with its open and reveal buttons, then `children` (further buttons);
 * `folderTitle` names the reveal button where a panel words it otherwise.
 */
export function DocxRow({ path, folderTitle, onError, children }: {
  path: string;
  folderTitle?: string;
  onError: (text: string) => void;
  children?: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <InputRow path={path}>
      <SmallButton label="↗" title={t('toolbox.action.open.file')} onClick={() => openPath(path, false, onError)} />
      <SmallButton label="⌘" title={folderTitle ?? t('toolbox.action.open.containing')} onClick={() => openPath(path, true, onError)} />
      {children}
    </InputRow>
  );
}

/** Asks for one document: a .docx becomes the input, anything else or a failure shows as an error. */
export async function pickOneDocxInput(onInput: (path: string) => void, onError: (text: string) => void): Promise<void> {
  onError('');
  try {
    const picked = await pickOneDocx();
    if (picked === 'bad') onError(t('toolbox.err.bad.docx'));
    else if (picked) onInput(picked);
  } catch (e) {
    onError(errorTextForm(e));
  }
}

/** The input card of a panel that takes one document: its row or the placeholder, then `children`. */
export function OneDocxCard({ input, busy, onPick, onError, folderTitle, children }: {
  input: string;
  busy: boolean;
  onPick: () => void;
  onError: (text: string) => void;
  folderTitle?: string;
  children?: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <Card title={t('toolbox.label.input')} hint={t('toolbox.hint.docx.only')} actions={<PickButton onPick={onPick} disabled={busy} />}>
      {input ? (
        <ul className="tb-list">
          <DocxRow path={input} folderTitle={folderTitle} onError={onError} />
        </ul>
      ) : <DropPlaceholder />}
      {children}
    </Card>
  );
}

export function SmallButton({ label, title, onClick, disabled }: { label: ReactNode; title: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="tb-mini" title={title} aria-label={title} onClick={onClick} disabled={disabled}>
      {label}
    </button>
  );
}

export function RemoveButton({ title, onClick, disabled }: { title: string; onClick: () => void; disabled?: boolean }) {
  return <SmallButton label={<Icon name="close" size={12} />} title={title} onClick={onClick} disabled={disabled} />;
}

/** The result card: "✓ " and the summary, then its buttons. */
export function ResultCard({ text, children }: { text: string; children?: ReactNode }) {
  const { t } = useI18n();
  return (
    <Card title={t('toolbox.label.result')} className="tb-result">
      <div className="tb-result-line" role="status">{`✓ ${text}`}</div>
      <div className="tb-result-actions">{children}</div>
    </Card>
  );
}

export function ErrorBox({ text }: { text: string }) {
  return text ? <div className="tb-error" role="alert">{text}</div> : null;
}

/** A history cell naming a file, with its open and folder buttons. */
export function PathCell({ path, openTitle, folderTitle, onError, open = true }: {
  path: string;
  openTitle?: string;
  folderTitle: string;
  onError: (text: string) => void;
  open?: boolean;
}) {
  const { t } = useI18n();
  return (
    <div className="tb-path-cell">
      <span className="tb-path-name" title={path}>{fileNameOf(path)}</span>
      {open ? (
        <button type="button" className="tb-link" title={openTitle} onClick={() => openPath(path, false, onError)}>
          {t('toolbox.action.open')}
        </button>
      ) : null}
      <button type="button" className="tb-link" title={folderTitle} onClick={() => openPath(path, true, onError)}>
        {t('toolbox.action.folder')}
      </button>
    </div>
  );
}

/** The shell's path rule, for tooltips that show the path the open buttons use. */
export const shellPath = normalizeShellPath;

export function HistoryTable({ title, hint, headers, children }: { title: string; hint?: string; headers: string[]; children: ReactNode }) {
  return (
    <section className="tb-history" aria-label={title}>
      <header className="tb-card-head">
        <span className="tb-card-title">{title}</span>
        {hint ? <span className="tb-card-hint">{hint}</span> : null}
      </header>
      <table className="tb-table">
        <thead>
          <tr>{headers.map((h) => <th key={h}>{h}</th>)}</tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </section>
  );
}

/**
 * A tool's history: read once when the panel opens (a failure leaves it empty; the next run's
 * save replaces the file), and `record` to put new runs at its head, keep ten and save them.
 * The list lives in a reference as well as in state, so that runs recorded one right after
 * the other each build on the latest list.
 */
export function useToolHistory<T>(
  load: () => Promise<unknown[]>,
  save: (records: T[]) => Promise<unknown>,
  errorKey: string,
  onError: (text: string) => void,
): { list: T[]; record: (added: T[]) => void } {
  const [list, setList] = useState<T[]>([]);
  const ref = useRef<T[]>([]);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  useEffect(() => {
    let live = true;
    load().then(
      (records) => {
        if (!live || !Array.isArray(records)) return;
        ref.current = records as T[];
        setList(records as T[]);
      },
      () => {
        // An unreadable history shows empty, without a message; the next run saves a fresh list.
      },
    );
    return () => {
      live = false;
    };
    // The loader is fixed per panel.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const record = useCallback(
    (added: T[]) => {
      const next = prependHistory(ref.current, added);
      ref.current = next;
      setList(next);
      save(next).catch((e) => errorRef.current(t(errorKey, { detail: errorTextForm(e) })));
    },
    [save, errorKey],
  );
  return { list, record };
}

/**
 * Runs a tool's work with the panel busy and the navigation guard held; a failure is shown
 * through `onError`.
 */
export async function runBusy(setBusy: (busy: boolean) => void, onError: (text: string) => void, work: () => Promise<void>): Promise<void> {
  setBusy(true);
  const release = acquireBusyGuard();
  try {
    await work();
  } catch (e) {
    onError(errorTextForm(e));
  } finally {
    release();
    setBusy(false);
  }
}

/** Remembers the folder a result went to; the page does not wait, and a failure changes nothing for the user. */
export function rememberFolder(folder: string): void {
  appApi.rememberOutputDir(folder).catch(() => {
    // Only the next proposal is affected; the run itself succeeded.
  });
}
