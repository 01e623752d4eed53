// The annotation overlay stacked over the viewer's image: mosaic fields pixelated on a canvas
// beneath, every other mark as vector shapes, and pointer input turned into new or changed
// items. In select mode, once the layer's size is known, the scene-graph stage takes over.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { annotationPoints, type AnnotationItem, type AnnotationPoint } from '../../document/annotationItem';
import { useI18n } from '../../i18n';
import { modifierKeyLabel } from '../../index/shellUtils';
import { safeColour } from '../shared/AnnotatedShotImage';
import {
  angleChange, annotationBox, arrowShape, extendItem, handleAt, hitTest, keepDrawn, moveAnnotation, pointIn, resizeAcceptable,
  resizeAnnotation, round1, startItem, strokeOf, textItem, wavePolyline, type Box, type Handle, type Tool,
} from './annotationGeometry';
import { FONT_MAX, FONT_MIN } from './annotationEditor';

const AnnotationSelectStage = lazy(() => import('./AnnotationSelectStage'));

export interface AnnotationLayerProps {
  items: AnnotationItem[];
  onChange: (items: AnnotationItem[]) => void;
  tool: Tool;
  colour: string;
  editable: boolean;
  image: HTMLImageElement | null;
  zoom?: number;
  /** The font size while the tool is "text", else the stroke width. */
  size: number;
  amp: number;
  selected: number | null;
  onSelect: (index: number | null) => void;
}

