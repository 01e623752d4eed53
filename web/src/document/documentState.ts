// The document being laid out: its language, terms and formats, set by each layout as it starts
// and read by the document functions while it runs.
import type { DocumentContext } from './layoutTypes';
import type { NumberStyle, ProfileTerms, SizeUnit } from './profiles';
import { documentTerms, localizedBlockTitle, type DocumentTerms } from './terms';
import { setDocumentFontLanguage } from './text';

export interface DocumentState {
  lang: string;
  /** The language's terms with the profile's trust and hash labels laid over them. */
  terms: DocumentTerms;
  profileTerms?: Partial<ProfileTerms>;
  dateFormat: string;
  numberStyle: NumberStyle;
  sizeUnit: SizeUnit;
  ctx: DocumentContext;
}

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

function stateOf(ctx: DocumentContext): DocumentState {
  const lang = ctx.docLocale ?? 'en-US';
  const base = documentTerms(lang);
  const terms: DocumentTerms = {
    ...base,
    ...(nonBlank(ctx.terms?.trustLabel) ? { tblTrust: ctx.terms.trustLabel } : {}),
    ...(nonBlank(ctx.terms?.hashLabel) ? { tblHash: ctx.terms.hashLabel } : {}),
  };
  return {
    lang,
    terms,
    profileTerms: ctx.terms,
    dateFormat: ctx.dateFormat ?? 'YYYY-MM-DD',
    numberStyle: ctx.numberStyle ?? 'western',
    sizeUnit: ctx.sizeUnit ?? 'metric',
    ctx,
  };
}

let current: DocumentState = stateOf({});

/** Makes a context the current document (and its language the font language). */
export function setCurrentDocument(ctx: DocumentContext): DocumentState {
  current = stateOf(ctx);
  setDocumentFontLanguage(current.lang);
  return current;
}

export function currentDocument(): DocumentState {
  return current;
}

/**
 * A block title as the layout prints it: the profile's own title for toc, source and notes-index
 * blocks when the current document has profile terms, else the localised title.
 */
export function profileBlockTitle(kind: string, title: string, lang: string = current.lang): string {
  const pt = current.profileTerms;
  if (pt) {
    const own = kind === 'toc' ? pt.tocTitle : kind === 'source' ? pt.exhibitListTitle : kind === 'notesIndex' ? pt.notesIndexTitle : undefined;
    if (nonBlank(own)) return own;
  }
  return localizedBlockTitle(kind, title, lang);
}
