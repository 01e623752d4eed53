// The annotation tools' 16-by-16 icons, drawn in the button's text colour.
import type { Tool } from './annotationGeometry';

export function ToolIcon({ tool }: { tool: Exclude<Tool, 'none'> }) {
  const common = { width: 16, height: 16, viewBox: '0 0 16 16', 'aria-hidden': true as const, className: 'sv-tool-icon' };
  const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  switch (tool) {
    case 'select':
      return (
        <svg {...common}>
          <path d="M3 2 L3 13 L6 10 L8.5 14.5 L10.3 13.6 L7.9 9.2 L12 9 Z" fill="currentColor" />
        </svg>
      );
    case 'rect':
      return (
        <svg {...common}>
          <rect x="2" y="3.5" width="12" height="9" rx="2" {...line} />
        </svg>
      );
    case 'highlight':
      return (
        <svg {...common}>
          <rect x="1.5" y="5" width="13" height="6" rx="3" fill="#ffe066" fillOpacity={0.85} stroke="#d8b400" strokeWidth={1} />
        </svg>
      );
    case 'arrow':
      return (
        <svg {...common}>
          <path d="M3 13 L12.5 3.5" {...line} />
          <path d="M7 3.5 L12.5 3.5 L12.5 9" {...line} />
        </svg>
      );
    case 'text':
      return (
        <svg {...common}>
          <path d="M3 3 L13 3 M8 3 L8 14" {...line} strokeWidth={2} />
        </svg>
      );
    case 'wave':
      return (
        <svg {...common}>
          <path d="M1.5 8 Q3.5 4 5.5 8 T9.5 8 T13.5 8 L14.5 8" {...line} />
        </svg>
      );
    case 'pen':
      return (
        <svg {...common}>
          <path d="M2 12 C4 6 6 14 8.5 8 S12 4 14 3" {...line} />
        </svg>
      );
    case 'mosaic':
      return (
        <svg {...common}>
          <rect x="2" y="2" width="6" height="6" fill="currentColor" />
          <rect x="8.5" y="2.5" width="5" height="5" fill="none" stroke="currentColor" strokeWidth={1} />
          <rect x="2.5" y="8.5" width="5" height="5" fill="none" stroke="currentColor" strokeWidth={1} />
          <rect x="8" y="8" width="6" height="6" fill="currentColor" />
        </svg>
      );
    case 'mask':
      return (
        <svg {...common}>
          <rect x="2" y="4" width="12" height="8" fill="#0b1220" stroke="currentColor" strokeWidth={1} />
          <path d="M3 11 L13 5 M3 5 L13 11" {...line} strokeWidth={1.2} />
        </svg>
      );
    default: {
      const never: never = tool;
      return never;
    }
  }
}
