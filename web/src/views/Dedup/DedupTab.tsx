// The duplicates tab: scans the evidence item's raw screenshot folder, groups near-duplicates in
// the page and deletes the images (and their shot records) the user marks as surplus.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText, isAppError } from '../../index/appError';
import { resolveCasePath, toCaseRelPath } from '../../index/casePaths';
import { activeProjectView } from '../../index/currentCase';
import { demoBlocked, useDemoMode } from '../../index/demoMode';
import { mediaServerBaseCached } from '../../index/mediaClient';
import { acquireBusyGuard } from '../../index/navGuard';
import { rawShotDir } from '../../index/projectDefaults';
import { Icon } from '../shared/Icon';
import { deleteShot } from '../../shots/shotHelpers';
import { fileUrl } from '../../shots/shots';
import { startDedupGrouper } from './dedupGrouper';
import {
  groupCounts, imagesToDelete, progressPercent, shotTimeLabel, toggleMark, withoutDeleted,
  type DedupGroup, type DedupImage, type DedupMark,
} from './dedupGroups';
import './dedup.css';

const CARD_MIN = 140;
const CARD_MAX = 400;
const CARD_DEFAULT = 252;
// Cards drawn at first, and added each time the end of the drawn ones comes within a screen of
// the view: thousands of cards at once would hold the page up for a long moment.
const CARDS_FIRST = 60;
const CARDS_MORE = 120;

/**
 * Deletes images one after the other through the shot deletion; answers the paths deleted and
 * the names that could not be (a failure does not stop the others).
 */
export async function deleteImages(images: readonly DedupImage[]): Promise<{ deleted: Set<string>; failed: string[] }> {
  const deleted = new Set<string>();
  const failed: string[] = [];
  for (const img of images) {
    try {
      await deleteShot(img.path, toCaseRelPath(img.path));
      deleted.add(img.path);
    } catch (e) {
      console.warn('[dedup] delete failed', img.path, e);
      failed.push(img.name);
    }
  }
  return { deleted, failed };
}

