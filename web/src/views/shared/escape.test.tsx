import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dismissNotice, listNotices, pushNotice } from '../../index/notices';
import { useAlert } from './AlertDialog';
import { ConfirmDialog } from './ConfirmDialog';
import { NoticeHost } from './NoticeHost';
import { PromptDialog } from './PromptDialog';

const clearNotices = () => listNotices().forEach((n) => dismissNotice(n.id));
beforeEach(clearNotices);
afterEach(() => {
  cleanup();
  clearNotices();
});

const escape = () => fireEvent.keyDown(document.body, { key: 'Escape' });

function Alerting({ text }: { text: string }) {
  const [node, show] = useAlert();
  return (
    <>
      <button type="button" onClick={() => show(text)}>
        show
      </button>
      {node}
    </>
  );
}

describe('Escape closes what a click closes', () => {
  it.each([
    ['a confirmation', (close: () => void) => <ConfirmDialog open title="Delete?" onConfirm={() => {}} onCancel={close} />],
    ['a prompt', (close: () => void) => <PromptDialog open title="Name" onConfirm={() => {}} onCancel={close} />],
  ])('%s', (_label, dialog) => {
    const close = vi.fn();
    render(dialog(close));
    escape();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('an alert', () => {
    render(<Alerting text="Video relocated." />);
    fireEvent.click(screen.getByRole('button', { name: 'show' }));
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    escape();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('a notice, the newest first; a dialog under it only with the next press', () => {
    const cancel = vi.fn();
    render(
      <>
        <ConfirmDialog open title="Delete?" onConfirm={() => {}} onCancel={cancel} />
        <NoticeHost />
      </>,
    );
    act(() => {
      pushNotice('first');
      pushNotice('second');
    });
    escape();
    expect(listNotices().map((n) => n.text)).toEqual(['first']);
    escape();
    expect(listNotices()).toEqual([]);
    expect(cancel).not.toHaveBeenCalled();
    escape();
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it('not while a field uses Escape itself', () => {
    const cancel = vi.fn();
    render(
      <>
        <ConfirmDialog open title="Delete?" onConfirm={() => {}} onCancel={cancel} />
        <input aria-label="inline" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()} />
      </>,
    );
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'inline' }), { key: 'Escape' });
    expect(cancel).not.toHaveBeenCalled();
  });
});
