// The player's keys: which action a key press stands for, given where the focus is and what the
// tab shows. The tab listens on the window and runs the action.

export type KeyAction =
  | { kind: 'none' }
  | { kind: 'refused' }
  | { kind: 'tag'; digit: number }
  | { kind: 'full-layout' }
  | { kind: 'leave-full-layout' }
  | { kind: 'capture-mode' }
  | { kind: 'play-pause' }
  | { kind: 'confirm-end' }
  | { kind: 'capture' }
  | { kind: 'step'; direction: 1 | -1; frames?: 1 };

/** The key as the event gives it. */
export interface KeyPress {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  isComposing: boolean;
}

/** Where the focus is and what the tab shows when the key arrives. */
export interface KeyContext {
  /** The focus is in a text field, text area, choice or editable text: keys are typed there. */
  typing: boolean;
  /** The focus is on the player itself (the picture), not on a control or outside the tab. */
  onPlayer: boolean;
  /** The focus is on a button or link. */
  onButton: boolean;
  /** A dialog other than the end-of-video question is open. */
  otherDialog: boolean;
  endDialog: boolean;
  demo: boolean;
  imageSet: boolean;
  /** The element has a video to play (its metadata may still be on the way). */
  hasVideo: boolean;
  fullLayout: boolean;
}

const none: KeyAction = { kind: 'none' };

/**
 * The player's keys, one row per thing they do, with the text key of its label. The player reads
 * its keys from here and Help lists them from here, so the two cannot disagree. `shift`: the row's
 * keys count only with Shift held.
 */
export const playerKeyTable = [
  { does: 'play-pause', label: 'help.key.play', keys: [' '] },
  { does: 'capture', label: 'help.key.shot', keys: ['Enter'] },
  { does: 'step', label: 'help.key.step', keys: ['ArrowLeft', 'ArrowRight', '<', '>', '，', '。'] },
  { does: 'step-frame', label: 'help.key.frame', keys: ['ArrowLeft', 'ArrowRight'], shift: true },
  { does: 'tag', label: 'help.key.tag', keys: ['1', '2', '3', '4', '5', '6', '7', '8', '9'] },
  { does: 'full-layout', label: 'help.key.fullscreen', keys: ['f', 'F'] },
  { does: 'leave-full-layout', label: 'help.key.leave', keys: ['Escape'] },
  { does: 'capture-mode', label: 'help.key.mode', keys: ['Tab'] },
] as const satisfies readonly { does: string; label: string; keys: readonly string[]; shift?: true }[];

type KeyRow = (typeof playerKeyTable)[number];
const keysOf = (does: KeyRow['does']): readonly string[] => playerKeyTable.find((r) => r.does === does)!.keys;
const isKey = (does: KeyRow['does'], k: string) => keysOf(does).includes(k);
/** The keys that step forward; the other step keys step back. */
const forwardKeys: readonly string[] = ['ArrowRight', '>', '。'];

/** Whether the element is one that takes typed keys. */
export function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  if (/^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName)) return true;
  return (el as HTMLElement).isContentEditable === true;
}

/**
 * The action of a key press. Tab switches the capture mode only while the focus is on the player
 * itself: anywhere else it moves the focus as usual, so that every control can be reached.
 */
export function keyAction(e: KeyPress, c: KeyContext): KeyAction {
  if (c.typing || c.otherDialog) return none;
  const k = e.key;
  const digit = isKey('tag', k) && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;
  if ((isKey('capture', k) || digit || k === 'Delete' || k === 'Backspace') && c.demo) return { kind: 'refused' };
  if (digit) return { kind: 'tag', digit: Number(k) };
  if (isKey('capture-mode', k)) {
    return c.onPlayer && !c.imageSet && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey ? { kind: 'capture-mode' } : none;
  }
  if (isKey('full-layout', k)) return { kind: 'full-layout' };
  if (isKey('leave-full-layout', k)) return c.fullLayout ? { kind: 'leave-full-layout' } : none;
  if (isKey('play-pause', k)) return { kind: 'play-pause' };
  if (isKey('capture', k)) {
    if (c.endDialog) return c.onButton ? none : { kind: 'confirm-end' };
    return c.hasVideo ? { kind: 'capture' } : none;
  }
  if (isKey('step', k)) {
    const oneFrame = e.shiftKey && isKey('step-frame', k);
    return { kind: 'step', direction: forwardKeys.includes(k) ? 1 : -1, ...(oneFrame ? { frames: 1 as const } : {}) };
  }
  return none;
}
