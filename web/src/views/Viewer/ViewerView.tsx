// The viewer window: finds which evidence item and shot to show, then shows the shots one at a
// time, large, with caption, notes and source facts, zoom and pan, and the annotation editor.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type WheelEvent as ReactWheelEvent } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { channelListen } from '../../index/bridge';
import { isDemoMode, useDemoMode } from '../../index/demoMode';
import { windowClose } from '../../index/host';
import { streamUrl } from '../../index/mediaClient';
import { isMacPlatform } from '../../index/shellUtils';
import { ConfirmDialog } from '../shared/ConfirmDialog';
import { AnnotationLayer } from './AnnotationLayer';
import { AnnotationEditor, currentColour, useEditorState } from './annotationEditor';
import { AnnotationToolbar } from './AnnotationToolbar';
import {
  chooseTarget, clampZoom, indexOfShot, readStoredTarget, resolveShotPath, sortShots, zoomAbout, type ViewerShot,
} from './viewerModel';
import './viewer.css';

/** The event by which the program asks the viewer to close (the window manager's close, or a new viewer). */
export const VIEWER_CLOSE_REQUEST = 'viewer:close-request';
/** The event that moves an open viewer to a shot (its payload is the shot id). */
export const VIEWER_OPEN = 'viewer:open';

const PURPOSES = ['evidence', 'cross', 'demo'] as const;

interface Note {
  id?: number;
  purpose?: string;
  body?: string;
}

interface SourceFacts {
  videoName?: string | null;
  fileName?: string | null;
  timeSecs?: number | null;
  hash?: string | null;
  duration?: number | null;
  width?: number | null;
  height?: number | null;
}

type Target = { projectId: string; shotId: number };

/** The viewer window's root: finds the target again on every reload and on "viewer:open" for a shot it does not list. */
export default function ViewerView({ projectId, shotId, editor: given }: { projectId: string; shotId: number; editor?: AnnotationEditor }) {
  const { t } = useI18n();
  const editor = useMemo(() => given ?? new AnnotationEditor(), [given]);
  const [shots, setShots] = useState<ViewerShot[]>([]);
  const [index, setIndex] = useState(0);
  const [caseDir, setCaseDir] = useState('');
  const [error, setError] = useState('');
  const shotsRef = useRef(shots);
  shotsRef.current = shots;
  const run = useRef(0);

  const findTarget = useCallback(async () => {
    const mine = ++run.current;
    const stored = readStoredTarget();
    const pair = await appApi.viewerTarget().catch(() => null);
    const target: Target = chooseTarget({ projectId, shotId }, stored, pair);
    if (mine !== run.current) return;
    if (!target.projectId) {
      setError(t('viewer.noTarget'));
      return;
    }
    const dir = await appApi.caseDirGet().catch(() => '');
    try {
      const list = sortShots(await appApi.shotsList(target.projectId));
      if (mine !== run.current) return;
      setError('');
      setCaseDir(typeof dir === 'string' ? dir : '');
      setShots(list);
      setIndex(indexOfShot(list, target.shotId));
    } catch (e) {
      if (mine === run.current) setError(appErrorText(e));
    }
  }, [projectId, shotId, t]);

  useEffect(() => {
    void findTarget();
  }, [findTarget]);

  // "viewer:open" saves the marks of the shown shot before it moves, like every other move.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    channelListen(VIEWER_OPEN, (payload) => {
      const id = Number(payload);
      void editor.save().then((saved) => {
        if (!saved || gone) return;
        const at = shotsRef.current.findIndex((s) => s.id === id);
        if (at >= 0) setIndex(at);
        else void findTarget();
      });
    }).then(
      (s) => (gone ? s() : (stop = s)),
      () => {
        // Nothing sends the event unless a caller chooses to; without it the viewer still works.
      },
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [editor, findTarget]);

  useEffect(() => () => editor.dispose(), [editor]);

  if (error) return <div className="sv-error">{error}</div>;
  if (shots.length === 0) {
    return (
      <div className="sv-loading">
        <span>{t('viewer.loading')}</span>
        <button type="button" className="sv-btn" onClick={() => void findTarget()}>
          {t('viewer.retry')}
        </button>
      </div>
    );
  }
  return (
    <Viewer
      shots={shots}
      index={Math.min(index, shots.length - 1)}
      onIndex={setIndex}
      onClose={() => windowClose()}
      resolvePath={(p) => resolveShotPath(p, caseDir)}
      editor={editor}
    />
  );
}

