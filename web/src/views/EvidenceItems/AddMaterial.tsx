// The import side of the evidence-items tab: the copy-into-case setting, the three add
// buttons, the drop zone, the continuous-sequence dialog, the image-set dialog and the chooser
// for several dropped videos.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatClock } from '../../time';
import { appErrorText } from '../../index/appError';
import { flushCaseInfo, restoreStoredCaseInfo } from '../../index/caseWrites';
import { caseInfoSnapshot, updateCaseInfo } from '../../index/currentCase';
import { onFileDrop, openDialog } from '../../index/host';
import { lastPathSegment } from '../../index/paths';
import { Icon } from '../shared/Icon';
import {
  fileTimeline, formatAspectRatio, formatBytes, formatDurationText, formatResolution,
  formatShortDateTime, formatTimelineTime, resolutionGroupLabel, resolutionGroupLabelWithRatio, videoExtensions,
} from '../shared/workspaceUtils';
import {
  addImageSet, addSequence, addVideosReporting, imageExtensions, keepRegularFiles, sortDropped, type AddContext,
  type SequenceEntry,
} from './addMaterial';
import { probe, probeFields } from './background';
import { Modal } from '../shared/Modal';

const asList = (answer: unknown): string[] =>
  Array.isArray(answer) ? answer.filter((p): p is string => typeof p === 'string') : typeof answer === 'string' ? [answer] : [];

/** The copy-into-case setting: a choice while the case has no material, a locked chip after. */
export function CopyToCaseBlock({ locked }: { locked: boolean }) {
  const { t } = useI18n();
  const [on, setOn] = useState(() => caseInfoSnapshot()?.copyVideosToCase === true);
  if (locked) return null;
  // The store reports a save that fails; the box then shows the stored setting again.
  const change = (value: boolean) => {
    setOn(value);
    try {
      updateCaseInfo({ copyVideosToCase: value });
    } catch {
      // No case open: nothing was changed.
      setOn(!value);
      return;
    }
    flushCaseInfo().catch(() => {
      restoreStoredCaseInfo(['copyVideosToCase']);
      setOn(caseInfoSnapshot()?.copyVideosToCase === true);
    });
  };
  return (
    <section className="ev-copy">
      <div className="ev-copy-head">
        <span className="ev-tag pre">{t('projects.copy.pre')}</span>
        <h3>{t('projects.copy.heading')}</h3>
      </div>
      <label className="ev-copy-check">
        <input type="checkbox" checked={on} onChange={(e) => change(e.target.checked)} />
        {t('projects.copy.label')}
      </label>
      <div className="ev-copy-hint">{t('projects.copy.hint')}</div>
      <div className="ev-copy-warn">
        <Icon name="warning" className="warning" /> {t('projects.copy.warn')}
      </div>
    </section>
  );
}

export function CopyToCaseChip() {
  const { t } = useI18n();
  const on = caseInfoSnapshot()?.copyVideosToCase === true;
  return (
    <span className={on ? 'ev-copy-chip on' : 'ev-copy-chip'} title={t('projects.copy.locked')}>
      {t(on ? 'projects.copy.chip.on' : 'projects.copy.chip.off')} · {t('projects.copy.chip.locked')}
    </span>
  );
}

type ProbedEntry = SequenceEntry & { probing?: boolean };

