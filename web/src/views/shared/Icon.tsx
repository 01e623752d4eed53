// The page's line icons on a 16-unit grid, stroked in the current text colour.

export const iconNames = [
  'delete', 'edit', 'close', 'star', 'starFilled', 'chevronDown', 'chevronLeft', 'chevronRight', 'plus', 'minus',
  'warning', 'refresh', 'play', 'pause', 'fullscreen', 'badge', 'document', 'pages', 'eye', 'eyeOff',
  'help', 'gear', 'cases', 'toolbox', 'sidebar', 'folder', 'copy', 'check', 'search',
] as const;

export type IconName = (typeof iconNames)[number];

const filled = new Set<IconName>(['starFilled', 'play']);

const STAR = 'M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z';

// Each icon is one path.
const paths: Record<IconName, string> = {
  delete: 'M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4M6.5 6.5v5M9.5 6.5v5',
  edit: 'M10.5 2.5l3 3L6 13H3v-3zM9 4l3 3',
  close: 'M3.5 3.5l9 9M12.5 3.5l-9 9',
  star: STAR,
  starFilled: STAR,
  chevronDown: 'M4 6l4 4 4-4',
  chevronLeft: 'M10 4L6 8l4 4',
  chevronRight: 'M6 4l4 4-4 4',
  plus: 'M8 3v10M3 8h10',
  minus: 'M3 8h10',
  warning: 'M8 2l6.5 11.5h-13zM8 6.5v3.5M8 11.8v.2',
  refresh: 'M13 8a5 5 0 1 1-1.5-3.6M13 2.5v3h-3',
  play: 'M4.5 2.5v11l9-5.5z',
  pause: 'M5 3v10M11 3v10',
  fullscreen: 'M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10',
  badge: 'M8 1.5l1.6 1.2 2-.1.6 1.9 1.6 1.2-.6 1.9.6 1.9-1.6 1.2-.6 1.9-2-.1L8 13l-1.6-1.2-2 .1-.6-1.9-1.6-1.2.6-1.9-.6-1.9 1.6-1.2.6-1.9 2 .1zM6 7.5l1.5 1.5 2.5-3',
  document: 'M3.5 1.5h6l3 3v10h-9zM9.5 1.5v3h3M5.5 7.5h5M5.5 10h5M5.5 12.5h3',
  pages: 'M1.5 3h5.5v10H1.5zM9 3h5.5v10H9z',
  eye: 'M1.5 8S4 3.5 8 3.5 14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8zM8 10a2 2 0 1 0 0-4 2 2 0 0 0 0 4z',
  eyeOff: 'M2 2l12 12M6.6 3.7A6.3 6.3 0 0 1 8 3.5c4 0 6.5 4.5 6.5 4.5a11 11 0 0 1-1.8 2.3M4.2 5A10.8 10.8 0 0 0 1.5 8S4 12.5 8 12.5a6 6 0 0 0 2.6-.6M6.6 6.6a2 2 0 0 0 2.8 2.8',
  help: 'M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM6.2 6.2A1.9 1.9 0 0 1 8 4.8c1.1 0 1.9.8 1.9 1.7 0 1.5-1.9 1.6-1.9 3M8 11.6v.2',
  gear: 'M8 10.2a2.2 2.2 0 1 0 0-4.4 2.2 2.2 0 0 0 0 4.4zM6.9 1.5h2.2l.4 1.8 1.4.8 1.7-.6 1.1 1.9-1.3 1.2v1.6l1.3 1.2-1.1 1.9-1.7-.6-1.4.8-.4 1.8H6.9l-.4-1.8-1.4-.8-1.7.6-1.1-1.9 1.3-1.2V7.2L2.3 6l1.1-1.9 1.7.6 1.4-.8z',
  cases: 'M1.5 4.5h13v9h-13zM5.5 4.5V2.5h5v2M1.5 8.5h13',
  toolbox: 'M2 6h12v7.5H2zM5.5 6V3.5h5V6M2 9.5h12M7 8.5v2h2v-2',
  sidebar: 'M2 2.5h12v11H2zM6 2.5v11',
  folder: 'M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z',
  copy: 'M5.5 5.5h8v8h-8zM10.5 5.5v-3h-8v8h3',
  check: 'M3 8.5l3.2 3L13 4.5',
  search: 'M7 12a5 5 0 1 0 0-10 5 5 0 0 0 0 10zM10.7 10.7l3.8 3.8',
};

export interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
  title?: string;
}

// The style sheet paints an icon by these classes.
const iconClass = (name: IconName) => (filled.has(name) ? 'ico ico-filled' : 'ico');

/** A 16-unit line icon, 14 pixels unless told otherwise; hidden from assistive technology without a title. */
export function Icon({ name, size = 14, className, title }: IconProps) {
  return (
    <svg
      className={className ? `${iconClass(name)} ${className}` : iconClass(name)}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      aria-hidden={title ? undefined : true}
      role={title ? 'img' : undefined}
    >
      {title ? <title>{title}</title> : null}
      <path d={paths[name]} />
    </svg>
  );
}

const SVG = 'http://www.w3.org/2000/svg';

/** The same icon as a DOM element, for drawing that is not done by React (hidden from assistive technology). */
export function iconElement(name: IconName, size = 14): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', iconClass(name));
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', paths[name]);
  svg.appendChild(path);
  return svg;
}
