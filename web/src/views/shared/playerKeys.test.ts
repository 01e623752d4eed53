import { describe, expect, it } from 'vitest';
import { isTypingTarget, keyAction, type KeyContext, type KeyPress } from './playerKeys';

const press = (key: string, over: Partial<KeyPress> = {}): KeyPress => ({
  key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, isComposing: false, ...over,
});
const ctx = (over: Partial<KeyContext> = {}): KeyContext => ({
  typing: false, onPlayer: false, onButton: false, otherDialog: false, endDialog: false, demo: false, imageSet: false,
  hasVideo: true, fullLayout: false, ...over,
});

describe('player keys', () => {
  it.each([
    ['on the picture', ctx({ onPlayer: true }), press('Tab'), 'capture-mode'],
    ['on a control or the tab bar', ctx({ onButton: true }), press('Tab'), 'none'],
    ['on nothing', ctx(), press('Tab'), 'none'],
    ['backwards on the picture', ctx({ onPlayer: true }), press('Tab', { shiftKey: true }), 'none'],
    ['on the picture of an image set', ctx({ onPlayer: true, imageSet: true }), press('Tab'), 'none'],
  ])('Tab %s: %s', (_where, c, e, kind) => expect(keyAction(e, c).kind).toBe(kind));

  it.each([
    ['Enter with a video', press('Enter'), ctx(), { kind: 'capture' }],
    ['Enter without one', press('Enter'), ctx({ hasVideo: false }), { kind: 'none' }],
    ['Enter at the end question', press('Enter'), ctx({ endDialog: true }), { kind: 'confirm-end' }],
    ['Enter on a button of the end question', press('Enter'), ctx({ endDialog: true, onButton: true }), { kind: 'none' }],
    ['Enter in presentation mode', press('Enter'), ctx({ demo: true }), { kind: 'refused' }],
    ['a digit', press('3'), ctx(), { kind: 'tag', digit: 3 }],
    ['a digit with Ctrl', press('3', { ctrlKey: true }), ctx(), { kind: 'none' }],
    ['a digit while composing', press('3', { isComposing: true }), ctx(), { kind: 'none' }],
    ['Delete in presentation mode', press('Delete'), ctx({ demo: true }), { kind: 'refused' }],
    ['F', press('F'), ctx(), { kind: 'full-layout' }],
    ['Escape in the full-screen layout', press('Escape'), ctx({ fullLayout: true }), { kind: 'leave-full-layout' }],
    ['Escape outside it', press('Escape'), ctx(), { kind: 'none' }],
    ['Space', press(' '), ctx(), { kind: 'play-pause' }],
    ['→', press('ArrowRight'), ctx(), { kind: 'step', direction: 1 }],
    ['Shift+→', press('ArrowRight', { shiftKey: true }), ctx(), { kind: 'step', direction: 1, frames: 1 }],
    ['"，"', press('，'), ctx(), { kind: 'step', direction: -1 }],
    ['Shift+<', press('<', { shiftKey: true }), ctx(), { kind: 'step', direction: -1 }],
    ['any key while typing', press('Enter'), ctx({ typing: true }), { kind: 'none' }],
    ['any key under another dialog', press(' '), ctx({ otherDialog: true }), { kind: 'none' }],
  ])('%s', (_name, e, c, action) => expect(keyAction(e, c)).toEqual(action));

  it('text fields, choices and editable text take typed keys; buttons do not', () => {
    const el = (html: string) => {
      const box = document.createElement('div');
      box.innerHTML = html;
      return box.firstElementChild;
    };
    expect(isTypingTarget(el('<input>'))).toBe(true);
    expect(isTypingTarget(el('<select></select>'))).toBe(true);
    expect(isTypingTarget(el('<textarea></textarea>'))).toBe(true);
    expect(isTypingTarget(el('<button>x</button>'))).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });
});
