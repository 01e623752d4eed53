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

/**
 * The terms a document prints: the language's, with the profile's trust and hash labels as the
 * headings of those columns. The layout and the DOCX both take them from here, so the preview,
 * the PDF and the DOCX name each column alike.
 */
export function documentTermsWithProfile(lang: string, profileTerms: Partial<ProfileTerms> | undefined): DocumentTerms {
  const base = documentTerms(lang);
  return {
    ...base,
    ...(nonBlank(profileTerms?.trustLabel) ? { tblTrust: profileTerms.trustLabel } : {}),
    ...(nonBlank(profileTerms?.hashLabel) ? { tblHash: profileTerms.hashLabel } : {}),
  };
}

function stateOf(ctx: DocumentContext): DocumentState {
  const lang = ctx.docLocale ?? 'en-US';
  return {
    lang,
    terms: documentTermsWithProfile(lang, ctx.terms),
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
