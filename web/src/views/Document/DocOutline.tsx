// The outline pane of the document tab: sections with their page counts and eyes, block rows
// with kind, summary and move/remove buttons, the key images of feature blocks, and the menu
// that adds blocks. Read-only in presentation mode.
import { useState } from 'react';
import type { LayoutResult } from '../../document/layoutTypes';
import type { DocumentModel } from '../../document/model';
import { useI18n } from '../../i18n';
import { blockInactive, blockKindLabel, blockSummary } from './blockLabels';
import type { DocInputs } from './docData';
import { shotStem } from './docData';
import { addableKinds, insertBlock, moveBlock, newBlock, removeBlock, toggleAllSections, toggleSection, type NewBlockContext } from './docEdits';
import type { Selection, Update } from './docTypes';

export interface DocOutlineProps {
  model: DocumentModel;
  layout: LayoutResult | null;
  inputs: DocInputs;
  sel: Selection;
  setSel: (f: (s: Selection) => Selection) => void;
  update: Update;
  readOnly: boolean;
  newBlockCtx: NewBlockContext;
}

export function DocOutline({ model, layout, inputs, sel, setSel, update, readOnly, newBlockCtx }: DocOutlineProps) {
  const { t } = useI18n();
  const [menu, setMenu] = useState(false);
  const hasEvidenceNote = inputs.notes.some((n) => n.kind === 'note' && n.purpose === 'evidence');
  const names = new Map(inputs.shots.map((s) => [s.id, shotStem(s.name)]));
  const featured = new Set(inputs.shots.filter((s) => s.featured).map((s) => s.id));
  const isLandscape = (id: number) => {
    const info = inputs.infos.get(id);
    return !!info && info.w > info.h;
  };
  const allHidden = model.sections.every((s) => s.exportEnabled === false);

  const add = (kind: (typeof addableKinds)[number], sectionId: string | null) => {
    setMenu(false);
    const target = model.sections.find((s) => s.id === sectionId) ?? model.sections.find((s) => s.blocks.some((b) => b.id === sel.blockId)) ?? model.sections[0];
    if (!target) return;
    const block = newBlock(kind, model, target, newBlockCtx);
    update((m) => insertBlock(m, block, target.id, sel.blockId));
    setSel((s) => ({ ...s, blockId: block.id, figure: null, tab: 'block' }));
  };

  return (
    <div
      className="dt-outline"
      data-testid="doc-outline"
      onClick={(e) => {
        if (e.target === e.currentTarget) setSel((s) => ({ ...s, tab: 'global' }));
      }}
    >
      <div className="dt-outline-head">
        <button
          type="button"
          className="btn btn-ghost"
          disabled={readOnly}
          title={allHidden ? t('doc.eye.toggleAll') : t('doc.eye.toggleAll')}
          onClick={() => update(toggleAllSections)}
        >
          {allHidden ? '◌' : '◉'}
        </button>
        <span className="grow" />
        <div className="dt-menu-wrap">
          <button type="button" className="btn btn-ghost" disabled={readOnly} aria-expanded={menu} onClick={() => setMenu(!menu)}>
            + {t('doc.add.block')}
          </button>
          {menu && (
            <div className="dt-menu" role="menu">
              {addableKinds.map((k) => (
                <button key={k} type="button" role="menuitem" onClick={() => add(k, sel.sectionId)}>
                  {blockKindLabel(k)}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      {model.sections.map((section, si) => {
        const pages = layout?.sections.find((s) => s.id === section.id)?.count ?? 0;
        const hidden = section.exportEnabled === false;
        return (
          <div key={section.id} className={hidden ? 'dt-sec dim' : 'dt-sec'} data-section={section.id}>
            <div
              className={sel.sectionId === section.id ? 'dt-sec-head on' : 'dt-sec-head'}
              onClick={() => setSel((s) => ({ ...s, sectionId: section.id, tab: 'section' }))}
            >
              <span className="dt-sec-name">{si === 0 ? t('doc.sec.front') : t('doc.sec.chapter', { n: si })}</span>
              <span className="dt-muted">{t('doc.section.pages', { n: pages })}</span>
              <span className="grow" />
              <button
                type="button"
                className="btn btn-ghost"
                disabled={readOnly}
                aria-label={t('doc.add.blank')}
                title={t('doc.add.blank')}
                onClick={(e) => {
                  e.stopPropagation();
                  add('blank', section.id);
                }}
              >
                +
              </button>
              <button
                type="button"
                className="btn btn-ghost"
                disabled={readOnly}
                aria-label={hidden ? t('doc.eye.showSection') : t('doc.eye.hideSection')}
                aria-pressed={!hidden}
                onClick={(e) => {
                  e.stopPropagation();
                  update((m) => toggleSection(m, section.id));
                }}
              >
                {hidden ? '◌' : '◉'}
              </button>
            </div>
            {section.blocks.map((block, bi) => {
              const inactive = blockInactive(block, model, hasEvidenceNote);
              return (
                <div key={block.id}>
                  <div
                    className={sel.blockId === block.id && !sel.figure ? 'dt-row on' : 'dt-row'}
                    data-block={block.id}
                    title={inactive ? t('doc.block.inactive.hint') : undefined}
                    onClick={() => setSel((s) => ({ ...s, blockId: block.id, figure: null, sectionId: section.id, tab: 'block' }))}
                  >
                    <span className="dt-kind">{blockKindLabel(block.kind)}</span>
                    <span className={inactive ? 'dt-sum dim' : 'dt-sum'}>
                      {blockSummary(block, model, newBlockCtx.lang, isLandscape)}
                      {inactive ? t('doc.block.inactive.suffix') : ''}
                    </span>
                    {!readOnly && (
                      <span className="dt-row-actions">
                        <button type="button" aria-label={t('doc.moveUp')} disabled={bi === 0} onClick={(e) => (e.stopPropagation(), update((m) => moveBlock(m, block.id, -1)))}>
                          ↑
                        </button>
                        <button
                          type="button"
                          aria-label={t('doc.moveDown')}
                          disabled={bi === section.blocks.length - 1}
                          onClick={(e) => (e.stopPropagation(), update((m) => moveBlock(m, block.id, 1)))}
                        >
                          ↓
                        </button>
                        <button
                          type="button"
                          aria-label={t('doc.remove')}
                          onClick={(e) => {
                            e.stopPropagation();
                            update((m) => removeBlock(m, block.id));
                            if (sel.blockId === block.id) setSel((s) => ({ ...s, blockId: null, figure: null }));
                          }}
                        >
                          ×
                        </button>
                      </span>
                    )}
                  </div>
                  {block.kind === 'feature' &&
                    block.refs.map((r) => (
                      <div
                        key={r.shotId}
                        className={sel.figure?.blockId === block.id && sel.figure.shotId === r.shotId ? 'dt-row dt-sub on' : 'dt-row dt-sub'}
                        onClick={() => setSel((s) => ({ ...s, blockId: block.id, figure: { blockId: block.id, shotId: r.shotId }, tab: 'block' }))}
                      >
                        <span className="dt-kind">{t('doc.blockkind.image')}</span>
                        <span className="dt-sum">
                          {names.get(r.shotId) ?? `#${r.shotId}`}
                          {featured.has(r.shotId) || r.featured ? ' ★' : ''}
                        </span>
                      </div>
                    ))}
                </div>
              );
            })}
          </div>
        );
      })}
    </div>
  );
}