function SequenceDialog(props: {
  entries: ProbedEntry[];
  name: string;
  onName: (v: string) => void;
  onPick: () => void;
  onRemove: (paths: string[]) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const { entries, name } = props;
  const running = entries.filter((e) => e.probing).length;
  const groups: { label: string; entries: ProbedEntry[] }[] = [];
  for (const e of entries) {
    const label = e.probing || (!e.meta && !e.error) ? t('vidinfo.group.unknown_resolution') : resolutionGroupLabel(e);
    let g = groups.find((x) => x.label === label);
    if (!g) groups.push((g = { label, entries: [] }));
    g.entries.push(e);
  }
  const metaOf = (path: string) => {
    const m = entries.find((e) => e.path === path)?.meta;
    return m ? probeFields(m) : undefined;
  };
  const timelines = groups.map((g) => fileTimeline(g.entries.map((e) => e.path), metaOf));
  const gaps = timelines.flat().filter((x) => x.kind === 'gap');
  const overlaps = timelines.flat().filter((x) => x.kind === 'overlap');
  const sum = (xs: { gapMs?: number; overlapMs?: number }[]) => xs.reduce((s, x) => s + (x.gapMs ?? x.overlapMs ?? 0), 0) / 1000;

  return (
    <Modal label={t('project_settings.sequence.title')} className="ev-seq" onClose={props.onCancel}>
      <div className="modal-title">{t('project_settings.sequence.title')}</div>
      <label className="ev-field">
        <span>{t('project_settings.sequence.name.label')}</span>
        <input
          value={name}
          placeholder={t('project_settings.sequence.name.placeholder')}
          onChange={(e) => props.onName(e.target.value)}
        />
      </label>
      <div className="ev-seq-bar">
        <button type="button" className="btn" onClick={props.onPick}>
          {t('project_settings.sequence.pick')}
        </button>
        <span className="ev-tag">{t('project_settings.sequence.selected', { count: entries.length })}</span>
      </div>
      <div className="ev-seq-list">
        {entries.length === 0 ? (
          <div className="ev-muted">{t('project_settings.pending.empty')}</div>
        ) : (
          <>
            <div className="ev-seq-summary">
              {running > 0 ? (
                <span>
                  <Icon name="refresh" className="spin" size={12} />{' '}
                  {t('project_settings.pending.analyzing', { done: entries.length - running, total: entries.length })}
                </span>
              ) : (
                <span>{t('project_settings.pending.summary', { files: entries.length, groups: groups.length })}</span>
              )}
              {gaps.length > 0 ? (
                <span className="warn">{t('project_settings.pending.gaps.total', { count: gaps.length, duration: formatClock(sum(gaps)) })}</span>
              ) : null}
              {overlaps.length > 0 ? (
                <span className="warn">
                  {t('project_settings.pending.overlaps.total', { count: overlaps.length, duration: formatClock(sum(overlaps)) })}
                </span>
              ) : null}
            </div>
            {groups.map((g, gi) => {
              const line = timelines[gi]!;
              const gGaps = line.filter((x) => x.kind === 'gap');
              const gOverlaps = line.filter((x) => x.kind === 'overlap');
              const first = g.entries[0]!;
              return (
                <div key={g.label} className="ev-seq-group">
                  <div className="ev-seq-group-head">
                    <b title={t('project_settings.pending.group.title')}>{resolutionGroupLabelWithRatio(g.label, first)}</b>
                    <span>{t('project_settings.pending.group.clips', { count: g.entries.length })}</span>
                    {gGaps.length > 0 ? (
                      <span className="warn">{t('project_settings.pending.group.gap', { duration: formatClock(sum(gGaps)) })}</span>
                    ) : null}
                    {gOverlaps.length > 0 ? (
                      <span className="warn">
                        {t('project_settings.pending.group.overlap', { duration: formatClock(sum(gOverlaps)) })}
                      </span>
                    ) : null}
                    <span className="grow" />
                    <button type="button" className="btn-link danger" onClick={() => props.onRemove(g.entries.map((e) => e.path))}>
                      {t('project_settings.pending.group.remove')}
                    </button>
                  </div>
                  {line.map((entry, k) => {
                    if (entry.kind !== 'file') {
                      const [key, ms, start, end] =
                        entry.kind === 'gap'
                          ? ['gap', entry.gapMs, entry.gapStartMs, entry.gapEndMs]
                          : ['overlap', entry.overlapMs, entry.overlapStartMs, entry.overlapEndMs];
                      return (
                        <div key={`${key}${k}`} className={`ev-seq-gap ${key}`}>
                          {t(`project_settings.pending.${key}`, {
                            duration: formatDurationText(ms / 1000),
                            start: formatTimelineTime(start),
                            end: formatTimelineTime(end),
                          })}
                        </div>
                      );
                    }
                    const e = g.entries.find((x) => x.path === entry.path)!;
                    const m = e.meta;
                    return (
                      <div key={entry.path} className="ev-seq-file">
                        <span className="ev-file-index">{k + 1}</span>
                        <span className="ev-file-name" title={entry.path}>
                          {lastPathSegment(entry.path)}
                        </span>
                        {m ? (
                          <>
                            <span className="ev-meta">{formatBytes(m.sizeBytes)}</span>
                            <span className="ev-meta">{formatClock(m.duration)}</span>
                            <span className="ev-meta">
                              {formatResolution(m.width, m.height)}
                              {formatAspectRatio(m.width, m.height) ? ` · ${formatAspectRatio(m.width, m.height)}` : ''}
                            </span>
                            <span className="ev-meta">{m.codec || '—'}</span>
                            <span className="ev-meta">{m.creationTime ? formatShortDateTime(m.creationTime) : '—'}</span>
                          </>
                        ) : e.error ? (
                          <span className="ev-meta err" title={e.error}>
                            {t('project_settings.meta.failed')}
                          </span>
                        ) : (
                          <span className="ev-meta muted">{t('project_settings.meta.reading')}</span>
                        )}
                        <span className="grow" />
                        <button
                          type="button"
                          className="btn-link danger"
                          title={t('project_settings.pending.remove.title')}
                          onClick={() => props.onRemove([entry.path])}
                        >
                          {t('project_settings.action.remove')}
                        </button>
                      </div>
                    );
                  })}
                </div>
              );
            })}
          </>
        )}
      </div>
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          {t('project_settings.action.cancel')}
        </button>
        <button type="button" className="primary" disabled={entries.length === 0} onClick={props.onConfirm}>
          {t('project_settings.sequence.confirm')}
        </button>
      </div>
    </Modal>
  );
}

/** The three add buttons, the drop zone and their dialogs. */
export function AddMaterial({ ctx }: { ctx: AddContext }) {
  const { t } = useI18n();
  const [hover, setHover] = useState(false);
  const [sequence, setSequence] = useState<ProbedEntry[] | null>(null);
  const [sequenceName, setSequenceName] = useState('');
  const [imagesOpen, setImagesOpen] = useState(false);
  const [imageName, setImageName] = useState('');
  const [chooser, setChooser] = useState<string[] | null>(null);
  const entriesRef = useRef<ProbedEntry[]>([]);
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;
  const imageNameRef = useRef(imageName);
  imageNameRef.current = imageName;

  const updateEntries = (f: (old: ProbedEntry[]) => ProbedEntry[]) => {
    entriesRef.current = f(entriesRef.current);
    setSequence([...entriesRef.current]);
  };

  const appendToSequence = async (paths: string[]) => {
    const regular = await keepRegularFiles(paths, ctxRef.current);
    const known = new Set(entriesRef.current.map((e) => e.path));
    const fresh = regular.filter((p) => !known.has(p));
    updateEntries((old) => [...old, ...fresh.map((path) => ({ path, probing: true }))]);
    for (const path of fresh) {
      try {
        const meta = await probe(path);
        updateEntries((old) => old.map((e) => (e.path === path ? { path, meta } : e)));
      } catch (e) {
        const error = appErrorText(e);
        updateEntries((old) => old.map((x) => (x.path === path ? { path, error } : x)));
      }
    }
  };

  const openSequence = (paths: string[] = []) => {
    if (!sequence) {
      entriesRef.current = [];
      setSequence([]);
    }
    if (paths.length > 0) void appendToSequence(paths);
  };

  const closeSequence = () => {
    entriesRef.current = [];
    setSequence(null);
    setSequenceName('');
  };

  const pickFiles = async (filterName: string, extensions: readonly string[]) =>
    asList(
      // A dialog that cannot open picks nothing.
      await openDialog({ multiple: true, directory: false, filters: [{ name: filterName, extensions: [...extensions] }] }).catch(
        () => null,
      ),
    );
  const pickVideos = () => pickFiles(t('project_settings.picker.video'), videoExtensions);

  const addVideos = async () => {
    const paths = await pickVideos();
    if (paths.length > 0) await addVideosReporting(paths, ctxRef.current);
  };

  const importImages = async (dropped?: string[]) => {
    const name = imageNameRef.current.trim();
    setImagesOpen(false);
    setImageName('');
    const paths = dropped ?? (await pickFiles(t('project_settings.add.images.filter'), imageExtensions));
    if (paths.length > 0) await addImageSet(name, paths, ctxRef.current);
  };

  // Files dropped on the window while the tab is shown.
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    void onFileDrop((e) => {
      if (e.type === 'enter' || e.type === 'over') {
        setHover(true);
        return;
      }
      setHover(false);
      if (e.type !== 'drop' || e.paths.length === 0) return;
      const { images, videos } = sortDropped(e.paths);
      if (images.length === 0 && videos.length === 0) ctxRef.current.notice(t('project_settings.drop.unsupported'));
      else if (images.length > 0 && videos.length > 0) ctxRef.current.notice(t('project_settings.drop.mixed'));
      else if (images.length > 0) void importImages(images);
      else if (videos.length === 1) void addVideosReporting(videos, ctxRef.current);
      else setChooser(videos);
    }).then(
      (unsubscribe) => {
        if (gone) unsubscribe();
        else off = unsubscribe;
      },
      // Without the host's drop events the buttons still add material; dropping does nothing.
      () => {},
    );
    return () => {
      gone = true;
      off?.();
    };
  }, [t]);

  const addButtons = [
    { key: 'normal', action: () => void addVideos() },
    { key: 'sequence', action: () => openSequence() },
    { key: 'images', action: () => setImagesOpen(true) },
  ] as const;

  return (
    <div className="ev-add">
      <div className="ev-add-buttons">
        {addButtons.map((b) => (
          <button
            key={b.key}
            type="button"
            className={b.key === 'normal' ? 'btn primary' : 'btn btn-tint'}
            title={t(`project_settings.add.${b.key}.hint`)}
            onClick={b.action}
          >
            {t(`project_settings.add.${b.key}.title`)}
          </button>
        ))}
      </div>
      <div className={hover ? 'ev-drop hover' : 'ev-drop'}>
        <Icon name="folder" size={18} className="muted" />
        <div>
          <div className="ev-drop-title">{t('project_settings.drop.title')}</div>
          <div className="ev-drop-hint">{t('project_settings.drop.hint')}</div>
        </div>
      </div>

      {sequence ? (
        <SequenceDialog
          entries={sequence}
          name={sequenceName}
          onName={setSequenceName}
          onPick={() =>
            void pickVideos().then((paths) => {
              if (paths.length > 0) void appendToSequence(paths);
            })
          }
          onRemove={(paths) => updateEntries((old) => old.filter((e) => !paths.includes(e.path)))}
          onCancel={closeSequence}
          onConfirm={() => {
            const entries = entriesRef.current;
            const name = sequenceName;
            void addSequence(name, entries, ctxRef.current).then((added) => added && closeSequence());
          }}
        />
      ) : null}

      {imagesOpen ? (
        <Modal label={t('project_settings.add.images.title')} className="ev-images" onClose={() => setImagesOpen(false)}>
          <div className="modal-title">{t('project_settings.add.images.title')}</div>
          <label className="ev-field">
            <span>{t('project_settings.add.images.name.label')}</span>
            <input
              autoFocus
              value={imageName}
              placeholder={t('project_settings.add.images.name.placeholder')}
              onChange={(e) => setImageName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void importImages();
                else if (e.key === 'Escape') setImagesOpen(false);
              }}
            />
          </label>
          <div className="modal-actions">
            <button type="button" onClick={() => setImagesOpen(false)}>
              {t('project_settings.action.cancel')}
            </button>
            <button type="button" className="primary" onClick={() => void importImages()}>
              {t('project_settings.add.images.pick')}
            </button>
          </div>
        </Modal>
      ) : null}

      {chooser ? (
        <Modal label={t('project_settings.drop.chooserTitle', { n: chooser.length })} className="ev-chooser" onClose={() => setChooser(null)}>
          <div className="modal-title">{t('project_settings.drop.chooserTitle', { n: chooser.length })}</div>
          <div className="cl-import-choices">
            <button
              type="button"
              className="cl-choice"
              onClick={() => {
                const paths = chooser;
                setChooser(null);
                void addVideosReporting(paths, ctxRef.current, true);
              }}
            >
              <span className="cl-choice-title">{t('project_settings.drop.asIndependent')}</span>
              <span className="cl-choice-hint">{t('project_settings.drop.asIndependentHint')}</span>
            </button>
            <button
              type="button"
              className="cl-choice"
              onClick={() => {
                const paths = chooser;
                setChooser(null);
                openSequence(paths);
              }}
            >
              <span className="cl-choice-title">{t('project_settings.drop.asSequence')}</span>
              <span className="cl-choice-hint">{t('project_settings.drop.asSequenceHint')}</span>
            </button>
          </div>
          <div className="modal-actions">
            <button type="button" onClick={() => setChooser(null)}>
              {t('project_settings.drop.cancel')}
            </button>
          </div>
        </Modal>
      ) : null}
    </div>
  );
}
