// The shot strip under the player and the dot bar that navigates it.
import { useEffect, useRef, useState } from 'react';
import { storageGet, storageSet } from '../../lib/storage';
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { AnnotatedShotImage } from '../shared/AnnotatedShotImage';
import { autoDotStep, cellInView, cellLook, cellTimeLabel, cellWidth, dotOverflow, dotTipX, formatLong, storedDotStep, stripOffset, wheelCells } from './playerMath';
import type { StripEntry } from '../../shots/shots';

const DOT_STEP_KEY = 'nubix.player.dotstep.v2';
const DOT_MANUAL_KEY = 'nubix.player.dotstep.manual';
/** The rich tip of a dot waits this long while the strip is collapsed. */
const DOT_TIP_DELAY_MS = 1000;
/** A tip stays this long after the pointer left its dot (time enough to reach its buttons). */
const DOT_TIP_CLOSE_MS = 260;
/** The space between two cells. */
const CELL_GAP = 8;

interface DotTip {
  index: number;
  x: number;
  y: number;
  rich: boolean;
}

interface Props {
  t: (k: string, p?: Record<string, unknown>) => string;
  entries: StripEntry[];
  open: boolean;
  onOpen: (open: boolean) => void;
  focusIndex: number;
  selectedId: number | null;
  imageSet: boolean;
  hint: boolean;
  annotations: Record<number, unknown[]>;
  posOf: (e: StripEntry) => number;
  tagsOf: (shotId: number) => ShotTagWithCount[];
  onFocus: (index: number) => void;
  onCell: (index: number) => void;
  onOpenViewer: (shotId: number) => void;
  onSeekEntry: (e: StripEntry) => void;
  onDelete: (e: StripEntry) => void;
  onThumbError: () => void;
  lowLag: boolean;
  onLowLag: (on: boolean) => void;
  onResetShare: () => void;
}

