// The Toolbox: a home page of tool cards and, per tool, its panel. Nothing here needs an open case.
import { useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { guardedNavigate } from '../../index/navGuard';
import { CompressTool } from './CompressTool';
import { ExtractTool } from './ExtractTool';
import { ImagesTool } from './ImagesTool';
import { MergeTool } from './MergeTool';
import { ReorderTool } from './ReorderTool';
import { StrokeIcon } from './ToolboxShared';
import { TOOL_KEYS, type ToolKey } from './toolboxUtils';
import './toolbox.css';

const ICONS: Record<ToolKey, string> = {
  reorder: 'M3 4.6h10M3 8h6.4M3 11.4h10M12.6 6.6 14.6 8.4l-2 1.8',
  merge: 'M2.6 3.4h4.2v9.2H2.6zM9.2 3.4h4.2v9.2H9.2zM6.8 8h2.4',
  compress: 'M8 2.4v4.2M6.2 5l1.8 1.8L9.8 5M8 13.6V9.4M6.2 11l1.8-1.8L9.8 11M2.6 8h2M11.4 8h2',
  images: 'M2.6 3.4h10.8v9.2H2.6zM2.6 10.4l3-3 2.4 2.4 2-2 3.4 3.4M6.2 6.4h.2',
  extract: 'M8 2.6v7.2M5.2 7.2 8 10l2.8-2.8M2.8 11.6v1.4c0 .3.3.6.6.6h9.2c.3 0 .6-.3.6-.6v-1.4',
};

function panelOf(tool: ToolKey): ReactNode {
  switch (tool) {
    case 'reorder':
      return <ReorderTool />;
    case 'merge':
      return <MergeTool />;
    case 'compress':
      return <CompressTool />;
    case 'images':
      return <ImagesTool />;
    case 'extract':
      return <ExtractTool />;
  }
}

type View = 'home' | ToolKey;

/** The toolbox module. */
export default function ToolboxView() {
  const { t } = useI18n();
  const [view, setView] = useState<View>('home');
  const go = (next: View) => guardedNavigate(() => setView(next));

  if (view === 'home') {
    return (
      <div className="tb-root">
        <h1 className="tb-title">{t('app.module.toolbox')}</h1>
        <p className="tb-intro">{t('toolbox.home.intro')}</p>
        <div className="tb-cards">
          {TOOL_KEYS.map((k) => (
            <button key={k} type="button" className="tb-tool-card" onClick={() => go(k)}>
              <span className="tb-tool-icon"><StrokeIcon d={ICONS[k]} size={22} /></span>
              <span className="tb-tool-title">{t(`toolbox.${k}.title`)}</span>
              <span className="tb-tool-desc">{t(`toolbox.${k}.desc`)}</span>
            </button>
          ))}
        </div>
      </div>
    );
  }
  return (
    <div className="tb-root">
      <div className="tb-back-bar">
        <button type="button" className="btn btn-ghost tb-back" title={t('toolbox.home.back')} onClick={() => go('home')}>
          <StrokeIcon d="M10 3.4 5.4 8l4.6 4.6" width={1.6} />
          {t('app.module.toolbox')}
        </button>
      </div>
      <h1 className="tb-title">{t(`toolbox.${view}.title`)}</h1>
      <p className="tb-intro">{t(`toolbox.${view}.desc`)}</p>
      {panelOf(view)}
    </div>
  );
}
