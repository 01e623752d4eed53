// The table of the evidence item's videos and image sets: nine resizable columns, one row per
// video, and under the expanded row one line per file with its data, hash and trust marks. A
// row is reached with Tab and expands or collapses with Enter or Space as with a click. Where
// the columns do not fit the box, the table gives way step by step (columns.ts, GIVE_WAY); the
// values of the columns that went show in the expanded part of their row.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { lastPathSegment } from '../../index/paths';
import type { FileMeta, ProjectView, VideoView } from '../../index/types';
import { formatClock, formatTimestamp } from '../../time';
import { Icon } from '../shared/Icon';
import {
  fileStartTime, formatAspectRatio, formatBytes, formatResolution, formatShortDateTime,
} from '../shared/workspaceUtils';
import { filesOf } from './background';
import { columnTemplate, fitStep, hiddenColumns, isListColumn, resizedWidth, TRUST_COLUMN, type GivenWay } from './columns';

const HASH_PREFIX = 16;

export interface Renaming {
  path: string;
  text: string;
}

export interface VideoTableProps {
  project: ProjectView;
  widths: number[];
  onWidths: (widths: number[]) => void;
  missing: ReadonlySet<string>;
  /** True while the files' existence is being checked: `missing` may still change. */
  checking?: boolean;
  shotCounts: Readonly<Record<string, number>>;
  manual: boolean;
  selection: ReadonlySet<string>;
  onSelect: (path: string, on: boolean) => void;
  expanded: string | null;
  onExpand: (path: string | null) => void;
  renaming: Renaming | null;
  onRename: (r: Renaming | null) => void;
  onRenameCommit: () => void;
  dragLocked: boolean;
  onDropRow: (from: number, to: number) => void;
  onRemove: (video: VideoView) => void;
  onRelocate: (path: string) => void;
  copiedHash: string;
  onCopyHash: (hash: string) => void;
  trustHeader: ReactNode;
  /** The trust column's title as text, for the expanded part of a row when the column has gone. */
  trustTitle: string;
  categoryCell: (video: VideoView) => ReactNode;
  trustCell: (video: VideoView) => ReactNode;
  fileTrust: (video: VideoView, path: string) => ReactNode;
}

const displayName = (v: VideoView) => v.name || lastPathSegment(v.path);