export default function DedupTab() {
  const { t } = useI18n();
  const demo = useDemoMode();
  const [item] = useState(() => activeProjectView());
  const raw = rawShotDir(item);
  const folder = raw ? resolveCasePath(raw) : null;
  const [analysed, setAnalysed] = useState<DedupImage[] | null>(null);
  const [groups, setGroups] = useState<DedupGroup[]>([]);
  const [groupedAt, setGroupedAt] = useState<number | null>(null);
  const [cardBudget, setCardBudget] = useState(CARDS_FIRST);
  const [running, setRunning] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [threshold, setThreshold] = useState(() => {
    const p = Number(item.dedup?.precision);
    return Number.isFinite(p) ? Math.min(100, Math.max(0, Math.round(p))) : 92;
  });
  const [marks, setMarks] = useState<Map<string, DedupMark>>(new Map());
  const [cardWidth, setCardWidth] = useState(CARD_DEFAULT);
  const [notice, setNotice] = useState('');
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [aborting, setAborting] = useState(false);
  const [base, setBase] = useState('');
  const runRef = useRef(0);
  const finishedRef = useRef(false);
  const lastDoneRef = useRef(0);
  const tabRef = useRef<HTMLDivElement | null>(null);
  const moreRef = useRef<HTMLDivElement | null>(null);
  const [grouper] = useState(startDedupGrouper);
  // Counts the groupings asked for; an answer is shown only while no later one was asked for or
  // the groups changed otherwise (a deletion).
  const groupingRef = useRef(0);
  const thresholdRef = useRef(threshold);

  useEffect(() => {
    let alive = true;
    // The worker starts now, so that it is ready once a scan answers.
    grouper.warm();
    mediaServerBaseCached().then(
      (b) => alive && setBase(b),
      (e) => console.warn('[dedup] media server unknown', e),
    );
    return () => {
      alive = false;
      grouper.stop();
      // Leaving the tab stops a scan that may still run; there is nothing to report if none does.
      appApi.cancelAnalyze().catch(() => {});
    };
  }, [grouper]);

  // Slider steps group the list as it stands, without the images deleted since the scan.
  useEffect(() => {
    if (analysed) grouper.setImages(analysed);
  }, [analysed, grouper]);

  // A scan reports every file; the bar is drawn at most about once a frame (the first report at
  // once, the newest of the others when the frame comes), so that a folder of thousands of small
  // pictures does not queue thousands of drawings before its answer.
  const progressRef = useRef<{ done: number; total: number } | null>(null);
  const progressFrameRef = useRef(0);
  const showProgress = (p: { done: number; total: number }) => {
    if (progressFrameRef.current !== 0) {
      progressRef.current = p;
      return;
    }
    setProgress(p);
    progressRef.current = null;
    progressFrameRef.current = requestAnimationFrame(() => {
      progressFrameRef.current = 0;
      if (!finishedRef.current && progressRef.current) setProgress(progressRef.current);
      progressRef.current = null;
    });
  };

  const showGroups = (grouped: DedupGroup[], at: number) => {
    setGroups(grouped);
    setGroupedAt(at);
    setCardBudget(CARDS_FIRST);
  };

  const analyse = async () => {
    if (demoBlocked()) return;
    if (!folder) {
      setNotice(t('dedup.notice.no.dir'));
      return;
    }
    const run = ++runRef.current;
    finishedRef.current = false;
    lastDoneRef.current = 0;
    setRunning(true);
    const release = acquireBusyGuard();
    setProgress({ done: 0, total: 0 });
    setNotice('');
    try {
      const result = await appApi.analyzeDir(folder, (payload) => {
        const p = payload as { done?: unknown; total?: unknown };
        const done = Number(p?.done);
        const total = Number(p?.total);
        if (run !== runRef.current || finishedRef.current || !Number.isFinite(done) || done < lastDoneRef.current) return;
        lastDoneRef.current = done;
        showProgress({ done, total: Number.isFinite(total) ? total : 0 });
      });
      const list = Array.isArray(result) ? (result as DedupImage[]) : [];
      grouper.setImages(list);
      const asked = ++groupingRef.current;
      const grouped = await grouper.group(thresholdRef.current);
      if (run !== runRef.current) return;
      setAnalysed(list);
      // A slider step made while this grouping ran has its own answer coming.
      if (grouped && asked === groupingRef.current) showGroups(grouped, thresholdRef.current);
      setMarks(new Map());
      if (list.length === 0) setNotice(t('dedup.notice.empty.dir'));
    } catch (e) {
      if (isAppError(e) && e.code === 'DEDUP.CANCELLED') setNotice(t('error.DEDUP.CANCELLED'));
      else setNotice(t('dedup.analyze.failed', { detail: appErrorText(e) }));
    } finally {
      release();
      if (run === runRef.current) {
        finishedRef.current = true;
        cancelAnimationFrame(progressFrameRef.current);
        progressFrameRef.current = 0;
        setRunning(false);
        setProgress(null);
        setAborting(false);
      }
    }
  };

  const stop = async () => {
    if (aborting) return;
    setAborting(true);
    try {
      await appApi.cancelAnalyze();
    } catch (e) {
      console.warn('[dedup] cancel failed', e);
      setAborting(false);
    }
  };

  const changeThreshold = (value: number) => {
    setThreshold(value);
    thresholdRef.current = value;
    const asked = ++groupingRef.current;
    grouper.group(value).then(
      (grouped) => {
        if (grouped && asked === groupingRef.current) showGroups(grouped, value);
      },
      (e) => console.error('[dedup] grouping failed', e),
    );
  };

  const runGroupAction = async (index: number, action: 'keep-others' | 'delete-others') => {
    if (demoBlocked()) return;
    const group = groups[index];
    if (!group) return;
    const images = imagesToDelete(group, marks, action);
    if (images.length === 0) return;
    setDeleting(true);
    const release = acquireBusyGuard();
    let outcome: { deleted: Set<string>; failed: string[] };
    try {
      outcome = await deleteImages(images);
    } finally {
      release();
      setDeleting(false);
    }
    const { deleted, failed } = outcome;
    const done = t('dedup.delete.done', { count: deleted.size });
    setNotice(failed.length > 0 ? `${done} · ${t('dedup.delete.failed', { count: failed.length, names: failed.join(', ') })}` : done);
    if (deleted.size === 0) return;
    setMarks(new Map());
    groupingRef.current += 1;
    setGroups((prev) => prev.map((g, i) => (i === index ? withoutDeleted(g, deleted) : g)));
    setAnalysed((prev) => (prev ? prev.filter((img) => !deleted.has(img.path)) : prev));
  };

  const shown = groups.map((g, i) => ({ g, i })).filter(({ g }) => g.members.length > 0);
  // The groups drawn so far, the last one perhaps with only its first cards.
  const drawn: { g: DedupGroup; i: number; position: number; cards: DedupGroup['members'] }[] = [];
  let budget = cardBudget;
  for (const [position, { g, i }] of shown.entries()) {
    if (budget <= 0) break;
    const cards = g.members.length <= budget ? g.members : g.members.slice(0, budget);
    budget -= cards.length;
    drawn.push({ g, i, position, cards });
  }
  const undrawn = drawn.length < shown.length || (drawn.length > 0 && drawn[drawn.length - 1]!.cards.length < drawn[drawn.length - 1]!.g.members.length);

  useEffect(() => {
    const more = moreRef.current;
    if (!undrawn || !more) return;
    if (typeof IntersectionObserver === 'undefined') {
      setCardBudget(Number.POSITIVE_INFINITY);
      return;
    }
    // A new observer for each budget: it reports at once whether the end is still near.
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setCardBudget((b) => b + CARDS_MORE);
      },
      { root: tabRef.current, rootMargin: '0px 0px 100% 0px' },
    );
    io.observe(more);
    return () => io.disconnect();
  }, [undrawn, cardBudget]);
  const counts = groupCounts(groups);
  const percent = progress ? progressPercent(progress.done, progress.total) : 0;

  return (
    <div className="dedup-tab" ref={tabRef}>
      <h2 className="settings-title big dedup-title">{t('dedup.title', { name: item.name })}</h2>
      <div className="dedup-toolbar">
        <button
          type="button"
          className={demo ? 'btn primary demo-off' : 'btn primary'}
          disabled={running || !folder}
          aria-disabled={demo || undefined}
          onClick={() => void analyse()}
        >
          {running ? t('dedup.analyze.running') : `🔍 ${t('dedup.analyze.start')}`}
        </button>
        {analysed ? <span className="badge">{t('dedup.analyzed', { count: analysed.length })}</span> : null}
      </div>
      {!analysed && !progress ? (
        <div className={folder ? 'dedup-intro' : 'dedup-intro warn'}>{t(folder ? 'dedup.intro' : 'dedup.no.dir.hint')}</div>
      ) : null}
      {notice ? <div className="notice">{notice}</div> : null}
      {progress ? (
        <div className="analyze-progress">
          <div className="gen-bar">
            <div className="gen-bar-fill" style={{ width: `${percent}%` }} />
          </div>
          <span className="analyze-text">
            {aborting
              ? t('dedup.aborting')
              : progress.total > 0
                ? t('dedup.analyze.progress', { done: progress.done, total: progress.total })
                : t('dedup.analyze.running')}
          </span>
          <button type="button" className="btn analyze-cancel" title={t('dedup.analyze.cancel')} disabled={aborting} onClick={() => void stop()}>
            {t('dedup.analyze.cancel')}
          </button>
        </div>
      ) : null}
      {analysed ? (
        <>
          <div className="dedup-sliders">
            <span>{t('dedup.similarity')}</span>
            <small>{t('dedup.more.results')}</small>
            <input
              type="range"
              className="dedup-precision"
              min={0}
              max={100}
              value={threshold}
              title={t('dedup.similarity.tip')}
              aria-label={t('dedup.similarity')}
              onChange={(e) => changeThreshold(Number(e.target.value))}
            />
            <small>{t('dedup.more.precise')}</small>
            <span className="dedup-threshold">{threshold}%</span>
            <span>{t('dedup.size')}</span>
            <small>{t('dedup.size.small')}</small>
            <input
              type="range"
              className="dedup-size"
              min={CARD_MIN}
              max={CARD_MAX}
              value={cardWidth}
              title={t('dedup.size.tip')}
              aria-label={t('dedup.size')}
              onChange={(e) => setCardWidth(Number(e.target.value))}
            />
            <small>{t('dedup.size.large')}</small>
          </div>
          <div className="dedup-results" data-threshold={groupedAt ?? undefined}>
            <div className="dedup-badges">
              <span className="badge">{t('dedup.total', { count: analysed.length })}</span>
              <span className="badge">{t('dedup.groups.suspect', { count: shown.length })}</span>
              <span className="badge">{t('dedup.involved', { count: counts.involved })}</span>
              <span className="badge">{t('dedup.exact', { count: counts.exact })}</span>
              <small>{t('dedup.mark.hint')}</small>
            </div>
            {groups.length === 0 ? <div className="dedup-empty">{t('dedup.empty', { threshold })}</div> : null}
            {drawn.map(({ g, i, position, cards }) => {
              const discards = g.members.filter((m) => marks.get(m.sig.name) === 'discard').length;
              const keeps = g.members.filter((m) => marks.get(m.sig.name) === 'keep').length;
              return (
                <section key={g.ref.path} className="dedup-group">
                  <div className="dedup-group-head">
                    <strong>{t('dedup.group', { index: position + 1 })}</strong>
                    <span>{t('dedup.group.count', { count: g.members.length })}</span>
                    {discards > 0 ? (
                      <button
                        type="button"
                        className="btn danger"
                        disabled={deleting}
                        title={t('dedup.discard.marked.tip', { count: discards })}
                        onClick={() => void runGroupAction(i, 'keep-others')}
                      >
                        {`✗ ${t('dedup.keep.others', { count: discards })}`}
                      </button>
                    ) : null}
                    {keeps > 0 ? (
                      <button
                        type="button"
                        className="btn primary"
                        disabled={deleting}
                        title={t('dedup.keep.marked.tip', { count: keeps })}
                        onClick={() => void runGroupAction(i, 'delete-others')}
                      >
                        <Icon name="check" /> {t('dedup.delete.others', { count: keeps })}
                      </button>
                    ) : null}
                  </div>
                  <div className="dedup-cards">
                    {cards.map((m) => {
                      const mark = marks.get(m.sig.name);
                      const same = m.exact || m.timeSame;
                      const label = shotTimeLabel(m.sig.name);
                      return (
                        <div
                          key={m.sig.path}
                          className={`dedup-card${same ? ' exact' : ''}${mark ? ` ${mark}` : ''}`}
                          style={{ width: cardWidth }}
                        >
                          <div className="dedup-marks">
                            <button
                              type="button"
                              className={mark === 'keep' ? 'mk keep on' : 'mk keep'}
                              title={t('dedup.mark.keep.tip')}
                              aria-pressed={mark === 'keep'}
                              onClick={() => setMarks((prev) => toggleMark(prev, m.sig.name, 'keep'))}
                            >
                              ✓
                            </button>
                            <button
                              type="button"
                              className={mark === 'discard' ? 'mk discard on' : 'mk discard'}
                              title={t('dedup.mark.discard.tip')}
                              aria-pressed={mark === 'discard'}
                              onClick={() => setMarks((prev) => toggleMark(prev, m.sig.name, 'discard'))}
                            >
                              ✗
                            </button>
                          </div>
                          {base ? (
                            <img
                              loading="lazy"
                              draggable={false}
                              src={fileUrl(base, m.sig.path)}
                              alt={m.sig.name}
                              style={{ height: Math.round(cardWidth * 0.56) }}
                            />
                          ) : (
                            <div className="dedup-img-wait" style={{ height: Math.round(cardWidth * 0.56) }} />
                          )}
                          <div className="dedup-name" title={m.sig.path}>
                            {m.sig.name}
                          </div>
                          <div className="dedup-meta">
                            {`${label} · ${(m.sig.size / 1024).toFixed(1)} KB · ${m.sig.width}×${m.sig.height}`}
                          </div>
                          <div className="dedup-sim">
                            {t('dedup.card.similarity', { percent: Math.round(m.simToRef) })}
                            {same ? t('dedup.card.exact.suffix') : ''}
                          </div>
                        </div>
                      );
                    })}
                  </div>
                </section>
              );
            })}
            {undrawn ? <div className="dedup-more" ref={moreRef} /> : null}
          </div>
        </>
      ) : null}
    </div>
  );
}
