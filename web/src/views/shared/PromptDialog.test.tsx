import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PromptDialog } from './PromptDialog';

afterEach(cleanup);

describe('PromptDialog', () => {
  it('confirms the trimmed text with Enter, not while an input method composes', () => {
    const onConfirm = vi.fn();
    render(<PromptDialog open title="Name" initialValue="  Front  " onConfirm={onConfirm} onCancel={() => {}} />);
    const input = screen.getByRole('textbox');
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith('Front');
  });

  it('disables confirming a blank text; a click outside cancels', () => {
    const onCancel = vi.fn();
    const { container } = render(<PromptDialog open title="Name" onConfirm={() => {}} onCancel={onCancel} />);
    expect(screen.getByText('OK').closest('button')!.disabled).toBe(true);
    fireEvent.mouseDown(container.querySelector('.modal-overlay')!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('draws nothing while closed', () => {
    const { container } = render(<PromptDialog open={false} title="x" onConfirm={() => {}} onCancel={() => {}} />);
    expect(container.innerHTML).toBe('');
  });
});
