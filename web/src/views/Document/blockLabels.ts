// The outline's kind label and one-line summary of a block.
import { gridShapeOfBlock, type DocumentBlock, type DocumentModel } from '../../document/model';
import { localizedBlockTitle } from '../../document/terms';
import { t } from '../../i18n';

const kindKeys: Record<DocumentBlock['kind'], string> = {
  heading: 'doc.blk.heading',
  text: 'doc.blk.text',
  grid: 'doc.blk.grid',
  cover: 'doc.blk.cover',
  toc: 'doc.blk.toc',
  source: 'doc.blk.source',
  blank: 'doc.blk.blank',
  notesIndex: 'doc.blk.index',
  feature: 'doc.blk.feature',
  pageSetup: 'doc.blk.setup',
  divider: 'doc.blk.divider',
};

export function blockKindLabel(kind: DocumentBlock['kind']): string {
  return t(kindKeys[kind]);
}

/** Whether a shot is wider than tall, as far as the image infos know. */
export type IsLandscape = (shotId: number) => boolean;

export function blockSummary(block: DocumentBlock, model: DocumentModel, lang: string, isLandscape: IsLandscape): string {
  switch (block.kind) {
    case 'heading':
      return block.text || '—';
    case 'text':
      return Array.from(block.text).slice(0, 18).join('') || '—';
    case 'grid': {
      const shape = gridShapeOfBlock(block, model.page, model.options, isLandscape);
      return `${shape.cols}×${shape.rows} · ${block.shotRefs.length}`;
    }
    case 'cover':
    case 'toc':
    case 'source':
    case 'notesIndex':
      return localizedBlockTitle(block.kind, block.title, lang);
    case 'feature':
      return `${localizedBlockTitle('feature', block.title, lang)} · ${block.refs.length}`;
    case 'blank':
      return t('doc.bt.blank');
    case 'pageSetup':
      return `${block.setup.size ?? t('doc.label.inherit')}${block.setup.landscape ? t('doc.label.landscape') : ''}`;
    case 'divider':
      return block.style === 'page' ? t('doc.bt.dividerPage') : t('doc.bt.dividerLine');
  }
}

/** Cover, toc, source and notes index switched off, or a notes index while no evidence note exists. */
export function blockInactive(block: DocumentBlock, model: DocumentModel, hasEvidenceNote: boolean): boolean {
  const st = model.options.structure;
  switch (block.kind) {
    case 'cover':
    case 'toc':
    case 'source':
      return st?.[block.kind] === false;
    case 'notesIndex':
      return st?.notesIndex === false || !hasEvidenceNote;
    default:
      return false;
  }
}
