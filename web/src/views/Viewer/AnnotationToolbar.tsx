// The annotation toolbar at the left edge of the viewer's image: the tools with their options,
// undo and redo, deleting the selection, "Done", the save state and clearing.
import { useEffect, useState } from 'react';
import { useI18n } from '../../i18n';
import { modifierKeyLabel } from '../../index/shellUtils';
import type { Tool } from './annotationGeometry';
import { clampFontSize, currentColour, FONT_MAX, FONT_MIN, type AnnotationEditor, type EditorState } from './annotationEditor';
import { ToolIcon } from './ToolIcon';

type DrawTool = Exclude<Tool, 'none'>;
const TOOL_ORDER: DrawTool[] = ['select', 'rect', 'highlight', 'arrow', 'text', 'wave', 'pen', 'mosaic', 'mask'];
const HIGHLIGHT_COLOURS = ['#ffe066', '#b2f2bb', '#a5d8ff', '#ffc9de'];
const FONT_CHIPS = [10, 16, 24, 36];
const WIDTH_CHIPS = [2, 4, 7];
const AMP_CHIPS: [number, string][] = [[1, 'viewer.tool.amp.s'], [2, 'viewer.tool.amp.m'], [3.5, 'viewer.tool.amp.l']];

interface Props {
  editor: AnnotationEditor;
  state: EditorState;
  /** Presentation mode: every control that changes marks is off. */
  readOnly: boolean;
  onDone: () => void;
}

export function AnnotationToolbar({ editor, state, readOnly, onDone }: Props) {
  const { t } = useI18n();
  const mod = modifierKeyLabel();
  const { tool } = state;
  return (
    <div className={`sv-toolbar${readOnly ? ' sv-toolbar-off' : ''}`} aria-disabled={readOnly} onContextMenu={(e) => e.preventDefault()}>
      <div className="sv-toolbar-title">{t('viewer.annot')}</div>
      {TOOL_ORDER.map((name) => (
        <div key={name} className="sv-tool-slot">
          <button
            type="button"
            className={`sv-tool${tool === name ? ' active' : ''}`}
            title={t(`viewer.tool.${name}`)}
            aria-label={t(`viewer.tool.${name}`)}
            aria-pressed={tool === name}
            data-tool={name}
            disabled={readOnly}
            onClick={() => editor.chooseTool(name)}
          >
            <ToolIcon tool={name} />
          </button>
          {tool === name && name !== 'select' ? <ToolOptions editor={editor} state={state} /> : null}
        </div>
      ))}
      <div className="sv-toolbar-sep" />
      <button type="button" className="sv-tool" title={t('viewer.tool.undo', { mod })} disabled={readOnly || state.undo.length === 0} onClick={() => editor.undoStep()}>
        ↶
      </button>
      <button type="button" className="sv-tool" title={t('viewer.tool.redo', { mod })} disabled={readOnly || state.redo.length === 0} onClick={() => editor.redoStep()}>
        ↷
      </button>
      <button
        type="button"
        className="sv-tool"
        title={t('viewer.tool.delSelected')}
        aria-label={t('viewer.tool.delSelected')}
        disabled={readOnly || state.selected === null}
        onClick={() => editor.deleteSelected()}
      >
        <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
          <path d="M3 4.5 H13 M6.5 4.5 V3 H9.5 V4.5 M4.5 4.5 L5.3 13.5 H10.7 L11.5 4.5" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
        </svg>
      </button>
      <button type="button" className="sv-tool sv-tool-done" title={t('viewer.tool.done')} disabled={readOnly || tool === 'none'} onClick={onDone}>
        {t('viewer.tool.done.short')}
      </button>
      <div className={`sv-save-state${state.dirty ? ' dirty' : ''}`}>{t(state.dirty ? 'viewer.tool.unsaved' : 'viewer.tool.saved')}</div>
      <button type="button" className="sv-tool" title={t('viewer.tool.clear')} disabled={readOnly || state.items.length === 0} onClick={() => editor.clear()}>
        ⌫
      </button>
    </div>
  );
}

