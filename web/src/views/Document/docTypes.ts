// The types the document tab shares with its canvas, outline and inspector.
import type { DocumentModel } from '../../document/model';

export type InspectorTab = 'global' | 'section' | 'block';

export interface Selection {
  blockId: string | null;
  figure: { blockId: string; shotId: number } | null;
  sectionId: string | null;
  tab: InspectorTab;
}

export type Update = (edit: (m: DocumentModel) => DocumentModel) => void;
