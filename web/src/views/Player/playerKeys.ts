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
  const digit = /^[1-9]$/.test(k) && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;
  if ((k === 'Enter' || digit || k === 'Delete' || k === 'Backspace') && c.demo) return { kind: 'refused' };
  if (digit) return { kind: 'tag', digit: Number(k) };
  switch (k) {
    case 'Tab':
      return c.onPlayer && !c.imageSet && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey ? { kind: 'capture-mode' } : none;
    case 'f':
    case 'F':
      return { kind: 'full-layout' };
    case 'Escape':
      return c.fullLayout ? { kind: 'leave-full-layout' } : none;
    case ' ':
      return { kind: 'play-pause' };
    case 'Enter':
      if (c.endDialog) return c.onButton ? none : { kind: 'confirm-end' };
      return c.hasVideo ? { kind: 'capture' } : none;
    case 'ArrowRight':
    case '>':
    case '。':
      return { kind: 'step', direction: 1, ...(e.shiftKey && k === 'ArrowRight' ? { frames: 1 as const } : {}) };
    case 'ArrowLeft':
    case '<':
    case '，':
      return { kind: 'step', direction: -1, ...(e.shiftKey && k === 'ArrowLeft' ? { frames: 1 as const } : {}) };
    default:
      return none;
  }
}