function FileLine(props: {
  video: VideoView;
  path: string;
  index: number;
  multi: boolean;
  missing: boolean;
  copiedHash: string;
  onCopyHash: (hash: string) => void;
  onRelocate: (path: string) => void;
  fileTrust: ReactNode;
}) {
  const { t } = useI18n();
  const { video, path, index, multi, missing, copiedHash, onCopyHash, onRelocate, fileTrust } = props;
  const meta: FileMeta | undefined = video.filesMeta[path];
  const hasData = meta && (meta.sizeBytes != null || !!meta.creationTime || meta.duration != null);
  const start = fileStartTime(meta);
  const ratio = formatAspectRatio(meta?.width, meta?.height);
  const hash = meta?.hash ?? '';
  return (
    <div className={missing ? 'ev-file missing' : 'ev-file'}>
      {multi ? <span className="ev-file-index">{index + 1}</span> : null}
      <span className="ev-file-name" title={path}>
        {lastPathSegment(path)}
      </span>
      {multi && index === 0 ? <span className="ev-badge first">{t('project_settings.clip.first.badge')}</span> : null}
      {hasData ? (
        <>
          {meta.sizeBytes != null ? (
            <span className="ev-meta">
              <em>{t('project_settings.meta.label.size')}</em> {formatBytes(meta.sizeBytes)}
            </span>
          ) : null}
          {meta.duration != null ? <span className="ev-meta">{formatClock(meta.duration)}</span> : null}
          {meta.width && meta.height ? (
            <span className="ev-meta">
              {formatResolution(meta.width, meta.height)}
              <span
                className="ev-muted"
                title={t(ratio ? 'project_settings.meta.ratio.title' : 'project_settings.meta.ratio.unknown')}
              >
                {' · '}
                {ratio || '—'}
              </span>
            </span>
          ) : null}
          {meta.codec ? <span className="ev-meta">{meta.codec}</span> : null}
          <span className="ev-meta">
            <em>{t('project_settings.meta.label.filmed')}</em>{' '}
            {start.ms !== null && start.estimated ? (
              <span title={t('project_settings.meta.time.estimated')}>~{formatTimestamp(start.ms, undefined, 'timeline')}</span>
            ) : meta.creationTime ? (
              formatShortDateTime(meta.creationTime)
            ) : (
              t('project_settings.meta.time.none')
            )}
          </span>
          {meta.embeddedLocation ? (
            <span className="ev-meta">
              <em>{t('project_settings.meta.label.location')}</em> {meta.embeddedLocation}
            </span>
          ) : null}
          {video.kind !== 'images' ? (
            hash ? (
              <span className="ev-meta ev-hash" title={t('project_settings.meta.hash.title', { hash })}>
                <button
                  type="button"
                  className="ev-icon-btn"
                  title={t(copiedHash === hash ? 'project_settings.meta.hash.copied' : 'project_settings.meta.hash.copy')}
                  onClick={(e) => {
                    e.stopPropagation();
                    onCopyHash(hash);
                  }}
                >
                  {copiedHash === hash ? '✓' : '⧉'}
                </button>
                <code>{hash.slice(0, HASH_PREFIX)}…</code>
              </span>
            ) : missing ? (
              <span className="ev-meta err">{t('project_settings.meta.file.missing')}</span>
            ) : (
              <span className="ev-meta" title={t('project_settings.meta.hash.pending')}>
                <Icon name="refresh" className="spin" size={12} /> {t('project_settings.meta.calculating')}
              </span>
            )
          ) : null}
          {missing ? <span className="ev-badge missing">{t('project_settings.meta.file.missing.badge')}</span> : null}
        </>
      ) : (
        <span className={missing ? 'ev-meta err' : 'ev-meta muted'}>
          {t(missing ? 'project_settings.meta.file.missing.relocate' : 'project_settings.meta.none')}
        </span>
      )}
      {missing ? (
        <button
          type="button"
          className="btn btn-tint ev-relocate"
          title={t('project_settings.relocate.pick.hint')}
          onClick={(e) => {
            e.stopPropagation();
            onRelocate(path);
          }}
        >
          {t('project_settings.action.relocate')}
        </button>
      ) : null}
      {video.kind === 'images' || multi ? <span className="ev-file-trust">{fileTrust}</span> : null}
    </div>
  );
}

