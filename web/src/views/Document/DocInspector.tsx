// The inspector of the document tab: global settings, the selected section and the selected
// block (or key image). Every change goes through the tab's update step.
import { useEffect, useState, type ReactNode } from 'react';
import type { LayoutResult } from '../../document/layoutTypes';
import {
  defaultDocumentOptions, defaultPageSettings, gridShapeFor, gridShapeOfBlock, paperNames,
  type DocumentBlock, type DocumentModel, type DocumentSection, type GridBlock, type OrientationLayout, type PaperName,
  type SummaryOptions,
} from '../../document/model';
import { useI18n } from '../../i18n';
import type { DocInputs } from './docData';
import { shotStem } from './docData';
import { globalMargin, patchBlock, patchFeatureRef } from './docEdits';
import { clearSectionSettings, patchSectionSettings, sectionSettingsOf } from './docState';
import type { InspectorTab, Selection, Update } from './docTypes';
import { NumberStepper, type NumberStepperProps } from './NumberStepper';


export interface DocInspectorProps {
  model: DocumentModel;
  layout: LayoutResult | null;
  inputs: DocInputs;
  sel: Selection;
  setSel: (f: (s: Selection) => Selection) => void;
  update: Update;
  onFocusChange: (shotId: number, purpose: string, note: string) => void;
}