function ToolOptions({ editor, state }: { editor: AnnotationEditor; state: EditorState }) {
  const { t } = useI18n();
  const { tool } = state;
  const colour = currentColour(state);
  return (
    <div className="sv-tool-pop" onMouseDown={(e) => e.stopPropagation()}>
      {tool === 'highlight' ? (
        <div className="sv-pop-row">
          {HIGHLIGHT_COLOURS.map((c) => (
            <button
              key={c}
              type="button"
              className={`sv-swatch${state.highlightColour === c ? ' active' : ''}`}
              style={{ background: c }}
              title={t('viewer.tool.hlcolor')}
              aria-label={`${t('viewer.tool.hlcolor')} ${c}`}
              onClick={() => editor.setOptions({ highlightColour: c })}
            />
          ))}
        </div>
      ) : null}
      <div className="sv-pop-row">
        <input type="color" className="sv-colour" title={t('viewer.tool.color')} value={colour} onChange={(e) => editor.setCurrentColour(e.target.value)} />
      </div>
      {tool === 'text' ? (
        <>
          <div className="sv-pop-row">
            {FONT_CHIPS.map((n) => (
              <button key={n} type="button" className={`sv-chip${state.fontSize === n ? ' active' : ''}`} title={t('viewer.tool.fontsize')} onClick={() => editor.setOptions({ fontSize: n })}>
                {n}
              </button>
            ))}
          </div>
          <div className="sv-pop-row">
            <span className="sv-font-preview" style={{ fontSize: Math.min(26, state.fontSize), color: colour }}>
              Aa
            </span>
            <button type="button" className="sv-chip" title={t('viewer.tool.fontSmaller')} disabled={state.fontSize <= FONT_MIN} onClick={() => editor.setOptions({ fontSize: clampFontSize(state.fontSize - 1) })}>
              −1
            </button>
            <FontSizeInput value={state.fontSize} title={t('viewer.tool.fontsize')} onCommit={(n) => editor.setOptions({ fontSize: n })} />
            <button type="button" className="sv-chip" title={t('viewer.tool.fontLarger')} disabled={state.fontSize >= FONT_MAX} onClick={() => editor.setOptions({ fontSize: clampFontSize(state.fontSize + 1) })}>
              +1
            </button>
          </div>
        </>
      ) : (
        <div className="sv-pop-row">
          {WIDTH_CHIPS.map((n) => (
            <button key={n} type="button" className={`sv-chip${state.width === n ? ' active' : ''}`} title={t('viewer.tool.width')} aria-label={`${t('viewer.tool.width')} ${n}`} onClick={() => editor.setOptions({ width: n })}>
              <span className="sv-width-bar" style={{ height: n }} />
            </button>
          ))}
        </div>
      )}
      {tool === 'wave' ? (
        <div className="sv-pop-row" title={t('viewer.tool.amp.title')}>
          {AMP_CHIPS.map(([n, key]) => (
            <button key={n} type="button" className={`sv-chip${state.amp === n ? ' active' : ''}`} title={t('viewer.tool.amp.title')} onClick={() => editor.setOptions({ amp: n })}>
              {t(key)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

/** The font size field: a typed value is rounded and held within 8..240 when it is left or Enter is pressed. */
function FontSizeInput({ value, title, onCommit }: { value: number; title: string; onCommit: (n: number) => void }) {
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);
  const commit = () => {
    const n = draft.trim() === '' ? value : clampFontSize(Number(draft), value);
    setDraft(String(n));
    onCommit(n);
  };
  return (
    <input
      type="number"
      className="sv-font-input"
      min={FONT_MIN}
      max={FONT_MAX}
      value={draft}
      title={title}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
      }}
    />
  );
}