export function VideoTable(props: VideoTableProps) {
  const { t } = useI18n();
  const { project, widths, onWidths, missing, shotCounts, manual, selection, expanded, renaming } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const mirror = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState(0);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [given, setGiven] = useState<GivenWay>([]);
  const [boxWidth, setBoxWidth] = useState(0);
  const hidden = hiddenColumns(given);

  // The box's width, as it changes.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setBoxWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setBoxWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Measured before the browser paints: the table gives way, or takes room back, one step per
  // measure until it fits; a second scroll bar follows a table that is still wider than its box.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wider = el.scrollWidth - el.clientWidth > 1;
    const next = fitStep(given, el.clientWidth, wider);
    if (next !== given) {
      setGiven(next);
      return;
    }
    setOverflow(wider ? el.scrollWidth : 0);
  }, [given, boxWidth, widths, project.videos, missing, shotCounts, expanded, renaming, manual]);
  const follow = (from: HTMLDivElement | null, to: HTMLDivElement | null) => {
    if (from && to && Math.abs(from.scrollLeft - to.scrollLeft) > 1) to.scrollLeft = from.scrollLeft;
  };

  // A press outside every row closes the expanded one.
  useEffect(() => {
    if (!expanded) return;
    const away = (e: MouseEvent) => {
      if (!(e.target as Element).closest?.('.ev-row, .ev-files, .modal-overlay, .ev-menu')) props.onExpand(null);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [expanded, props]);

  const startResize = (col: number) => (e: React.PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const x0 = e.clientX;
    const w0 = widths[col]!;
    const move = (ev: PointerEvent) => {
      const next = [...widths];
      next[col] = resizedWidth(w0, ev.clientX - x0);
      onWidths(next);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const heads: ReactNode[] = [
    t('project_settings.header.index'),
    t('project_settings.header.name'),
    t('project_settings.header.cats'),
    props.trustHeader,
    t('project_settings.header.clips'),
    t('project_settings.header.duration'),
    t('project_settings.header.shots'),
    t('project_settings.header.transcode'),
    t('project_settings.header.actions'),
  ];
  const last = heads.length - 1;
  const listClass = (i: number) => (isListColumn(i) ? ' list' : '');

  /** A video's nine cells, by column. */
  const cellsOf = (v: VideoView, i: number): { node: ReactNode; className: string; title?: string }[] => {
    const files = filesOf(v);
    const gone = files.filter((p) => missing.has(p));
    const total = files.reduce((s, p) => s + (v.filesMeta[p]?.duration ?? 0), 0);
    const transcoded = files.filter((p) => v.filesMeta[p]?.transcodedPath).length;
    const isRenaming = renaming?.path === v.path;
    return [
      { className: 'num', node: i + 1 },
      {
        className: 'name',
        node: (
          <>
            <span className="ev-name-line">
              {manual ? (
                <input
                  type="checkbox"
                  checked={selection.has(v.path)}
                  title={t('project_settings.row.select.hint')}
                  aria-label={t('project_settings.row.select.hint')}
                  onClick={(e) => e.stopPropagation()}
                  onChange={(e) => props.onSelect(v.path, e.target.checked)}
                />
              ) : null}
              {isRenaming ? (
                <input
                  className="ev-rename"
                  autoFocus
                  value={renaming.text}
                  aria-label={t('project_settings.row.rename.hint')}
                  onClick={(e) => e.stopPropagation()}
                  onChange={(e) => props.onRename({ path: v.path, text: e.target.value })}
                  onBlur={props.onRenameCommit}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') props.onRenameCommit();
                    else if (e.key === 'Escape') {
                      e.preventDefault();
                      props.onRename(null);
                    }
                  }}
                />
              ) : (
                <>
                  <span className="ev-name" title={v.path}>
                    {displayName(v)}
                  </span>
                  <button
                    type="button"
                    className="ev-icon-btn ev-rename-btn"
                    title={t('project_settings.row.rename.hint')}
                    aria-label={t('project_settings.row.rename.hint')}
                    onClick={(e) => {
                      e.stopPropagation();
                      props.onRename({ path: v.path, text: displayName(v) });
                    }}
                  >
                    <Icon name="edit" size={12} />
                  </button>
                </>
              )}
            </span>
            {v.kind === 'images' ? (
              <span className="ev-tag images">{t('project_settings.row.images.tag')}</span>
            ) : files.length > 1 ? (
              <span className="ev-tag seq">{t('project_settings.row.seq.tag')}</span>
            ) : null}
            {gone.length > 0 ? (
              <span className="ev-badge missing" title={t('project_settings.row.missing.hint', { paths: gone.join(t('common.list.sep')) })}>
                {t('project_settings.row.missing.count', { count: gone.length })}
              </span>
            ) : null}
          </>
        ),
      },
      { className: '', node: props.categoryCell(v) },
      { className: '', node: props.trustCell(v) },
      { className: 'num', node: files.length },
      {
        className: 'num',
        title: t('project_settings.row.duration.title', { total: total.toFixed(1), position: v.position.toFixed(1) }),
        node: total > 0 ? formatClock(total) : '—',
      },
      { className: 'num', title: t('project_settings.row.shots.hint'), node: v.id ? (shotCounts[v.id] ?? 0) : '—' },
      {
        className: 'num',
        title: t(
          transcoded === 0
            ? 'project_settings.row.transcode.none.hint'
            : transcoded === files.length
              ? 'project_settings.row.transcode.all.hint'
              : 'project_settings.row.transcode.partial.hint',
        ),
        node:
          transcoded === 0
            ? '—'
            : transcoded === files.length
              ? t('project_settings.row.transcoded')
              : t('project_settings.row.transcoded.partial', { done: transcoded, total: files.length }),
      },
      {
        className: 'actions',
        node: (
          <button
            type="button"
            className="ev-icon-btn danger"
            title={t('project_settings.row.remove.hint')}
            aria-label={t('project_settings.row.remove.hint')}
            onClick={(e) => {
              e.stopPropagation();
              props.onRemove(v);
            }}
          >
            <Icon name="delete" />
          </button>
        ),
      },
    ];
  };

  return (
    <div className="ev-table-wrap" aria-busy={props.checking ?? false}>
      <div
        className="ev-table-scroll"
        ref={scroller}
        onScroll={() => follow(scroller.current, mirror.current)}
      >
        <div className="ev-table" role="table" style={{ gridTemplateColumns: columnTemplate(widths, given) }}>
          <div className="ev-thead" role="row">
            {heads.map((h, i) =>
              hidden.has(i) ? null : (
                <div key={i} className={`ev-th${listClass(i)}`} role="columnheader" title={typeof h === 'string' ? h : undefined}>
                  {h}
                  {i < last ? <span className="ev-grip" title={t('cls.split.col')} onPointerDown={startResize(i)} /> : null}
                </div>
              ),
            )}
          </div>
          {project.videos.map((v, i) => {
            const files = filesOf(v);
            const isOpen = expanded === v.path;
            const cls = ['ev-row', v.done ? 'done' : '', isOpen ? 'open' : '', dragFrom === i ? 'dragging' : '']
              .filter(Boolean)
              .join(' ');
            const cells = cellsOf(v, i);
            const away = cells.map((c, k) => ({ ...c, k })).filter(({ k }) => hidden.has(k));
            return (
              <div key={v.id || v.path} className="ev-row-group">
                <div
                  className={cls}
                  role="row"
                  draggable={!props.dragLocked && !renaming}
                  onDragStart={(e) => {
                    setDragFrom(i);
                    e.dataTransfer.effectAllowed = 'move';
                  }}
                  onDragEnd={() => setDragFrom(null)}
                  onDragOver={(e) => dragFrom !== null && e.preventDefault()}
                  onDrop={(e) => {
                    e.preventDefault();
                    if (dragFrom !== null) props.onDropRow(dragFrom, i);
                    setDragFrom(null);
                  }}
                  tabIndex={0}
                  aria-expanded={isOpen}
                  onClick={() => {
                    if (renaming) return;
                    props.onExpand(isOpen ? null : v.path);
                  }}
                  onKeyDown={(e) => {
                    // Only keys pressed on the row itself: its buttons and fields keep theirs.
                    if (e.target !== e.currentTarget || renaming) return;
                    if (e.key !== 'Enter' && e.key !== ' ') return;
                    e.preventDefault();
                    props.onExpand(isOpen ? null : v.path);
                  }}
                >
                  {cells.map((c, k) =>
                    hidden.has(k) ? null : (
                      <div key={k} className={`ev-td${c.className ? ` ${c.className}` : ''}${listClass(k)}`} role="cell" title={c.title}>
                        {c.node}
                      </div>
                    ),
                  )}
                </div>
                {isOpen ? (
                  <div className="ev-files">
                    {away.length > 0 ? (
                      <dl className="ev-away">
                        {away.map(({ k, node, title }) => (
                          <div key={k} className="ev-away-item" title={title}>
                            <dt>{k === TRUST_COLUMN ? props.trustTitle : heads[k]}</dt>
                            <dd>{node}</dd>
                          </div>
                        ))}
                      </dl>
                    ) : null}
                    {files.map((p, k) => (
                      <FileLine
                        key={p}
                        video={v}
                        path={p}
                        index={k}
                        multi={files.length > 1}
                        missing={missing.has(p)}
                        copiedHash={props.copiedHash}
                        onCopyHash={props.onCopyHash}
                        onRelocate={props.onRelocate}
                        fileTrust={props.fileTrust(v, p)}
                      />
                    ))}
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
      </div>
      {overflow ? (
        <div className="ev-mirror" ref={mirror} onScroll={() => follow(mirror.current, scroller.current)}>
          <div style={{ width: overflow, height: 1 }} />
        </div>
      ) : null}
    </div>
  );
}