export function DocInspector(props: DocInspectorProps) {
  const { t } = useI18n();
  const { sel, setSel } = props;
  const tabs: [InspectorTab, string][] = [
    ['global', 'doc.insp.global'],
    ['section', 'doc.insp.section'],
    ['block', 'doc.insp.block'],
  ];
  return (
    <div className="dt-insp" data-testid="doc-inspector">
      <div className="dt-seg" role="tablist">
        {tabs.map(([id, key]) => (
          <button key={id} type="button" role="tab" aria-selected={sel.tab === id} className={sel.tab === id ? 'on' : ''} onClick={() => setSel((s) => ({ ...s, tab: id }))}>
            {t(key)}
          </button>
        ))}
      </div>
      {sel.tab === 'global' && <GlobalPanel {...props} />}
      {sel.tab === 'section' && <SectionPanel {...props} />}
      {sel.tab === 'block' && <BlockPanel {...props} />}
    </div>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="dt-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/**
 * A stepper under its caption. Not a label element: a label names (and clicks) its first control,
 * which here would be the "−" button; the stepper names its field and buttons itself.
 */
function StepperField({ label, ...stepper }: Omit<NumberStepperProps, 'label'> & { label: string }) {
  return (
    <div className="dt-field" role="group" aria-label={label}>
      <span>{label}</span>
      <NumberStepper label={label} {...stepper} />
    </div>
  );
}

function Check({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange: (v: boolean) => void; disabled?: boolean }) {
  return (
    <label className="dt-check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

function Group({ title, onReset, atDefault, children }: { title: string; onReset: () => void; atDefault: boolean; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <section className="dt-group">
      <header>
        <strong>{title}</strong>
        <button type="button" className="btn btn-ghost" disabled={atDefault} title={t('doc.reset.hint')} onClick={onReset}>
          {t('doc.reset')}
        </button>
      </header>
      {children}
    </section>
  );
}

/** A text box that stores its text when it loses the focus and the text changed. */
function BlurText({ value, onCommit, rows = 1, placeholder, label }: { value: string; onCommit: (v: string) => void; rows?: number; placeholder?: string; label?: string }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    if (text !== value) onCommit(text);
  };
  return rows > 1 ? (
    <textarea rows={rows} value={text} placeholder={placeholder} aria-label={label} onChange={(e) => setText(e.target.value)} onBlur={commit} />
  ) : (
    <input value={text} placeholder={placeholder} aria-label={label} onChange={(e) => setText(e.target.value)} onBlur={commit} />
  );
}

const sortModes = [
  ['pointAsc', 'assemble.sort.point.asc'],
  ['pointDesc', 'assemble.sort.point.desc'],
  ['nameAsc', 'assemble.sort.name.asc'],
  ['nameDesc', 'assemble.sort.name.desc'],
] as const;

const paperLabel = (p: PaperName, t: (k: string) => string) =>
  p === 'A5' ? t('doc.paper.a5') : p === 'B5' ? 'B5（176×250mm）' : p === 'Letter' ? 'Letter（8.5×11in）' : p === 'Legal' ? 'Legal（8.5×14in）' : p;

function GlobalPanel({ model, update }: DocInspectorProps) {
  const { t } = useI18n();
  const d = defaultPageSettings();
  const dOpt = defaultDocumentOptions();
  const page = model.page;
  const opt = model.options;
  const ol = opt.orientationLayout ?? {};
  const setPage = (patch: Partial<typeof page>) => update((m) => ({ ...m, page: { ...m.page, ...patch } }));
  const setOpt = (patch: Partial<typeof opt>) => update((m) => ({ ...m, options: { ...m.options, ...patch } }));
  const setOl = (patch: Partial<OrientationLayout>, drop: (keyof OrientationLayout)[] = []) =>
    update((m) => {
      const next: OrientationLayout = { ...m.options.orientationLayout, ...patch };
      for (const k of drop) delete next[k];
      return { ...m, options: { ...m.options, orientationLayout: next } };
    });
  const setMargin = (v: number) => {
    const n = globalMargin(v);
    setPage({ margin: { top: n, right: n, bottom: n, left: n } });
  };
  const summaryFill = opt.summary?.fill ?? 100;
  const layoutDefault =
    page.size === d.size && page.landscape === d.landscape && page.margin.top === d.margin.top && page.font.size === d.font.size &&
    ol.landscapeRows === undefined && ol.landscapeCols === undefined && ol.portraitRows === undefined && ol.portraitCols === undefined &&
    summaryFill === 100;
  const st = opt.structure;
  const structOn = (k: 'cover' | 'toc' | 'source' | 'notesIndex') => st?.[k] !== false;
  const contentDefault =
    opt.showOriginal === dOpt.showOriginal && opt.showAnnotations === dOpt.showAnnotations &&
    (['cover', 'toc', 'source', 'notesIndex'] as const).every(structOn) && opt.featureDefaults?.showPurpose !== false;
  const hfDefault =
    page.header.text === d.header.text && page.footer.text === d.footer.text && page.footer.pageNo === d.footer.pageNo &&
    page.footer.style === d.footer.style && page.footer.start === d.footer.start;

  const orient = (portrait: boolean) => {
    const flag = portrait ? 'portraitDefault' : 'landscapeDefault';
    const rk = portrait ? 'portraitRows' : 'landscapeRows';
    const ck = portrait ? 'portraitCols' : 'landscapeCols';
    const def = gridShapeFor(page, undefined, portrait);
    const cur = gridShapeFor(page, ol, portrait);
    const isDefault = cur.rows === def.rows && cur.cols === def.cols;
    const fallback = portrait ? { rows: 3, cols: 2 } : { rows: 2, cols: 3 };
    return (
      <div className="dt-orient">
        <div className="dt-orient-head">
          <strong>{t(portrait ? 'doc.grid.portrait' : 'doc.grid.landscape')}</strong>
          <Check
            label={t('doc.grid.default')}
            checked={isDefault}
            onChange={(on) => (on ? setOl({ [rk]: def.rows, [ck]: def.cols }, [flag]) : setOl({ [flag]: false }))}
          />
        </div>
        <StepperField label={t('doc.field.rows')} value={cur.rows} min={1} max={10} step={1} onChange={(v) => setOl({ [rk]: v ?? fallback.rows })} />
        <StepperField label={t('doc.field.cols')} value={cur.cols} min={1} max={10} step={1} onChange={(v) => setOl({ [ck]: v ?? fallback.cols })} />
      </div>
    );
  };

  return (
    <div className="dt-panel">
      <Group
        title={t('doc.group.layout')}
        atDefault={layoutDefault}
        onReset={() =>
          update((m) => {
            const { orientationLayout: _drop, ...options } = m.options;
            return {
              ...m,
              page: { ...m.page, size: d.size, landscape: d.landscape, margin: d.margin, font: d.font },
              options: { ...options, summary: { ...options.summary, fill: 100 } },
            };
          })
        }
      >
        <Field label={t('doc.field.paper')}>
          <select value={page.size} onChange={(e) => setPage({ size: e.target.value as PaperName })}>
            {paperNames.map((p) => (
              <option key={p} value={p}>
                {paperLabel(p, t)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('doc.field.orientation')}>
          <select value={page.landscape ? 'l' : 'p'} onChange={(e) => setPage({ landscape: e.target.value === 'l' })}>
            <option value="p">{t('doc.orientation.portrait')}</option>
            <option value="l">{t('doc.orientation.landscape')}</option>
          </select>
        </Field>
        {orient(false)}
        {orient(true)}
        <Check label={t('doc.grid.mixed')} checked={!!opt.mixedLayout} onChange={(v) => setOpt({ mixedLayout: v })} />
        <Field label={t('doc.field.imageSort')}>
          <select value={opt.imageSort} onChange={(e) => setOpt({ imageSort: e.target.value as typeof opt.imageSort })}>
            {sortModes.map(([v, k]) => (
              <option key={v} value={v}>
                {t(k)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('doc.field.margin')}>
          <MarginInput value={page.margin.top} onCommit={setMargin} />
          <input type="range" min={20} max={72} value={page.margin.top} aria-label={t('doc.field.margin')} onChange={(e) => setMargin(Number(e.target.value))} />
        </Field>
        <StepperField label={t('doc.field.fontSize')} value={page.font.size} min={8} max={16} step={0.5} unit="pt" onChange={(v) => setPage({ font: { ...page.font, size: v ?? d.font.size } })} />
        <Field label={`${t('doc.grid.fill')} ${opt.gridFillPct ?? 95}%`}>
          <input type="range" min={50} max={100} value={opt.gridFillPct ?? 95} onChange={(e) => setOpt({ gridFillPct: Number(e.target.value) })} />
        </Field>
        <Field label={`${t('doc.summary.pad')} ${summaryFill}%`}>
          <input
            type="range"
            min={80}
            max={100}
            value={summaryFill}
            onChange={(e) => setOpt({ summary: { ...opt.summary, fill: Math.min(100, Math.max(80, Number(e.target.value))) } })}
          />
        </Field>
        <GridMiniature model={model} />
      </Group>
      <Group
        title={t('doc.group.content')}
        atDefault={contentDefault}
        onReset={() =>
          update((m) => {
            const { structure: _s, featureDefaults: _f, ...options } = m.options;
            return { ...m, options: { ...options, showOriginal: dOpt.showOriginal, showAnnotations: dOpt.showAnnotations } };
          })
        }
      >
        <div className="dt-sub-title">{t('doc.group.structure')}</div>
        {(['cover', 'toc', 'source', 'notesIndex'] as const).map((k) => (
          <Check
            key={k}
            label={t(k === 'notesIndex' ? 'doc.blk.index' : `doc.blk.${k}`)}
            checked={structOn(k)}
            onChange={(v) =>
              setOpt({ structure: { cover: structOn('cover'), toc: structOn('toc'), source: structOn('source'), notesIndex: structOn('notesIndex'), [k]: v } })
            }
          />
        ))}
        <Check label={t('doc.opt.showOriginal')} checked={opt.showOriginal} onChange={(v) => setOpt({ showOriginal: v })} />
        <Check label={t('doc.opt.showAnnotations')} checked={opt.showAnnotations} onChange={(v) => setOpt({ showAnnotations: v })} />
        <div className="dt-sub-title">{t('doc.group.feature')}</div>
        <Check
          label={t('doc.feature.showPurpose')}
          checked={opt.featureDefaults?.showPurpose !== false}
          onChange={(v) => setOpt({ featureDefaults: { showMeta: opt.featureDefaults?.showMeta !== false, showPurpose: v } })}
        />
      </Group>
      <Group
        title={t('doc.group.hf')}
        atDefault={hfDefault}
        onReset={() => update((m) => ({ ...m, page: { ...m.page, header: d.header, footer: d.footer } }))}
      >
        <Field label={t('doc.field.header')}>
          <BlurText value={page.header.text} placeholder={t('doc.header.ph')} onCommit={(v) => setPage({ header: { ...page.header, text: v } })} />
        </Field>
        <Field label={t('doc.f.footerText')}>
          <BlurText value={page.footer.text} placeholder={t('doc.ph.footer')} onCommit={(v) => setPage({ footer: { ...page.footer, text: v } })} />
        </Field>
        <Check label={t('doc.field.pageNo')} checked={page.footer.pageNo} onChange={(v) => setPage({ footer: { ...page.footer, pageNo: v } })} />
        <Field label={t('doc.f.pageNoStyle')}>
          <select value={page.footer.style} onChange={(e) => setPage({ footer: { ...page.footer, style: e.target.value as typeof page.footer.style } })}>
            <option value="page">{t('doc.f.pageNoStyle.page')}</option>
            <option value="slash">X / Y</option>
            <option value="dash">— X —</option>
          </select>
        </Field>
        <Field label={t('doc.field.frontNumbering')}>
          <select value={opt.frontNumbering} onChange={(e) => setOpt({ frontNumbering: e.target.value as typeof opt.frontNumbering })}>
            <option value="continue">{t('doc.frontNumbering.continue')}</option>
            <option value="roman">{t('doc.frontNumbering.roman')}</option>
            <option value="none">{t('doc.frontNumbering.none')}</option>
          </select>
        </Field>
        <p className="dt-hint">{t('doc.hint.frontNumbering')}</p>
        <p className="dt-hint">{t('doc.hint.steps')}</p>
      </Group>
    </div>
  );
}

/** The global margin field: typed values are stored when the field loses the focus. */
function MarginInput({ value, onCommit }: { value: number; onCommit: (v: number) => void }) {
  const { t } = useI18n();
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <input
      type="number"
      min={1}
      max={100}
      aria-label={t('doc.field.margin')}
      data-testid="doc-margin"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => onCommit(text.trim() === '' ? NaN : Number(text))}
      onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
    />
  );
}

function GridMiniature({ model }: { model: DocumentModel }) {
  const { t } = useI18n();
  const f = model.page.landscape ? 1 : 0.7071;
  const p = model.page.landscape ? 0.7071 : 1;
  const one = (portrait: boolean) => {
    const shape = gridShapeFor(model.page, model.options.orientationLayout, portrait);
    const W = 100 * f;
    const H = 100 * p;
    const m = 0.08;
    const cw = (W * (1 - 2 * m)) / shape.cols;
    const ch = (H * (1 - 2 * m)) / shape.rows;
    const aspect = portrait ? 9 / 16 : 16 / 9;
    let rw = cw * 0.88;
    let rh = rw / aspect;
    if (rh > ch * 0.88) {
      rh = ch * 0.88;
      rw = rh * aspect;
    }
    const cells = [];
    for (let r = 0; r < shape.rows; r++) {
      for (let c = 0; c < shape.cols; c++) {
        cells.push(<rect key={`${r}-${c}`} x={W * m + c * cw + cw * 0.06} y={H * m + r * ch + ch * 0.06} width={rw} height={rh} fill="#cbd5e1" />);
      }
    }
    return (
      <figure key={String(portrait)}>
        <svg viewBox="0 0 100 100" width={100} height={100}>
          <rect x={0} y={0} width={W} height={H} fill="#fff" stroke="#94a3b8" />
          {cells}
        </svg>
        <figcaption>
          {t(portrait ? 'doc.grid.portrait' : 'doc.grid.landscape')} {shape.rows}×{shape.cols}
        </figcaption>
      </figure>
    );
  };
  return (
    <div className="dt-mini">
      {one(false)}
      {one(true)}
    </div>
  );
}

function SectionPanel({ model, sel, update }: DocInspectorProps) {
  const { t } = useI18n();
  const section = model.sections.find((s) => s.id === sel.sectionId);
  if (!section) return <p className="dt-hint">{t('doc.insp.nothing')}</p>;
  const own = sectionSettingsOf(model, section);
  const patch = (p: Parameters<typeof patchSectionSettings>[2]) => update((m) => patchSectionSettings(m, section as DocumentSection, p));
  const ph = (v: string) => (v.trim() === '' ? t('doc.ph.empty') : t('doc.ph.inherit', { v }));
  return (
    <div className="dt-panel">
      <div className="dt-group-head">
        <button type="button" className="btn btn-ghost" disabled={!own} onClick={() => update((m) => clearSectionSettings(m, section))}>
          {t('doc.reset')}
        </button>
      </div>
      <StepperField
        label={t('doc.f.margin')}
        value={own?.margin?.top ?? model.page.margin.top}
        min={0}
        max={200}
        step={4}
        unit="pt"
        onChange={(v) => {
          const n = v ?? model.page.margin.top;
          patch({ margin: { top: n, right: n, bottom: n, left: n } });
        }}
      />
      <Field label={t('doc.field.header')}>
        <BlurText value={own?.header?.text ?? ''} placeholder={ph(model.page.header.text)} onCommit={(v) => patch({ header: { text: v } })} />
      </Field>
      <Field label={t('doc.f.footerText')}>
        <BlurText value={own?.footer?.text ?? ''} placeholder={ph(model.page.footer.text)} onCommit={(v) => patch({ footer: { text: v } })} />
      </Field>
      <Check label={t('doc.f.sectionPageNo')} checked={own?.footer?.pageNo ?? model.page.footer.pageNo} onChange={(v) => patch({ footer: { pageNo: v } })} />
      <p className="dt-hint">{t('doc.hint.sectionHf')}</p>
    </div>
  );
}

function blockReset(block: DocumentBlock, model: DocumentModel): DocumentBlock {
  switch (block.kind) {
    case 'grid': {
      const { manualLayout: _l, manualFill: _f, ...rest } = block;
      return rest;
    }
    case 'source': {
      const { summary: _s, ...rest } = block;
      return rest;
    }
    case 'feature':
      return {
        ...block,
        showMeta: model.options.featureDefaults?.showMeta !== false,
        showPurpose: model.options.featureDefaults?.showPurpose !== false,
      };
    case 'blank':
      return { ...block, pages: 1 };
    default:
      return block;
  }
}

function BlockPanel(props: DocInspectorProps) {
  const { t } = useI18n();
  const { model, sel, update, inputs, layout } = props;
  const block = model.sections.flatMap((s) => s.blocks).find((b) => b.id === sel.blockId);
  if (!block) {
    return (
      <div className="dt-panel">
        <p>{t('doc.insp.nothing')}</p>
        <p className="dt-hint">{t('doc.insp.empty')}</p>
      </div>
    );
  }
  if (sel.figure && block.kind === 'feature') return <FigurePanel {...props} />;
  const patch = (p: Partial<DocumentBlock>) => update((m) => patchBlock(m, block.id, p));
  const isLandscape = (id: number) => {
    const info = inputs.infos.get(id);
    return !!info && info.w > info.h;
  };
  let fields: ReactNode = null;
  switch (block.kind) {
    case 'cover':
      fields = (
        <>
          <strong>{t('doc.bt.cover')}</strong>
          <Field label={t('doc.f.title')}><BlurText value={block.title} onCommit={(v) => patch({ title: v })} /></Field>
          <Field label={t('doc.f.subtitle')}><BlurText value={block.subtitle} placeholder={t('doc.ph.subtitle')} onCommit={(v) => patch({ subtitle: v })} /></Field>
          <Field label={t('doc.f.org')}><BlurText value={block.org} placeholder={t('doc.ph.org')} onCommit={(v) => patch({ org: v })} /></Field>
          <Field label={t('doc.f.author')}><BlurText value={block.author} placeholder={t('doc.ph.author')} onCommit={(v) => patch({ author: v })} /></Field>
          <Field label={t('doc.f.date')}><BlurText value={block.date} placeholder={t('doc.f.date.auto')} onCommit={(v) => patch({ date: v })} /></Field>
          <p className="dt-hint">{t('doc.hint.cover')}</p>
        </>
      );
      break;
    case 'toc':
      fields = (
        <>
          <strong>{t('doc.bt.toc')}</strong>
          <Field label={t('doc.f.title')}><BlurText value={block.title} onCommit={(v) => patch({ title: v })} /></Field>
          <Check label={t('doc.f.sharePageNo')} checked={block.showPageNo} onChange={(v) => patch({ showPageNo: v })} />
          <Check label={t('doc.f.leader')} checked={block.leader} onChange={(v) => patch({ leader: v })} />
          <p className="dt-hint">{t('doc.hint.toc')}</p>
        </>
      );
      break;
    case 'source': {
      const s: SummaryOptions = block.summary ?? model.options.summary ?? {};
      const on = (k: keyof SummaryOptions) => (k === 'showDimension' ? s[k] === true : s[k] !== false);
      const setS = (p: Partial<SummaryOptions>) => patch({ summary: { ...block.summary, ...p } });
      const pagesOfBlock = Math.max(1, layout?.pages.filter((p) => p.items.some((it) => it.blockId === block.id)).length ?? 1);
      fields = (
        <>
          <Field label={t('doc.f.title')}><BlurText value={block.title} placeholder={t('doc.bt.source')} onCommit={(v) => patch({ title: v })} /></Field>
          <Check label={t('doc.f.videos')} checked={block.showVideos} onChange={(v) => patch({ showVideos: v })} />
          <Check label={t('doc.summary.showTrust')} disabled={!block.showVideos} checked={on('showVideoTrust')} onChange={(v) => setS({ showVideoTrust: v })} />
          <Check label={t('doc.summary.showSha')} disabled={!block.showVideos} checked={on('showVideoSha')} onChange={(v) => setS({ showVideoSha: v })} />
          <Check label={t('doc.summary.showDuration')} disabled={!block.showVideos} checked={on('showDuration')} onChange={(v) => setS({ showDuration: v })} />
          <Check label={t('doc.f.images')} checked={block.showImages} onChange={(v) => patch({ showImages: v })} />
          <Check label={t('doc.summary.showTrust')} disabled={!block.showImages} checked={on('showImageTrust')} onChange={(v) => setS({ showImageTrust: v })} />
          <Check label={t('doc.summary.showSha')} disabled={!block.showImages} checked={on('showImageSha')} onChange={(v) => setS({ showImageSha: v })} />
          <Check label={t('doc.summary.showDimension')} disabled={!block.showImages} checked={on('showDimension')} onChange={(v) => setS({ showDimension: v })} />
          <p className="dt-hint">{t('doc.summary.fill.hint')}</p>
          <StepperField label={t('doc.summary.fontSize')} value={block.summary?.fontSize} min={5} max={12} step={0.5} unit="pt" placeholder={t('doc.summary.fontSize.auto')} onChange={(v) => setS({ fontSize: v ?? undefined })} />
          <StepperField label={t('doc.summary.actualPages')} value={block.summary?.actualPages ?? pagesOfBlock} min={1} max={20} step={1} onChange={(v) => setS({ actualPages: v ?? undefined })} />
        </>
      );
      break;
    }
    case 'blank':
      fields = (
        <>
          <strong>{t('doc.bt.blank')}</strong>
          <StepperField label={t('doc.f.pages')} value={block.pages} min={1} max={100} step={1} onChange={(v) => patch({ pages: v === null || !Number.isFinite(v) ? 1 : Math.round(v) })} />
          <Field label={t('doc.f.footNote')}><BlurText value={block.note} onCommit={(v) => patch({ note: v })} /></Field>
          <p className="dt-hint">{t('doc.hint.blank')}</p>
        </>
      );
      break;
    case 'pageSetup':
      fields = (
        <>
          <strong>{t('doc.bt.pageSetup')}</strong>
          <Field label={t('doc.field.paper')}>
            <select value={block.setup.size ?? 'A4'} onChange={(e) => patch({ setup: { ...block.setup, size: e.target.value as PaperName } })}>
              {(['A4', 'A5', 'B5', 'Letter', 'Legal'] as const).map((p) => (
                <option key={p} value={p}>{paperLabel(p, t)}</option>
              ))}
            </select>
          </Field>
          <Check label={t('doc.orientation.landscape')} checked={!!block.setup.landscape} onChange={(v) => patch({ setup: { ...block.setup, landscape: v } })} />
          <p className="dt-hint">{t('doc.hint.pageSetup')}</p>
        </>
      );
      break;
    case 'grid': {
      const shape = gridShapeOfBlock(block, model.page, model.options, isLandscape);
      const fill = block.manualFill ? block.fillPct : model.options.gridFillPct ?? 95;
      fields = (
        <>
          <strong>{t('doc.block.grid')}</strong>
          <StepperField label={t('doc.field.cols')} value={shape.cols} min={1} max={10} step={1} onChange={(v) => patch({ cols: v ?? shape.cols, rows: shape.rows, manualLayout: true } as Partial<GridBlock>)} />
          <StepperField label={t('doc.field.rows')} value={shape.rows} min={1} max={10} step={1} onChange={(v) => patch({ rows: v ?? shape.rows, cols: shape.cols, manualLayout: true } as Partial<GridBlock>)} />
          <Field label={`${t('doc.grid.fill')} ${fill}%`}>
            <input type="range" min={50} max={100} value={fill} onChange={(e) => patch({ fillPct: Number(e.target.value), manualFill: true } as Partial<GridBlock>)} />
          </Field>
          <Check label={t('doc.field.caption')} checked={block.showCaption} onChange={(v) => patch({ showCaption: v })} />
          <p className="dt-hint">{t('doc.hint.gridCount', { n: block.shotRefs.length })}</p>
        </>
      );
      break;
    }
    case 'heading':
    case 'text':
      fields = (
        <>
          <strong>{t(block.kind === 'heading' ? 'doc.block.heading' : 'doc.block.text')}</strong>
          <BlurText rows={5} value={block.text} label={t('doc.editText')} onCommit={(v) => patch({ text: v })} />
          {block.kind === 'text' && (
            <Field label={t('doc.field.align')}>
              <select value={block.align} onChange={(e) => patch({ align: e.target.value as 'left' | 'center' | 'right' })}>
                <option value="left">{t('doc.align.left')}</option>
                <option value="center">{t('doc.align.center')}</option>
                <option value="right">{t('doc.align.right')}</option>
              </select>
            </Field>
          )}
        </>
      );
      break;
    case 'notesIndex':
      fields = (
        <>
          <strong>{t('doc.bt.notes')}</strong>
          <Field label={t('doc.f.title')}><BlurText value={block.title} onCommit={(v) => patch({ title: v })} /></Field>
          <Check label={t('doc.f.incCaption')} checked={block.includeCaptions} onChange={(v) => patch({ includeCaptions: v })} />
          <Check label={t('doc.f.incNote')} checked={block.includeNotes} onChange={(v) => patch({ includeNotes: v })} />
          <p className="dt-hint">{t('doc.hint.notes')}</p>
        </>
      );
      break;
    case 'divider':
      fields = (
        <>
          <strong>{t('doc.block.divider')}</strong>
          <select value={block.style} onChange={(e) => patch({ style: e.target.value as 'line' | 'page' })}>
            <option value="line">{t('doc.divider.line')}</option>
            <option value="page">{t('doc.divider.page')}</option>
          </select>
        </>
      );
      break;
    case 'feature':
      fields = null;
      break;
  }
  return (
    <div className="dt-panel" data-kind={block.kind}>
      <div className="dt-group-head">
        <button type="button" className="btn btn-ghost" onClick={() => update((m) => patchBlock(m, block.id, (b) => blockReset(b, m)))}>
          {t('doc.reset')}
        </button>
      </div>
      {fields}
    </div>
  );
}

function FigurePanel({ model, sel, inputs, update, onFocusChange }: DocInspectorProps) {
  const { t } = useI18n();
  const fig = sel.figure!;
  const block = model.sections.flatMap((s) => s.blocks).find((b) => b.id === fig.blockId);
  const ref = block?.kind === 'feature' ? block.refs.find((r) => r.shotId === fig.shotId) : undefined;
  const shot = inputs.shots.find((s) => s.id === fig.shotId);
  const purpose0 = ref?.purpose ?? shot?.focusPurpose ?? '';
  const note0 = ref?.note ?? shot?.focusNote ?? '';
  const set = (field: 'purpose' | 'note', value: string) => {
    const purpose = field === 'purpose' ? value : purpose0;
    const note = field === 'note' ? value : note0;
    update((m) => patchFeatureRef(m, fig.blockId, fig.shotId, { [field]: value }));
    onFocusChange(fig.shotId, purpose, note);
  };
  return (
    <div className="dt-panel">
      <strong>{t('doc.insp.figure')}</strong>
      <p>{t('doc.fig.current', { name: shot ? shotStem(shot.name) : `#${fig.shotId}` })}</p>
      <Field label={t('doc.fig.purpose')}>
        <BlurText rows={2} value={purpose0} placeholder={t('doc.ph.purpose')} onCommit={(v) => set('purpose', v)} />
      </Field>
      <Field label={t('doc.fig.note')}>
        <BlurText rows={2} value={note0} placeholder={t('doc.ph.note2')} onCommit={(v) => set('note', v)} />
      </Field>
    </div>
  );
}