const num = (v: unknown, d = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const DRAWN = new Set(['rect', 'highlight', 'mask', 'arrow', 'wave', 'pen', 'text']);
const MOSAIC_RETRIES = 600;

/** One item as vector shapes on a W by H layer; mosaics and unknown kinds draw nothing here. */
export function ItemShape({ item, W, H }: { item: AnnotationItem; W: number; H: number }) {
  if (!DRAWN.has(item.kind)) return null;
  const colour = safeColour(item.color, item.kind === 'highlight' ? '#ffe066' : item.kind === 'mask' ? '#000000' : '#ff3b30');
  const sw = strokeOf(item);
  const b = annotationBox(item);
  const rot = num(item.rot);
  const turn = rot ? `rotate(${rot} ${(b.x + b.w / 2) * W} ${(b.y + b.h / 2) * H})` : undefined;
  const round = { strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  let body;
  switch (item.kind) {
    case 'highlight':
      body = <rect x={b.x * W} y={b.y * H} width={b.w * W} height={b.h * H} fill={colour} fillOpacity={0.45} style={{ mixBlendMode: 'multiply' }} />;
      break;
    case 'mask':
      body = <rect x={b.x * W} y={b.y * H} width={b.w * W} height={b.h * H} fill={colour} />;
      break;
    case 'rect':
      body = <rect x={b.x * W} y={b.y * H} width={b.w * W} height={b.h * H} fill="none" stroke={colour} strokeWidth={sw} />;
      break;
    case 'pen': {
      const pts = annotationPoints(item).map((p) => `${p.x * W},${p.y * H}`).join(' ');
      body = <polyline points={pts} fill="none" stroke={colour} strokeWidth={sw} {...round} />;
      break;
    }
    case 'wave':
      body = <polyline points={wavePolyline(item, W, H).map(([x, y]) => `${x},${y}`).join(' ')} fill="none" stroke={colour} strokeWidth={sw} {...round} />;
      break;
    case 'arrow': {
      const { shaft, head } = arrowShape(item, W, H);
      body = (
        <>
          <line x1={shaft[0]} y1={shaft[1]} x2={shaft[2]} y2={shaft[3]} stroke={colour} strokeWidth={sw} strokeLinecap="round" />
          <polygon points={head.map(([x, y]) => `${x},${y}`).join(' ')} fill={colour} stroke={colour} strokeWidth={Math.max(1, 0.35 * sw)} strokeLinejoin="miter" strokeMiterlimit={10} />
        </>
      );
      break;
    }
    case 'text': {
      const F = Math.min(240, Math.max(8, num(item.size, 16)));
      const x = num(item.x) * W;
      const y = num(item.y) * H;
      body = (
        <text x={x} y={y} fontSize={F} fill={colour} className="sv-annot-text">
          {String(item.text ?? '').split('\n').map((line, i) => (
            <tspan key={i} x={x} y={y + i * 1.25 * F}>
              {line === '' ? ' ' : line}
            </tspan>
          ))}
        </text>
      );
      break;
    }
    default:
      return null;
  }
  return <g transform={turn} data-kind={item.kind}>{body}</g>;
}

/** The dashed frame, corner handles and rotation handle of the selected item. */
function SelectionFrame({ item, W, H, active }: { item: AnnotationItem; W: number; H: number; active: Handle | null }) {
  const b = annotationBox(item);
  const x = b.x * W - 4, y = b.y * H - 4, w = b.w * W + 8, h = b.h * H + 8;
  const cx = (b.x + b.w / 2) * W;
  const cy = (b.y + b.h / 2) * H;
  const corners: [Handle, number, number][] = [['nw', x, y], ['ne', x + w, y], ['sw', x, y + h], ['se', x + w, y + h]];
  return (
    <g transform={`rotate(${num(item.rot)} ${cx} ${cy})`} className="sv-select-frame">
      <rect x={x} y={y} width={w} height={h} fill="none" stroke="#2f6feb" strokeWidth={1.5} strokeDasharray="5 3" />
      {corners.map(([name, hx, hy]) => {
        const s = active === name ? 12.6 : 7;
        return <rect key={name} x={hx - s / 2} y={hy - s / 2} width={s} height={s} rx={active === name ? 3 : 0} fill={active === name ? '#2f6feb' : '#fff'} stroke="#2f6feb" strokeWidth={1} />;
      })}
      <line x1={cx} y1={b.y * H} x2={cx} y2={b.y * H - 22} stroke="#2f6feb" strokeWidth={1.5} />
      <circle cx={cx} cy={b.y * H - 30} r={5} fill="#fff" stroke="#2f6feb" strokeWidth={1.5} />
    </g>
  );
}

/** Pixelates the mosaic items of the image onto the canvas, in blocks of 10 device pixels. */
function drawMosaics(canvas: HTMLCanvasElement, img: HTMLImageElement, items: AnnotationItem[]): boolean {
  const rect = img.getBoundingClientRect();
  if (!(rect.width > 0) || !(rect.height > 0) || !(img.naturalWidth > 0)) return false;
  const r = window.devicePixelRatio || 1;
  const cw = Math.round(rect.width * r);
  const ch = Math.round(rect.height * r);
  canvas.width = cw;
  canvas.height = ch;
  const ctx = canvas.getContext('2d');
  if (!ctx) return true;
  ctx.clearRect(0, 0, cw, ch);
  ctx.imageSmoothingEnabled = false;
  for (const m of items) {
    if (m.kind !== 'mosaic') continue;
    const dw = num(m.w) * cw;
    const dh = num(m.h) * ch;
    if (dw < 2 || dh < 2) continue;
    const small = document.createElement('canvas');
    small.width = Math.max(1, Math.round(dw / 10));
    small.height = Math.max(1, Math.round(dh / 10));
    const sctx = small.getContext('2d');
    if (!sctx) continue;
    sctx.imageSmoothingEnabled = true;
    const nw = img.naturalWidth;
    const nh = img.naturalHeight;
    try {
      sctx.drawImage(img, num(m.x) * nw, num(m.y) * nh, Math.max(1, num(m.w) * nw), Math.max(1, num(m.h) * nh), 0, 0, small.width, small.height);
      ctx.drawImage(small, num(m.x) * cw, num(m.y) * ch, dw, dh);
    } catch {
      // An image the canvas may not read shows no mosaic preview; the marks are still kept.
    }
  }
  return true;
}

type Gesture =
  | { kind: 'draw'; start: AnnotationPoint; item: AnnotationItem }
  | { kind: 'move'; index: number; start: AnnotationPoint; origin: AnnotationItem; current: AnnotationItem }
  | { kind: 'resize'; index: number; corner: Exclude<Handle, 'rotate'>; start: AnnotationPoint; box: Box; origin: AnnotationItem; current: AnnotationItem }
  | { kind: 'rotate'; index: number; start: AnnotationPoint; origin: AnnotationItem; current: AnnotationItem };

export function AnnotationLayer(props: AnnotationLayerProps) {
  const { items, onChange, tool, colour, editable, image, zoom = 1, size, amp, selected, onSelect } = props;
  const { t } = useI18n();
  const overlayRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [layer, setLayer] = useState({ W: 0, H: 0 });
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [textBox, setTextBox] = useState<{ at: AnnotationPoint; value: string } | null>(null);
  const textRef = useRef<HTMLTextAreaElement | null>(null);
  const composing = useRef(false);

  // The layer's size at zoom 1 is its laid-out size: read from the computed style, which no
  // transform changes (a rectangle read while a zoom eases would be neither the old size nor the new).
  const measure = useCallback(() => {
    const el = overlayRef.current;
    if (!el) return;
    const cs = getComputedStyle(el);
    const W = parseFloat(cs.width) || 0;
    const H = parseFloat(cs.height) || 0;
    setLayer((prev) => (Math.abs(prev.W - W) < 0.01 && Math.abs(prev.H - H) < 0.01 ? prev : { W, H }));
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = overlayRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure, zoom]);

  // The mosaic preview follows the items, the zoom and the image; an image without a size yet is tried again.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !image) return;
    let raf = 0;
    let tries = 0;
    const draw = () => {
      if (drawMosaics(canvas, image, items) || ++tries >= MOSAIC_RETRIES) return;
      raf = requestAnimationFrame(draw);
    };
    draw();
    image.addEventListener('load', draw);
    return () => {
      cancelAnimationFrame(raf);
      image.removeEventListener('load', draw);
    };
  }, [items, zoom, image, layer]);

  useEffect(() => {
    if (!textBox) return;
    const el = textRef.current;
    if (el && document.activeElement !== el) {
      el.focus();
      el.select();
    }
    // Focus only when the box opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [textBox?.at]);

  // A tool change ends a text box or a gesture that belonged to the old tool.
  useEffect(() => {
    setGesture(null);
  }, [tool]);

  const rect = () => overlayRef.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 };
  const pointOf = (e: { clientX: number; clientY: number }) => pointIn(e.clientX, e.clientY, rect());

  // The box's content lives in a ref too, so that a blur after Escape or a commit finds it gone.
  const textBoxRef = useRef(textBox);
  textBoxRef.current = textBox;
  const closeTextBox = () => {
    textBoxRef.current = null;
    setTextBox(null);
  };
  const commitText = () => {
    const box = textBoxRef.current;
    closeTextBox();
    if (!box) return;
    const item = textItem(box.value, box.at, colour, Math.min(FONT_MAX, Math.max(FONT_MIN, size)), layer.W);
    if (item) onChange([...items, item]);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!editable || tool === 'none' || e.button !== 0) return;
    const p = pointOf(e);
    if (tool === 'text') {
      e.preventDefault();
      // A press outside an open box commits it and opens no new one.
      if (textBoxRef.current) {
        commitText();
        return;
      }
      setTextBox({ at: p, value: '' });
      return;
    }
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (tool === 'select') {
      const r = rect();
      const current = selected !== null ? items[selected] : undefined;
      const handle = current ? handleAt(current, p, r.width, r.height) : null;
      if (current && selected !== null && handle) {
        setGesture(handle === 'rotate'
          ? { kind: 'rotate', index: selected, start: p, origin: current, current }
          : { kind: 'resize', index: selected, corner: handle, start: p, box: annotationBox(current), origin: current, current });
        return;
      }
      const hit = hitTest(items, p, layer.W);
      onSelect(hit < 0 ? null : hit);
      if (hit >= 0) setGesture({ kind: 'move', index: hit, start: p, origin: items[hit], current: items[hit] });
      return;
    }
    const item = startItem(tool, p, colour, size, amp);
    if (item) setGesture({ kind: 'draw', start: p, item });
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!gesture) return;
    const q = pointOf(e);
    switch (gesture.kind) {
      case 'draw':
        setGesture({ ...gesture, item: extendItem(gesture.item, gesture.start, q) });
        break;
      case 'move':
        setGesture({ ...gesture, current: moveAnnotation(gesture.origin, q.x - gesture.start.x, q.y - gesture.start.y) });
        break;
      case 'resize': {
        if (Math.abs(q.x - gesture.start.x) < 0.004 && Math.abs(q.y - gesture.start.y) < 0.004) break;
        const next = resizeAnnotation(gesture.origin, gesture.box, gesture.corner, q);
        if (!resizeAcceptable(next)) break;
        setGesture({ ...gesture, current: next.kind === 'text' ? { ...next, relSize: num(next.size) / Math.max(1, layer.W) } : next });
        break;
      }
      case 'rotate': {
        const b = annotationBox(gesture.origin);
        const r = rect();
        const W = r.width || 1000;
        const H = r.height || 1000;
        const c = { x: (b.x + b.w / 2) * W, y: (b.y + b.h / 2) * H };
        const change = angleChange(c, { x: gesture.start.x * W, y: gesture.start.y * H }, { x: q.x * W, y: q.y * H });
        setGesture({ ...gesture, current: { ...gesture.origin, rot: round1(num(gesture.origin.rot) + change) } });
        break;
      }
    }
  };

  const onPointerUp = () => {
    const g = gesture;
    setGesture(null);
    if (!g) return;
    if (g.kind === 'draw') {
      if (keepDrawn(g.item)) onChange([...items, g.item]);
      return;
    }
    if (g.current !== g.origin) onChange(items.map((it, i) => (i === g.index ? g.current : it)));
  };

  const shown = gesture && gesture.kind !== 'draw' ? items.map((it, i) => (i === gesture.index ? gesture.current : it)) : items;
  const { W, H } = layer;
  const stageOn = tool === 'select' && W > 0 && H > 0 && editable;
  const selectedItem = tool === 'select' && selected !== null ? shown[selected] : undefined;
  const mod = modifierKeyLabel();
  const font = Math.min(FONT_MAX, Math.max(FONT_MIN, size));

  return (
    <div className="sv-annot-layer" data-tool={tool}>
      <canvas ref={canvasRef} className="sv-mosaic" style={{ visibility: stageOn ? 'hidden' : 'visible' }} />
      <div
        ref={overlayRef}
        className="sv-overlay"
        style={{
          pointerEvents: tool === 'none' || !editable ? 'none' : 'auto',
          cursor: tool === 'select' ? 'default' : 'crosshair',
          visibility: stageOn ? 'hidden' : 'visible',
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
      >
        {W > 0 && H > 0 ? (
          <svg className="sv-overlay-svg" viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" aria-hidden="true">
            {shown.map((item, i) => (
              <ItemShape key={i} item={item} W={W} H={H} />
            ))}
            {gesture?.kind === 'draw' ? <ItemShape item={gesture.item} W={W} H={H} /> : null}
            {selectedItem ? <SelectionFrame item={selectedItem} W={W} H={H} active={gesture && gesture.kind !== 'move' && gesture.kind !== 'draw' ? (gesture.kind === 'rotate' ? 'rotate' : gesture.corner) : null} /> : null}
          </svg>
        ) : null}
      </div>
      {stageOn ? (
        <Suspense fallback={null}>
          <AnnotationSelectStage items={items} width={W} height={H} zoom={zoom} selected={selected} onSelect={onSelect} onChange={onChange} />
        </Suspense>
      ) : null}
      {textBox ? (
        <textarea
          ref={textRef}
          className="sv-text-box"
          rows={1}
          value={textBox.value}
          placeholder={t('viewer.text.ph', { mod })}
          style={{
            left: `${textBox.at.x * 100}%`,
            top: `${textBox.at.y * 100}%`,
            fontSize: font,
            color: colour,
            minWidth: 200,
            maxWidth: W > 0 ? Math.max(200, 0.6 * W) : undefined,
            maxHeight: 240,
          }}
          onChange={(e) => {
            const el = e.target;
            el.style.height = 'auto';
            el.style.height = `${Math.min(240, el.scrollHeight)}px`;
            setTextBox((b) => (b ? { ...b, value: el.value } : b));
          }}
          onPointerDown={(e) => e.stopPropagation()}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onBlur={() => {
            if (!composing.current) commitText();
          }}
          onKeyDown={(e) => {
            // Keys typed here reach none of the viewer's handlers.
            e.stopPropagation();
            if (e.key === 'Escape') {
              e.preventDefault();
              closeTextBox();
            } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.nativeEvent.isComposing) {
              e.preventDefault();
              commitText();
            }
          }}
        />
      ) : null}
    </div>
  );
}
