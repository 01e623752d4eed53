// The annotation editor's state for the shown shot: the items with their undo and redo lists,
// the tool and its options, and the saving (by itself 1.2 s after the last change, on demand,
// and before the viewer moves or closes).
import { useSyncExternalStore } from 'react';
import type { AnnotationItem } from '../../document/annotationItem';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { DEFAULT_COLOUR, editableItems, HIGHLIGHT_COLOUR, type Tool } from './annotationGeometry';

export const HISTORY_LIMIT = 50;
export const AUTOSAVE_MS = 1200;

export interface EditorState {
  shotId: number;
  items: AnnotationItem[];
  tool: Tool;
  colour: string;
  highlightColour: string;
  width: number;
  fontSize: number;
  amp: number;
  selected: number | null;
  undo: AnnotationItem[][];
  redo: AnnotationItem[][];
  dirty: boolean;
  error: string;
}

export const FONT_MIN = 8;
export const FONT_MAX = 240;

/** A typed font size rounded and held within 8..240; anything unreadable keeps `current`. */
export function clampFontSize(value: number, current = 16): number {
  if (!Number.isFinite(value)) return current;
  return Math.min(FONT_MAX, Math.max(FONT_MIN, Math.round(value)));
}

function initial(): EditorState {
  return {
    shotId: 0, items: [], tool: 'none', colour: DEFAULT_COLOUR, highlightColour: HIGHLIGHT_COLOUR, width: 3, fontSize: 16,
    amp: 2, selected: null, undo: [], redo: [], dirty: false, error: '',
  };
}

/** The colour a drawing tool uses: the highlighter's while the tool is "highlight". */
export const currentColour = (s: EditorState): string => (s.tool === 'highlight' ? s.highlightColour : s.colour);

export class AnnotationEditor {
  private state: EditorState = initial();
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private saving: Promise<boolean> | null = null;

  constructor(private readonly send: (shotId: number, items: AnnotationItem[]) => Promise<unknown> = (id, items) =>
    appApi.shotAnnotationSave(id, items)) {}

  get = (): EditorState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<EditorState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    this.stopTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      // A failure is shown by save itself; the next change tries again.
      void this.save();
    }, AUTOSAVE_MS);
  }

  /** Another shot is shown: its items are empty until `load` gives them; history and tool start afresh. */
  showShot(shotId: number): void {
    this.stopTimer();
    this.set({ shotId, items: [], undo: [], redo: [], dirty: false, selected: null, tool: 'none' });
  }

  /** The stored record of the shown shot arrived (a failed load gives null): its items when they are a list. */
  load(shotId: number, record: unknown): void {
    if (shotId !== this.state.shotId) return;
    const items = record && typeof record === 'object' ? (record as { items?: unknown }).items : undefined;
    this.set({ items: editableItems(items), dirty: false, selected: null, tool: 'none' });
  }

  /** A change through the layer: one undo step, the redo list emptied, saved after the wait. */
  change(next: AnnotationItem[]): void {
    const s = this.state;
    this.set({ items: next, undo: [...s.undo, s.items].slice(-HISTORY_LIMIT), redo: [], dirty: true });
    this.schedule();
  }

  undoStep(): void {
    const s = this.state;
    if (s.undo.length === 0) return;
    this.set({
      items: s.undo[s.undo.length - 1], undo: s.undo.slice(0, -1), redo: [s.items, ...s.redo].slice(0, HISTORY_LIMIT),
      dirty: true, selected: null,
    });
    this.schedule();
  }

  redoStep(): void {
    const s = this.state;
    if (s.redo.length === 0) return;
    this.set({
      items: s.redo[0], redo: s.redo.slice(1), undo: [...s.undo, s.items].slice(-HISTORY_LIMIT), dirty: true, selected: null,
    });
    this.schedule();
  }

  /** Empties the list without an undo step. */
  clear(): void {
    if (this.state.items.length === 0) return;
    this.set({ items: [], dirty: true, selected: null });
    this.schedule();
  }

  deleteSelected(): void {
    const { selected, items } = this.state;
    if (selected === null || selected < 0 || selected >= items.length) return;
    this.change(items.filter((_, i) => i !== selected));
    this.set({ selected: null });
  }

  select(index: number | null): void {
    this.set({ selected: index });
  }

  /** Choosing the current tool again turns the tool off. */
  chooseTool(tool: Tool): void {
    this.set({ tool: this.state.tool === tool ? 'none' : tool, selected: tool === 'select' ? this.state.selected : null });
  }

  setTool(tool: Tool): void {
    this.set({ tool, selected: tool === 'select' ? this.state.selected : null });
  }

  setOptions(patch: Partial<Pick<EditorState, 'colour' | 'highlightColour' | 'width' | 'fontSize' | 'amp'>>): void {
    this.set(patch);
  }

  /** The colour input: the highlighter's while the tool is "highlight", else the pen's. */
  setCurrentColour(colour: string): void {
    this.set(this.state.tool === 'highlight' ? { highlightColour: colour } : { colour });
  }

  /**
   * Saves the shown shot's items when they are dirty; true when nothing is left unsaved. A
   * change made while a save is under way is saved by another round, so the flag clears only
   * once the list that was sent is still the current one. Saves never overlap.
   */
  save(): Promise<boolean> {
    const run = (this.saving ?? Promise.resolve(true)).then(() => this.saveRounds());
    const mine = run.finally(() => {
      if (this.saving === mine) this.saving = null;
    });
    this.saving = mine;
    return mine;
  }

  private async saveRounds(): Promise<boolean> {
    for (let round = 0; round < 10; round++) {
      const { shotId, items, dirty } = this.state;
      if (!shotId || !dirty) return true;
      try {
        await this.send(shotId, items);
      } catch (e) {
        if (this.state.shotId === shotId) this.set({ error: appErrorText(e) });
        return false;
      }
      if (this.state.shotId !== shotId) return true;
      if (this.state.items === items) {
        this.stopTimer();
        this.set({ dirty: false });
        return true;
      }
    }
    return !this.state.dirty;
  }

  /** Drops the unsaved changes of the shown shot (the user chose to close without them). */
  discard(): void {
    this.stopTimer();
    this.set({ dirty: false });
  }

  /** Clears the error shown since the viewer was opened. */
  clearError(): void {
    this.set({ error: '' });
  }

  dispose(): void {
    this.stopTimer();
    this.listeners.clear();
  }
}

export function useEditorState(editor: AnnotationEditor): EditorState {
  return useSyncExternalStore(editor.subscribe, editor.get, editor.get);
}
