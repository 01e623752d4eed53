// Select mode on the scene graph: every mark as a draggable shape, the selected one framed by
// the transformer; a finished drag or transform becomes a new list.
import type Konva from 'konva';
import { useEffect, useRef } from 'react';
import { Group, Layer, Line, Rect, Stage, Text, Transformer } from 'react-konva';
import { annotationPoints, type AnnotationItem } from '../../document/annotationItem';
import { safeColour } from '../shared/AnnotatedShotImage';
import { applyShapeTransform, isBoxKind, strokeOf } from './annotationGeometry';

export interface AnnotationSelectStageProps {
  items: AnnotationItem[];
  width: number;
  height: number;
  zoom?: number;
  selected: number | null;
  onSelect: (index: number | null) => void;
  onChange: (items: AnnotationItem[]) => void;
}

const num = (v: unknown, d = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** The text shape's font size in pixels on a layer of height H. */
export function stageFontSize(size: unknown, H: number): number {
  const s = num(size, 16);
  const f = s > 1 ? s / 1000 : s;
  const px = f > 1 ? f : f * H;
  return Math.min(240, Math.max(8, px));
}

export default function AnnotationSelectStage({ items, width: W, height: H, selected, onSelect, onChange }: AnnotationSelectStageProps) {
  const shapes = useRef(new Map<number, Konva.Node>());
  const transformer = useRef<Konva.Transformer | null>(null);

  useEffect(() => {
    const tr = transformer.current;
    if (!tr) return;
    const node = selected !== null ? shapes.current.get(selected) : undefined;
    tr.nodes(node ? [node] : []);
    tr.getLayer()?.batchDraw();
  }, [selected, items]);

  const finish = (index: number, node: Konva.Node) => {
    const item = items[index];
    if (!item) return;
    const sized = node as Konva.Node & { width(): number; height(): number };
    const next = applyShapeTransform(item, {
      px: node.x(), py: node.y(), sx: node.scaleX(), sy: node.scaleY(), r: node.rotation(), width: sized.width(), height: sized.height(),
    }, W, H);
    node.scaleX(1);
    node.scaleY(1);
    onChange(items.map((it, i) => (i === index ? next : it)));
  };

  const common = (index: number) => ({
    draggable: true,
    ref: (node: Konva.Node | null) => {
      if (node) shapes.current.set(index, node);
      else shapes.current.delete(index);
    },
    onMouseDown: () => onSelect(index),
    onTap: () => onSelect(index),
    onDragStart: () => onSelect(index),
    onDragEnd: (e: Konva.KonvaEventObject<DragEvent>) => finish(index, e.target),
    onTransformEnd: (e: Konva.KonvaEventObject<Event>) => finish(index, e.target),
  });

  const shape = (item: AnnotationItem, i: number) => {
    const colour = safeColour(item.color, item.kind === 'highlight' ? '#ffe066' : item.kind === 'mask' ? '#000000' : '#ff3b30');
    const rot = num(item.rot);
    if (isBoxKind(item.kind)) {
      const fill = item.kind === 'highlight' ? colour : item.kind === 'mask' ? colour : item.kind === 'mosaic' ? 'rgba(80,80,80,0.55)' : undefined;
      return (
        <Rect
          key={i}
          {...common(i)}
          x={num(item.x) * W}
          y={num(item.y) * H}
          width={num(item.w) * W}
          height={num(item.h) * H}
          rotation={rot}
          fill={fill}
          opacity={item.kind === 'highlight' ? 0.45 : 1}
          stroke={item.kind === 'rect' ? colour : undefined}
          strokeWidth={item.kind === 'rect' ? strokeOf(item) : 0}
        />
      );
    }
    if (item.kind === 'text') {
      return (
        <Text key={i} {...common(i)} x={num(item.x) * W} y={num(item.y) * H} rotation={rot} text={String(item.text ?? '')} fontSize={stageFontSize(item.size, H)} fill={colour} lineHeight={1.25} />
      );
    }
    if (item.kind === 'pen') {
      const pts = annotationPoints(item).flatMap((p) => [p.x * W, p.y * H]);
      return <Line key={i} {...common(i)} points={pts} rotation={rot} stroke={colour} strokeWidth={strokeOf(item)} lineCap="round" lineJoin="round" hitStrokeWidth={12} />;
    }
    if (item.kind === 'arrow' || item.kind === 'wave') {
      return (
        <Group key={i} {...common(i)} x={0} y={0} rotation={rot}>
          <Line points={[num(item.x1) * W, num(item.y1) * H, num(item.x2) * W, num(item.y2) * H]} stroke={colour} strokeWidth={strokeOf(item)} lineCap="round" hitStrokeWidth={12} />
        </Group>
      );
    }
    return null;
  };

  return (
    <Stage
      className="sv-select-stage"
      width={W}
      height={H}
      onMouseDown={(e) => {
        if (e.target === e.target.getStage()) onSelect(null);
      }}
    >
      <Layer>
        {items.map(shape)}
        <Transformer
          ref={transformer}
          rotateEnabled
          flipEnabled={false}
          anchorSize={8}
          anchorStroke="#2f6feb"
          anchorFill="#fff"
          borderStroke="#2f6feb"
          borderDash={[5, 3]}
        />
      </Layer>
    </Stage>
  );
}
