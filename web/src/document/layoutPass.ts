// What one layout pass offers the block layouts of layoutBlocks.ts; the pass itself is layout.ts's.
import type { DocumentState } from './documentState';
import type { LaidOutPage, PageItem, TocEntry } from './layoutTypes';
import type { DocumentModel, DocumentSection, PageSettings } from './model';
import type { TextFont } from './text';

export interface ContentBox {
  left: number;
  right: number;
  width: number;
  top: number;
  bottom: number;
}

/** What one pass offers the block layouts. */
export interface LayoutPass {
  readonly model: DocumentModel;
  readonly doc: DocumentState;
  readonly section: DocumentSection;
  /** The page settings in force (the section's, changed by pageSetup blocks). */
  readonly settings: PageSettings;
  readonly page: LaidOutPage;
  y: number;
  box(): ContentBox;
  newPage(): void;
  /** Starts a new page unless the current one is still empty. */
  freshPage(): void;
  /** Starts a new page when `height` does not fit below the cursor. */
  breakIfNeeded(height: number): void;
  add(item: PageItem): void;
  addText(blockId: string, text: string, size: number, font: TextFont, align: 'left' | 'center' | 'right', opts?: { color?: string; x?: number; w?: number; y?: number }): void;
  /** Prints a toc, source or notes-index title: bold 18 centred, with its space above and below. */
  printBlockTitle(blockId: string, title: string): void;
  addTocEntry(entry: Omit<TocEntry, 'page' | 'pageLabel'>): void;
  /** 1-based number of the current page. */
  pageNo(): number;
  readonly prevHeadings: readonly TocEntry[] | null;
  readonly prevShotPages: ReadonlyMap<number, number> | null;
}