export interface ViewerProps {
  shots: ViewerShot[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => Promise<unknown> | void;
  resolvePath: (path: string) => string;
  infoShown?: boolean;
  editor: AnnotationEditor;
}

const dash = '—';
const factText = (v: unknown): string => (v === null || v === undefined || v === '' ? dash : String(v));
const numText = (v: unknown, digits: number, unit: string): string =>
  typeof v === 'number' && Number.isFinite(v) ? `${v.toFixed(digits)}${unit}` : dash;

export function Viewer({ shots, index, onIndex, onClose, resolvePath, infoShown = false, editor }: ViewerProps) {
  const { t } = useI18n();
  const demo = useDemoMode();
  const ed = useEditorState(editor);
  const shot = shots[index];
  const [caption, setCaption] = useState('');
  const [notes, setNotes] = useState<Note[]>([]);
  const [facts, setFacts] = useState<SourceFacts | null>(null);
  const [src, setSrc] = useState('');
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [panning, setPanning] = useState<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const [showCaption, setShowCaption] = useState(true);
  const [showMarks, setShowMarks] = useState(true);
  const [showInfo, setShowInfo] = useState(infoShown);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [closeFailed, setCloseFailed] = useState(false);
  const closing = useRef(false);
  const areaRef = useRef<HTMLDivElement | null>(null);

  // Showing a shot: everything of the last one goes, four requests start; late answers are dropped.
  useEffect(() => {
    if (!shot) return;
    const id = shot.id;
    let live = true;
    editor.showShot(id);
    setCaption('');
    setNotes([]);
    setFacts(null);
    setZoom(1);
    setOffset({ x: 0, y: 0 });
    // Failures of these reads leave their part empty; the rest of the viewer works.
    appApi.shotCaptionGet(id).then((c) => live && setCaption(c?.body ?? ''), () => {});
    appApi.shotNotesList(id).then((n) => live && setNotes(n), () => {});
    appApi.shotAnnotationGet(id).then((a) => live && editor.load(id, a), () => live && editor.load(id, null));
    appApi.shotSourceInfo(id).then((f) => live && setFacts(f ?? null), () => {});
    return () => {
      live = false;
    };
  }, [shot?.id, editor]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    let live = true;
    setSrc('');
    if (!shot) return;
    streamUrl(resolvePath(shot.relPath)).then((u) => live && setSrc(u), () => {
      // Without the media server the image area stays empty; the rest of the viewer works.
    });
    return () => {
      live = false;
    };
  }, [shot?.relPath]); // eslint-disable-line react-hooks/exhaustive-deps

  // Presentation mode turning on ends the tool.
  useEffect(() => {
    if (demo) editor.setTool('none');
  }, [demo, editor]);

  const go = useCallback(
    async (to: number) => {
      if (to < 0 || to >= shots.length || to === index) {
        // At either end the shot stays, after its pending marks were saved.
        await editor.save();
        return;
      }
      if (await editor.save()) onIndex(to);
    },
    [editor, index, onIndex, shots.length],
  );

  /** Closing saves first; a failed save lets the user keep the window or drop the marks. */
  const requestClose = useCallback(async () => {
    if (closing.current) return;
    closing.current = true;
    try {
      if (isDemoMode() || (await editor.save())) {
        await onClose();
        return;
      }
      setCloseFailed(true);
    } finally {
      closing.current = false;
    }
  }, [editor, onClose]);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    channelListen(VIEWER_CLOSE_REQUEST, () => void requestClose()).then(
      (s) => (gone ? s() : (stop = s)),
      () => {
        // Unheard, the program closes the window itself after its limit.
      },
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [requestClose]);

  const zoomBy = useCallback((f: (z: number) => number) => setZoom((z) => clampZoom(f(z))), []);

