// Texts the page shows outside its views' own strings come from the tables too, in the
// language of the interface.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readBlobBytes } from '../index/bytes';
import { adoptOpenedCase, resetCurrentCase } from '../index/currentCase';
import { caseInfo, project, snapshot } from '../testing/caseFixtures';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { waitUntil, waitUntilIdle } from '../testing/waitUntil';
import CaseTab from '../views/CaseTab/CaseTab';
import { DocRenderGuard } from '../views/CaseManage/WorkspaceShell';
import { setUiLocale } from './index';

let fake: FakeBridge;
beforeEach(() => {
  resetCurrentCase();
  fake = installFakeBridge().on('diag_report', null).on('diag_consent_get', false).on('case_stats', { videos: 0, shots: 0, tags: 0, exports: 0 });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setUiLocale('en-US');
  vi.restoreAllMocks();
});

function Broken(): never {
  throw new Error('broken tab');
}

const brokenBlob = { arrayBuffer: () => Promise.reject(new Error('gone')) } as unknown as Blob;

describe.each([
  ['en-US', { tab: 'This tab could not be drawn. The details were written to the diagnostics log.', retry: 'Retry',
    blob: 'Could not read the image data', types: ['Civil', 'Criminal'], statuses: ['Prospective', 'In progress'] }],
  ['zh-CN', { tab: '此页面渲染出错，详细信息已写入诊断日志。', retry: '重试', blob: '读取图片数据失败',
    types: ['民事', '刑事'], statuses: ['意向', '进行中'] }],
] as const)('in %s', (locale, texts) => {
  beforeEach(() => setUiLocale(locale));

  it('a workspace tab that fails to draw says so and reports it', async () => {
    render(
      <DocRenderGuard>
        <Broken />
      </DocRenderGuard>,
    );
    expect(screen.getByText(texts.tab)).toBeTruthy();
    expect(screen.getByRole('button').textContent).toBe(texts.retry);
    await waitUntil(() => fake.callsOf('diag_report').length > 0, 'the report of the tab that failed');
    expect(fake.callsOf('diag_report').map((a) => a.code)).toEqual(['UI_RENDER_ERROR']);
  });

  it('an image whose bytes cannot be read', async () => {
    await expect(readBlobBytes(brokenBlob)).rejects.toThrow(texts.blob);
  });

  it('the suggestions for the case type and status', async () => {
    adoptOpenedCase(snapshot([project('p1')], { case: caseInfo() }), '/cases/A');
    const { container } = render(<CaseTab caseRef={{ dir: '/cases/A', name: 'A' }} />);
    await waitUntilIdle();
    fireEvent.click(container.querySelector('.ct-hero-actions .btn')!);
    const options = (id: string) => [...container.querySelectorAll(`#${id} option`)].map((o) => o.getAttribute('value'));
    expect(options('cs-type-presets').slice(0, 2)).toEqual(texts.types);
    expect(options('cs-status-presets').slice(0, 2)).toEqual(texts.statuses);
  });
});
