import { tagColor, tagGlyphShape } from '../../index/tagStore';

/** A tag's small coloured shape, size by size pixels on a 12-unit grid. */
export function TagGlyph({ tag, size = 9, title }: { tag: { id: number; color?: string | null }; size?: number; title?: string }) {
  const color = tagColor(tag);
  const shape = tagGlyphShape(tag.id);
  let body;
  switch (shape) {
    case 'circle':
      body = <circle cx="6" cy="6" r="5" fill={color} />;
      break;
    case 'square':
      body = <rect x="1.2" y="1.2" width="9.6" height="9.6" rx="1.6" fill={color} />;
      break;
    case 'triangle':
      body = <path d="M6 1.2 L11 10.4 L1 10.4 Z" fill={color} />;
      break;
    case 'diamond':
      body = <path d="M6 1 L11 6 L6 11 L1 6 Z" fill={color} />;
      break;
    case 'chevron':
      body = <path d="M1.4 3.2 L6 7.6 L10.6 3.2 L10.6 5.6 L6 10 L1.4 5.6 Z" fill={color} />;
      break;
    case 'hexagon':
      body = <path d="M3.2 1.6 L8.8 1.6 L11.6 6 L8.8 10.4 L3.2 10.4 L0.4 6 Z" fill={color} />;
      break;
    case 'ring':
      body = <circle cx="6" cy="6" r="3.8" fill="none" stroke={color} strokeWidth="2.6" />;
      break;
    case 'plus':
      body = <path d="M4.6 1.4 h2.8 v3.2 h3.2 v2.8 h-3.2 v3.2 h-2.8 v-3.2 h-3.2 v-2.8 h3.2 Z" fill={color} />;
      break;
  }
  return (
    <svg
      className="tag-glyph"
      width={size}
      height={size}
      viewBox="0 0 12 12"
      style={{ flexShrink: 0 }}
      role={title ? 'img' : undefined}
      aria-hidden={title ? undefined : true}
    >
      {title ? <title>{title}</title> : null}
      {body}
    </svg>
  );
}