  // Keys on the window; keys typed into the text box never arrive here.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      const mod = isMacPlatform() ? e.metaKey : e.ctrlKey;
      const inField = e.target instanceof HTMLElement && (e.target.matches('input, textarea, select') || e.target.isContentEditable);
      const key = e.key;
      if (key === 'Escape') {
        void requestClose();
        return;
      }
      if (mod && !e.altKey) {
        const k = key.toLowerCase();
        if (k === 's') {
          e.preventDefault();
          void editor.save();
        } else if (k === 'z' && !demo) {
          e.preventDefault();
          if (e.shiftKey) editor.redoStep();
          else editor.undoStep();
        } else if (k === 'y' && !demo) {
          e.preventDefault();
          editor.redoStep();
        }
        return;
      }
      if (inField) return;
      if (key === 'ArrowLeft' || key === 'ArrowRight') {
        e.preventDefault();
        void go(index + (key === 'ArrowLeft' ? -1 : 1));
      } else if (key === '+' || key === '=') {
        e.preventDefault();
        zoomBy((z) => z * 1.25);
      } else if (key === '-') {
        e.preventDefault();
        zoomBy((z) => z / 1.25);
      } else if ((key === 'Delete' || key === 'Backspace') && !demo) {
        const s = editor.get();
        if (s.tool === 'select' && s.selected !== null) {
          e.preventDefault();
          editor.deleteSelected();
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [demo, editor, go, index, requestClose, zoomBy]);

  const onWheel = (e: ReactWheelEvent<HTMLDivElement>) => {
    if (e.deltaY === 0) return;
    const next = clampZoom(e.deltaY < 0 ? zoom * 1.15 : zoom / 1.15);
    if (next === zoom) return;
    const r = e.currentTarget.getBoundingClientRect();
    const c = { x: e.clientX - (r.left + r.width / 2), y: e.clientY - (r.top + r.height / 2) };
    setOffset(zoomAbout(c, offset, zoom, next));
    setZoom(next);
  };

  const onAreaMouseDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (ed.tool !== 'none' || e.button !== 0) return;
    e.preventDefault();
    setPanning({ x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y });
  };
  const onAreaMouseMove = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (!panning) return;
    setOffset({ x: panning.ox + e.clientX - panning.x, y: panning.oy + e.clientY - panning.y });
  };

  const done = async () => {
    if (await editor.save()) editor.setTool('none');
  };

  if (!shot) return null;
  const grouped = PURPOSES.map((p) => [p, notes.filter((n) => n.purpose === p)] as const);
  const maxHeight = 'calc(100vh - 190px)';

  return (
    <div className={`sv-root${showInfo ? ' with-info' : ''}`}>
      <div className="sv-top">
        <div className="sv-name" title={shot.name}>
          {shot.name}
        </div>
        <div className="sv-pos">
          {index + 1} / {shots.length}
        </div>
      </div>
      <div
        ref={areaRef}
        className={`sv-area${ed.tool === 'none' ? (panning ? ' grabbing' : ' grab') : ''}`}
        onWheel={onWheel}
        onMouseDown={onAreaMouseDown}
        onMouseMove={onAreaMouseMove}
        onMouseUp={() => setPanning(null)}
        onMouseLeave={() => setPanning(null)}
        onContextMenu={(e) => {
          if (ed.tool === 'none') return;
          e.preventDefault();
          editor.setTool('none');
        }}
      >
        <div
          className="sv-stage"
          style={{
            transform: `translate(${offset.x}px, ${offset.y}px) scale(${zoom})`,
            transition: panning ? 'none' : 'transform 0.08s ease-out',
          }}
        >
          <div className="sv-frame">
            {src ? (
              <img
                key={src}
                ref={setImage}
                className="sv-image"
                src={src}
                alt={shot.name}
                crossOrigin="anonymous"
                draggable={false}
                style={{ maxHeight }}
              />
            ) : null}
            {showMarks && image && src ? (
              <AnnotationLayer
                items={ed.items}
                onChange={(next) => editor.change(next)}
                tool={demo ? 'none' : ed.tool}
                colour={currentColour(ed)}
                editable
                image={image}
                zoom={zoom}
                size={ed.tool === 'text' ? ed.fontSize : ed.width}
                amp={ed.amp}
                selected={ed.selected}
                onSelect={(i) => editor.select(i)}
              />
            ) : null}
          </div>
        </div>
        {showCaption && caption ? <div className="sv-caption">{caption}</div> : null}
        {showMarks ? <AnnotationToolbar editor={editor} state={ed} readOnly={demo} onDone={() => void done()} /> : null}
        {ed.error ? (
          <div className="sv-save-error" role="alert">
            {ed.error}
          </div>
        ) : null}
      </div>
      {showInfo ? (
        <aside className="sv-info">
          <section>
            <h3>{t('viewer.caption')}</h3>
            <p>{caption || t('viewer.empty')}</p>
          </section>
          {grouped.map(([purpose, list]) => (
            <section key={purpose} data-purpose={purpose}>
              <h3>
                {t(`note.purpose.${purpose}`)} ({list.length})
              </h3>
              {list.length === 0 ? <p>{t('viewer.empty')}</p> : list.map((n, i) => <p key={n.id ?? i}>{n.body}</p>)}
            </section>
          ))}
          <section>
            <h3>{t('viewer.source')}</h3>
            <dl className="sv-facts">
              <dt>{t('viewer.video')}</dt>
              <dd>{factText(facts?.videoName)}</dd>
              <dt>{t('viewer.file')}</dt>
              <dd>{factText(facts?.fileName)}</dd>
              <dt>{t('viewer.time')}</dt>
              <dd>{numText(facts?.timeSecs, 2, 's')}</dd>
              <dt>{t('viewer.res')}</dt>
              <dd>{typeof facts?.width === 'number' && typeof facts?.height === 'number' ? `${facts.width}×${facts.height}` : dash}</dd>
              <dt>{t('viewer.dur')}</dt>
              <dd>{numText(facts?.duration, 1, 's')}</dd>
              <dt>SHA-256</dt>
              <dd className="sv-hash">{factText(facts?.hash)}</dd>
            </dl>
          </section>
        </aside>
      ) : null}
      <div className="sv-bottom">
        <button type="button" className="sv-btn" disabled={index <= 0} onClick={() => void go(index - 1)}>
          {t('cls.viewer.prev')}
        </button>
        <button type="button" className="sv-btn" disabled={index >= shots.length - 1} onClick={() => void go(index + 1)}>
          {t('cls.viewer.next')}
        </button>
        <span className="sv-gap" />
        <button type="button" className={`sv-btn sv-toggle${showCaption ? ' on' : ''}`} title={t('viewer.toggle.caption')} aria-pressed={showCaption} onClick={() => setShowCaption((v) => !v)}>
          {t('viewer.caption')}
        </button>
        <button type="button" className={`sv-btn sv-toggle${showMarks ? ' on' : ''}`} title={t('viewer.toggle.annot')} aria-pressed={showMarks} onClick={() => setShowMarks((v) => !v)}>
          {t('viewer.annot')}
        </button>
        <button type="button" className={`sv-btn sv-toggle${showInfo ? ' on' : ''}`} title={t('viewer.toggle.info')} aria-pressed={showInfo} onClick={() => setShowInfo((v) => !v)}>
          {t('viewer.info')}
        </button>
        <span className="sv-gap" />
        <button type="button" className="sv-btn" title={t('viewer.zoom.out')} aria-label={t('viewer.zoom.out')} onClick={() => zoomBy((z) => z - 0.25)}>
          −
        </button>
        <span className="sv-zoom">{Math.round(zoom * 100)}%</span>
        <button type="button" className="sv-btn" title={t('viewer.zoom.in')} aria-label={t('viewer.zoom.in')} onClick={() => zoomBy((z) => z + 0.25)}>
          +
        </button>
        <button
          type="button"
          className="sv-btn"
          title={t('viewer.zoom.reset')}
          aria-label={t('viewer.zoom.reset')}
          onClick={() => {
            setZoom(1);
            setOffset({ x: 0, y: 0 });
          }}
        >
          ⤢
        </button>
        <span className="sv-gap" />
        <button type="button" className="sv-btn sv-close" onClick={() => void requestClose()}>
          {t('cls.viewer.close')}
        </button>
      </div>
      <ConfirmDialog
        open={closeFailed}
        title={t('viewer.close.failed.title')}
        message={t('viewer.close.failed.message', { detail: ed.error })}
        cancelText={t('viewer.close.keep')}
        confirmText={t('viewer.close.discard')}
        onCancel={() => setCloseFailed(false)}
        onConfirm={() => {
          setCloseFailed(false);
          editor.discard();
          void onClose();
        }}
      />
    </div>
  );
}