export function ShotStrip(p: Props) {
  const { t, entries } = p;
  const lowLag = p.lowLag;
  const [spacing, setSpacing] = useState(() => storedDotStep(storageGet(DOT_STEP_KEY)) || 10);
  const dotsRef = useRef<HTMLDivElement | null>(null);
  const [scroll, setScroll] = useState(0);
  const [visible, setVisible] = useState(0);
  const focus = Math.min(Math.max(0, p.focusIndex), Math.max(0, entries.length - 1));
  const reach = lowLag ? 3 : 8;
  const [tip, setTip] = useState<DotTip | null>(null);
  const tipTimers = useRef<{ show?: ReturnType<typeof setTimeout>; hide?: ReturnType<typeof setTimeout> }>({});

  const clearTipTimer = (which: 'show' | 'hide') => {
    clearTimeout(tipTimers.current[which]);
    tipTimers.current[which] = undefined;
  };
  useEffect(() => () => {
    clearTimeout(tipTimers.current.show);
    clearTimeout(tipTimers.current.hide);
  }, []);

  const enterDot = (index: number, dot: HTMLElement) => {
    clearTipTimer('hide');
    clearTipTimer('show');
    const r = dot.getBoundingClientRect();
    const next = { index, x: dotTipX(r.left + r.width / 2, window.innerWidth), y: r.top - 6, rich: !p.open };
    if (p.open) setTip(next);
    else tipTimers.current.show = setTimeout(() => setTip(next), DOT_TIP_DELAY_MS);
  };
  const leaveTip = () => {
    clearTipTimer('show');
    clearTipTimer('hide');
    tipTimers.current.hide = setTimeout(() => setTip(null), DOT_TIP_CLOSE_MS);
  };
  const tipEntry = tip ? entries[tip.index] : undefined;

  const moveFocus = (delta: number) => {
    if (entries.length === 0) return;
    const step = wheelCells(delta) * Math.sign(delta);
    p.onFocus(Math.min(entries.length - 1, Math.max(0, focus + step)));
  };

  // Automatic dot spacing follows the bar's width until the user sets it.
  useEffect(() => {
    const el = dotsRef.current;
    if (!el) return;
    const measure = () => {
      setVisible(el.clientWidth);
      if (storageGet(DOT_MANUAL_KEY) !== '1' && el.clientWidth > 0) {
        const s = autoDotStep(el.clientWidth);
        setSpacing(s);
        storageSet(DOT_STEP_KEY, String(s));
      }
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [entries.length]);

  // The focused dot stays inside the visible part.
  useEffect(() => {
    const el = dotsRef.current;
    if (!el || el.clientWidth <= 0) return;
    const x = 10 + focus * spacing;
    if (x < el.scrollLeft + 12) el.scrollLeft = Math.max(0, x - el.clientWidth + 40);
    else if (x > el.scrollLeft + el.clientWidth - 12) el.scrollLeft = x - el.clientWidth + 40;
    setScroll(el.scrollLeft);
  }, [focus, spacing]);

  const changeSpacing = (d: number) => {
    const s = Math.min(40, Math.max(6, spacing + d));
    setSpacing(s);
    storageSet(DOT_STEP_KEY, String(s));
    storageSet(DOT_MANUAL_KEY, '1');
  };

  const overflow = dotOverflow(scroll, visible, entries.length, spacing);

  // The cells take their width from the strip's size, and the row moves so that the focused
  // cell stands in the middle.
  const viewRef = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const el = viewRef.current;
    if (!el) return;
    const measure = () => setView((v) => (v.width === el.clientWidth && v.height === el.clientHeight ? v : { width: el.clientWidth, height: el.clientHeight }));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [p.open, entries.length > 0]);
  const cell = cellWidth(view.height, view.width);
  const shift = view.width > 0 ? stripOffset(view.width, cell, CELL_GAP, focus) : 0;

  return (
    <section className={p.open ? 'shot-strip' : 'shot-strip collapsed'} aria-label={t('player.strip.title')} onWheel={(e) => {
      e.stopPropagation();
      moveFocus(Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY);
    }}>
      <header>
        <strong>{t('player.strip.title')}</strong>
        <span>{t('projects.shots.count', { count: entries.length })}</span>
        {p.hint ? <small>{t('player.strip.hint')}</small> : null}
        <button type="button" onClick={() => p.onOpen(!p.open)}>
          {t(p.open ? 'player.strip.collapse' : 'player.strip.expand')}
        </button>
        <button type="button" title={t('player.corner.reset.title')} onClick={p.onResetShare}>
          {t('player.corner.reset.line1')} {t('player.corner.reset.line2')}
        </button>
        <button
          type="button"
          title={t(lowLag ? 'player.corner.lag.off.title' : 'player.corner.lag.on.title')}
          onClick={() => p.onLowLag(!lowLag)}
        >
          {t(lowLag ? 'player.corner.all.line1' : 'player.corner.lag.line1')} {t(lowLag ? 'player.corner.all.line2' : 'player.corner.lag.line2')}
        </button>
      </header>
      {entries.length >= 2 ? (
        <div className="dot-bar">
          <button type="button" title={t('player.nav.density.out')} onClick={() => changeSpacing(-2)}>−</button>
          {overflow.left > 0 ? (
            <button type="button" onClick={() => dotsRef.current?.scrollBy({ left: -0.8 * visible })}>
              {t('player.nav.overflow.left', { n: overflow.left })}
            </button>
          ) : null}
          <div className="dots" ref={dotsRef} onScroll={(e) => setScroll((e.target as HTMLElement).scrollLeft)}>
            <div className="track" style={{ width: entries.length * spacing + 20 }}>
              {entries.map((e, i) => {
                const untagged = p.tagsOf(e.id).length === 0;
                const cls = ['dot', i === focus ? 'focused' : '', e.featured ? 'featured' : '', untagged ? 'untagged' : ''].filter(Boolean).join(' ');
                return (
                  <button
                    key={e.id}
                    type="button"
                    className={cls}
                    style={{ left: 10 + i * spacing }}
                    aria-label={`${i + 1} ${e.name}`}
                    onPointerEnter={(ev) => enterDot(i, ev.currentTarget)}
                    onPointerLeave={leaveTip}
                    onClick={() => {
                      p.onFocus(i);
                      p.onSeekEntry(e);
                    }}
                  />
                );
              })}
            </div>
          </div>
          {overflow.right > 0 ? (
            <button type="button" onClick={() => dotsRef.current?.scrollBy({ left: 0.8 * visible })}>
              {t('player.nav.overflow.right', { n: overflow.right })}
            </button>
          ) : null}
          <button type="button" title={t('player.nav.density.in')} onClick={() => changeSpacing(2)}>+</button>
        </div>
      ) : null}
      {tip && tipEntry ? (
        <DotTipView
          t={t}
          tip={tip}
          entry={tipEntry}
          pos={p.posOf(tipEntry)}
          tags={p.tagsOf(tipEntry.id)}
          annotations={p.annotations[tipEntry.id]}
          onEnter={() => clearTipTimer('hide')}
          onLeave={leaveTip}
          onLocate={() => {
            setTip(null);
            p.onFocus(tip.index);
            p.onSeekEntry(tipEntry);
          }}
          onDelete={() => {
            setTip(null);
            p.onDelete(tipEntry);
          }}
        />
      ) : null}
      {p.open ? (
        entries.length === 0 ? (
          <p className="empty">{t('player.strip.empty')}</p>
        ) : (
          <div className="cells-view" ref={viewRef}>
            <ol className="cells" style={{ transform: `translateX(${shift}px)`, gap: CELL_GAP }}>
              {entries.map((e, i) => {
                const d = i - focus;
                if (Math.abs(d) > reach) return <li key={e.id} className="cell spacer" style={{ flexBasis: cell }} aria-hidden="true" />;
                const look = cellLook(d);
                const tags = p.tagsOf(e.id);
                const pos = p.posOf(e);
                return (
                  <li
                    key={e.id}
                    className={[
                      'cell',
                      i === focus ? 'focused' : '',
                      e.id === p.selectedId ? 'selected' : '',
                    ].filter(Boolean).join(' ')}
                    style={{ flexBasis: cell, opacity: look.opacity, transform: `scale(${look.scale})` }}
                    title={t('player.strip.cell.title', { time: formatLong(pos) })}
                    onClick={() => p.onCell(i)}
                    onDoubleClick={() => p.onOpenViewer(e.id)}
                  >
                    <span className="index">{i + 1}</span>
                    {e.featured ? <span className="star" title={t('player.markbar.featured')}>★</span> : null}
                    {e.thumbUrl || e.id < 0 ? (
                      <AnnotatedShotImage
                        src={e.thumbUrl ?? e.url}
                        alt={e.name}
                        items={p.annotations[e.id]}
                        onError={e.thumbUrl ? p.onThumbError : undefined}
                      />
                    ) : (
                      <AnnotatedShotImage src={e.url} alt={e.name} items={p.annotations[e.id]} onError={p.onThumbError} />
                    )}
                    {/* A cell the view cuts off is reached by moving the strip (a click on the cell
                        does): its buttons cannot be seen whole, so they take no clicks or focus.
                        The focused cell stands in the middle and keeps them. */}
                    <div className="cell-foot" inert={(i !== focus && !cellInView(view.width, cell, CELL_GAP, shift, i, look.scale)) || undefined}>
                      <span className="time">{cellTimeLabel(pos, e.time, p.imageSet ? i : null)}</span>
                      <TagPills tags={tags} />
                      <button
                        type="button"
                        title={t('player.strip.seek.title')}
                        onClick={(ev) => {
                          ev.stopPropagation();
                          p.onSeekEntry(e);
                        }}
                      >
                        ⤴
                      </button>
                      <button
                        type="button"
                        className="del"
                        title={t('player.strip.delete.title')}
                        aria-label={`${t('player.strip.delete.title')} ${e.name}`}
                        onClick={(ev) => {
                          ev.stopPropagation();
                          p.onDelete(e);
                        }}
                      >
                        ✕
                      </button>
                    </div>
                  </li>
                );
              })}
            </ol>
          </div>
        )
      ) : null}
    </section>
  );
}

interface DotTipProps {
  t: Props['t'];
  tip: DotTip;
  entry: StripEntry;
  pos: number;
  tags: ShotTagWithCount[];
  annotations: unknown[] | undefined;
  onEnter: () => void;
  onLeave: () => void;
  onLocate: () => void;
  onDelete: () => void;
}

/**
 * The tip over a dot: its index and logical time while the strip is open; while it is collapsed
 * also the thumbnail, the file time, the tags and the locate and delete buttons.
 */
function DotTipView({ t, tip, entry, pos, tags, annotations, onEnter, onLeave, onLocate, onDelete }: DotTipProps) {
  const at = Number.isFinite(pos) ? pos : entry.time;
  return (
    <div
      className={tip.rich ? 'dot-tip rich' : 'dot-tip'}
      role="tooltip"
      style={{ left: tip.x, top: tip.y }}
      onPointerEnter={onEnter}
      onPointerLeave={onLeave}
    >
      {tip.rich ? (
        <>
          <AnnotatedShotImage src={entry.thumbUrl ?? entry.url} alt={entry.name} items={annotations} />
          <div className="line">
            {tip.index + 1} · @ {formatLong(entry.time)} · 逻辑 {formatLong(at)}
          </div>
          <TagPills tags={tags} />
          <div className="row">
            <button type="button" onClick={onLocate}>
              {t('player.strip.locate')}
            </button>
            <button type="button" className="del" onClick={onDelete}>
              {t('player.strip.delete')}
            </button>
          </div>
        </>
      ) : (
        <div className="line">
          {tip.index + 1} @ {formatLong(at)}
        </div>
      )}
    </div>
  );
}

/** Up to three pills of a shot's tags; nothing without tags. */
function TagPills({ tags }: { tags: ShotTagWithCount[] }) {
  if (tags.length === 0) return null;
  return (
    <span className="pills">
      {tags.slice(0, 3).map((tag) => (
        <span key={tag.id} className="pill">
          <TagGlyph tag={tag} size={8} />
          {tag.name}
        </span>
      ))}
    </span>
  );
}
