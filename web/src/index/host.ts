// The host's built-in window, dialog, app, event and path commands. They go through the same
// channel as the backend commands but are answered by the host, so failures stay raw here.
import { channelInvoke, channelListen } from './bridge';

function host<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return channelInvoke(`plugin:${cmd}`, args) as Promise<T>;
}

export const windowMinimize = () => host<null>('window|minimize');
export const windowToggleMaximize = () => host<null>('window|toggle_maximize');
export const windowIsMaximized = () => host<boolean>('window|is_maximized');
export const windowClose = () => host<null>('window|close');
export const windowStartDragging = () => host<null>('window|start_dragging');
/** Refused for every window by the grant table: callers ignore the failure. */
export const windowSetTitle = (title: string) => host<null>('window|set_title', { value: title });
export const setWebviewZoom = (value: number) => host<null>('webview|set_webview_zoom', { value });

/** The application version from the host's application information. */
export const appVersion = () => host<string>('app|version');

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

/** The native open dialog: the chosen path, a list of paths when multiple, or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return host('dialog|open', Object.freeze({ ...options }));
}

/** The native save dialog: the chosen path or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return host('dialog|save', Object.freeze({ ...options }));
}

export function messageDialog(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) {
  return host('dialog|message', { message, ...options });
}

/** Raises an event for every window of the program. */
export const emitEvent = (event: string, payload?: unknown) => host<null>('event|emit', { event, payload });

export type StandardDirectory =
  | 'document' | 'home' | 'desktop' | 'download' | 'picture' | 'video' | 'temp' | 'appData' | 'appLocalData';

export const resolveDirectory = (directory: StandardDirectory, path?: string) =>
  host<string>('path|resolve_directory', path === undefined ? { directory } : { directory, path });
export const documentsDir = () => resolveDirectory('document');
export const homeDir = () => resolveDirectory('home');

export interface FileDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position?: { x: number; y: number };
}

/** Files dragged onto the window; resolves with the unsubscribe action once all four events are heard. */
export async function onFileDrop(handler: (e: FileDropEvent) => void): Promise<() => void> {
  const kinds = [['drag-enter', 'enter'], ['drag-over', 'over'], ['drag-drop', 'drop'], ['drag-leave', 'leave']] as const;
  const offs: (() => void)[] = [];
  try {
    for (const [event, type] of kinds) {
      offs.push(
        await channelListen(event, (payload) => {
          const p = (payload ?? {}) as { paths?: unknown; position?: { x: number; y: number } };
          handler({ type, paths: Array.isArray(p.paths) ? (p.paths as string[]) : [], position: p.position });
        }),
      );
    }
  } catch (e) {
    for (const off of offs) off();
    throw e;
  }
  return () => offs.forEach((off) => off());
}
