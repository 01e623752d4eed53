// Document profiles: per jurisdiction, the paper, date pattern, number style, size unit and the
// twelve legal terms of an evidence document, with the overrides of the user's settings.
import type { AppSettings } from '../lib/settings';

export const termKeys = [
  'bookTitle',
  'exhibitListTitle',
  'exhibitPrefix',
  'partyPlaintiff',
  'partyDefendant',
  'counselLabel',
  'crossExamTitle',
  'tocTitle',
  'notesIndexTitle',
  'trustLabel',
  'courtLabel',
  'hashLabel',
] as const;

export type TermKey = (typeof termKeys)[number];
export type ProfileTerms = Record<TermKey, string>;
export type NumberStyle = 'western' | 'european' | 'space' | 'indian';
export type SizeUnit = 'metric' | 'binary';

export interface DocumentProfile {
  id: string;
  region: string;
  legalFamily: 'civil' | 'common';
  docLocale: string;
  paper: string;
  dateFormat: string;
  numberStyle: NumberStyle;
  sizeUnit: SizeUnit;
  terms: ProfileTerms;
}

const usTerms: ProfileTerms = {
  bookTitle: 'Evidence book',
  exhibitListTitle: 'Exhibit sources',
  exhibitPrefix: 'Exhibit',
  partyPlaintiff: 'Plaintiff',
  partyDefendant: 'Defendant',
  counselLabel: 'Attorney',
  crossExamTitle: 'Cross-examination',
  tocTitle: 'Contents',
  notesIndexTitle: 'Notes index',
  trustLabel: 'Trust credential',
  courtLabel: 'Court',
  hashLabel: 'SHA-256',
};

const terms = (values: Omit<ProfileTerms, 'hashLabel'>): ProfileTerms => ({ ...values, hashLabel: 'SHA-256' });

type Row = [string, string, 'civil' | 'common', string, string, string, NumberStyle, ProfileTerms];

const rows: Row[] = [
  ['us', 'United States', 'common', 'en-US', 'Letter', 'MM/DD/YYYY', 'western', usTerms],
  ['gb', 'England & Wales', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'western', { ...usTerms, partyPlaintiff: 'Claimant', counselLabel: 'Solicitor' }],
  ['ca', 'Canada', 'common', 'en-US', 'Letter', 'YYYY-MM-DD', 'western', { ...usTerms, counselLabel: 'Counsel' }],
  ['au', 'Australia', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'western',
    { ...usTerms, partyPlaintiff: 'Applicant / Plaintiff', partyDefendant: 'Respondent / Defendant', counselLabel: 'Counsel' }],
  ['in', 'India', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'indian', {
    ...usTerms, exhibitListTitle: 'Annexure list', exhibitPrefix: 'Annexure', partyPlaintiff: 'Petitioner',
    partyDefendant: 'Respondent', counselLabel: 'Advocate', courtLabel: "Hon'ble Court",
  }],
  ['nz', 'New Zealand', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'western', { ...usTerms, counselLabel: 'Counsel' }],
  ['en-intl', 'English (International)', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'western', { ...usTerms, counselLabel: 'Counsel' }],
  ['de-DE', 'Deutsch', 'civil', 'de-DE', 'A4', 'DD.MM.YYYY', 'european', terms({
    bookTitle: 'Beweisband', exhibitListTitle: 'Beweismittelquellen', exhibitPrefix: 'Anlage', partyPlaintiff: 'Kläger',
    partyDefendant: 'Beklagter', counselLabel: 'Rechtsanwalt', crossExamTitle: 'Gegenbeweis', tocTitle: 'Inhaltsverzeichnis',
    notesIndexTitle: 'Anmerkungsverzeichnis', trustLabel: 'Vertrauensnachweis', courtLabel: 'Gericht',
  })],
  ['fr-FR', 'Français', 'civil', 'fr-FR', 'A4', 'DD/MM/YYYY', 'space', terms({
    bookTitle: 'Recueil de preuves', exhibitListTitle: 'Sources des pièces', exhibitPrefix: 'Pièce', partyPlaintiff: 'Demandeur',
    partyDefendant: 'Défendeur', counselLabel: 'Avocat', crossExamTitle: 'Contre-interrogatoire', tocTitle: 'Sommaire',
    notesIndexTitle: 'Index des notes', trustLabel: 'Attestation de confiance', courtLabel: 'Tribunal',
  })],
  ['es-419', 'Español (Latinoamérica)', 'civil', 'es-419', 'Letter', 'DD/MM/YYYY', 'european', terms({
    bookTitle: 'Libro de pruebas', exhibitListTitle: 'Fuentes de prueba', exhibitPrefix: 'Prueba', partyPlaintiff: 'Demandante',
    partyDefendant: 'Demandado', counselLabel: 'Abogado', crossExamTitle: 'Contrainterrogatorio', tocTitle: 'Índice',
    notesIndexTitle: 'Índice de notas', trustLabel: 'Credencial de confianza', courtLabel: 'Juzgado',
  })],
  ['it-IT', 'Italiano', 'civil', 'it-IT', 'A4', 'DD/MM/YYYY', 'european', terms({
    bookTitle: 'Fascicolo probatorio', exhibitListTitle: 'Allegati', exhibitPrefix: 'Allegato', partyPlaintiff: 'Attore',
    partyDefendant: 'Convenuto', counselLabel: 'Avvocato', crossExamTitle: 'Controinterrogatorio', tocTitle: 'Indice',
    notesIndexTitle: 'Indice delle note', trustLabel: 'Attestazione di fiducia', courtLabel: 'Tribunale',
  })],
  ['nl-NL', 'Nederlands', 'civil', 'nl-NL', 'A4', 'DD-MM-YYYY', 'european', terms({
    bookTitle: 'Bewijsdossier', exhibitListTitle: 'Bewijsstukken', exhibitPrefix: 'Bijlage', partyPlaintiff: 'Eiser',
    partyDefendant: 'Gedaagde', counselLabel: 'Advocaat', crossExamTitle: 'Kruisverhoor', tocTitle: 'Inhoudsopgave',
    notesIndexTitle: 'Notitie-index', trustLabel: 'Vertrouwensverklaring', courtLabel: 'Rechtbank',
  })],
  ['pt-BR', 'Português (Brasil)', 'civil', 'pt-BR', 'A4', 'DD/MM/YYYY', 'european', terms({
    bookTitle: 'Livro de provas', exhibitListTitle: 'Fontes das provas', exhibitPrefix: 'Anexo', partyPlaintiff: 'Autor',
    partyDefendant: 'Réu', counselLabel: 'Advogado', crossExamTitle: 'Contraditório', tocTitle: 'Sumário',
    notesIndexTitle: 'Índice de notas', trustLabel: 'Credencial de confiança', courtLabel: 'Tribunal',
  })],
  ['cn-mainland', '中国大陆', 'civil', 'zh-CN', 'A4', 'YYYY-MM-DD', 'western', terms({
    bookTitle: '证据册', exhibitListTitle: '检材清单', exhibitPrefix: '证据', partyPlaintiff: '原告 / 申请人',
    partyDefendant: '被告 / 被申请人', counselLabel: '代理人', crossExamTitle: '质证意见', tocTitle: '目录',
    notesIndexTitle: '备注索引', trustLabel: '可信标识', courtLabel: '人民法院',
  })],
  ['tw', '臺灣', 'civil', 'zh-Hant', 'A4', 'YYYY/MM/DD', 'western', terms({
    bookTitle: '證據冊', exhibitListTitle: '檢材清單', exhibitPrefix: '證據', partyPlaintiff: '原告', partyDefendant: '被告',
    counselLabel: '律師', crossExamTitle: '交互詰問意見', tocTitle: '目錄', notesIndexTitle: '備註索引',
    trustLabel: '可信標識', courtLabel: '法院',
  })],
  ['hk-en', 'Hong Kong (English)', 'common', 'en-US', 'A4', 'DD/MM/YYYY', 'western',
    { ...usTerms, partyPlaintiff: 'Claimant / Plaintiff', counselLabel: 'Solicitor' }],
  ['hk-zh', '香港（中文）', 'common', 'zh-Hant', 'A4', 'DD/MM/YYYY', 'western', terms({
    bookTitle: '證據冊', exhibitListTitle: '文件清單', exhibitPrefix: '證物', partyPlaintiff: '申索人 / 原告',
    partyDefendant: '被告人', counselLabel: '律師', crossExamTitle: '盤問', tocTitle: '目錄', notesIndexTitle: '備註索引',
    trustLabel: '可信標識', courtLabel: '法院',
  })],
  ['ja-JP', '日本語', 'civil', 'ja-JP', 'A4', 'YYYY/MM/DD', 'western', terms({
    bookTitle: '証拠冊', exhibitListTitle: '証拠品一覧', exhibitPrefix: '甲第', partyPlaintiff: '原告', partyDefendant: '被告',
    counselLabel: '代理人', crossExamTitle: '反対尋問', tocTitle: '目次', notesIndexTitle: '注記索引',
    trustLabel: '信頼情報', courtLabel: '裁判所',
  })],
  ['ko-KR', '한국어', 'civil', 'ko-KR', 'A4', 'YYYY.MM.DD', 'western', terms({
    bookTitle: '증거집', exhibitListTitle: '증거 출처', exhibitPrefix: '갑 제', partyPlaintiff: '원고', partyDefendant: '피고',
    counselLabel: '대리인', crossExamTitle: '반대신문', tocTitle: '목차', notesIndexTitle: '주석 색인',
    trustLabel: '신뢰 표식', courtLabel: '법원',
  })],
  ['ru-RU', 'Русский', 'civil', 'ru-RU', 'A4', 'DD.MM.YYYY', 'space', terms({
    bookTitle: 'Сборник доказательств', exhibitListTitle: 'Перечень материалов', exhibitPrefix: 'Приложение',
    partyPlaintiff: 'Истец', partyDefendant: 'Ответчик', counselLabel: 'Представитель', crossExamTitle: 'Перекрёстный допрос',
    tocTitle: 'Содержание', notesIndexTitle: 'Указатель примечаний', trustLabel: 'Метка доверия', courtLabel: 'Суд',
  })],
  ['id-ID', 'Bahasa Indonesia', 'civil', 'id-ID', 'A4', 'DD/MM/YYYY', 'european', terms({
    bookTitle: 'Buku Bukti', exhibitListTitle: 'Sumber Bukti', exhibitPrefix: 'Bukti', partyPlaintiff: 'Penggugat',
    partyDefendant: 'Tergugat', counselLabel: 'Advokat', crossExamTitle: 'Pemeriksaan silang', tocTitle: 'Daftar Isi',
    notesIndexTitle: 'Indeks Catatan', trustLabel: 'Kredensial Kepercayaan', courtLabel: 'Pengadilan',
  })],
  ['vi-VN', 'Tiếng Việt', 'civil', 'vi-VN', 'A4', 'DD/MM/YYYY', 'european', terms({
    bookTitle: 'Tập chứng cứ', exhibitListTitle: 'Nguồn chứng cứ', exhibitPrefix: 'Tài liệu', partyPlaintiff: 'Nguyên đơn',
    partyDefendant: 'Bị đơn', counselLabel: 'Luật sư', crossExamTitle: 'Đối chất', tocTitle: 'Mục lục',
    notesIndexTitle: 'Mục ghi chú', trustLabel: 'Chứng nhận tin cậy', courtLabel: 'Tòa án',
  })],
  ['custom', 'Other (custom)', 'civil', 'en-US', 'A4', 'DD/MM/YYYY', 'western', usTerms],
];

/** The profiles in the order they are offered. */
export const documentProfiles: readonly DocumentProfile[] = rows.map(
  ([id, region, legalFamily, docLocale, paper, dateFormat, numberStyle, t]) => ({
    id, region, legalFamily, docLocale, paper, dateFormat, numberStyle, sizeUnit: 'metric', terms: t,
  }),
);

const byId = new Map(documentProfiles.map((p) => [p.id, p]));

export function documentProfile(id: string): DocumentProfile {
  return byId.get(id) ?? byId.get('us')!;
}

type ProfileSettings = Partial<Pick<AppSettings,
  'docProfile' | 'docLocale' | 'termOverrides' | 'termOverridesProfile' | 'termOverridesByProfile' | 'customPaper' |
  'customDateFormat' | 'dateFormatOverride' | 'numberStyleOverride' | 'sizeUnitOverride' | 'fontFamilyOverride' |
  'fontSizeOverride'>>;

/** The profile in force: the chosen one, else by the document language, else by the interface language. */
export function resolveProfileId(settings: ProfileSettings, uiLanguage: string): string {
  if (typeof settings.docProfile === 'string' && byId.has(settings.docProfile)) return settings.docProfile;
  if (settings.docLocale === 'zh-CN') return 'cn-mainland';
  if (settings.docLocale === 'en-US') return 'us';
  switch (uiLanguage) {
    case 'zh-CN':
      return 'cn-mainland';
    case 'zh-Hant':
    case 'zh-TW':
      return 'tw';
    case 'zh-HK':
      return 'hk-zh';
    case 'en-GB':
      return 'gb';
    case 'en-IN':
      return 'in';
    default:
      return 'us';
  }
}

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** A term of a profile with the settings' overrides laid over it. */
export function profileTerm(id: string, settings: ProfileSettings, key: TermKey): string {
  const own = settings.termOverridesByProfile?.[id]?.[key];
  if (nonBlank(own)) return own;
  const legacy = settings.termOverrides?.[key];
  if (nonBlank(legacy) && (settings.termOverridesProfile === undefined || settings.termOverridesProfile === id)) return legacy;
  return documentProfile(id).terms[key];
}

export function profileTerms(id: string, settings: ProfileSettings): ProfileTerms {
  return Object.fromEntries(termKeys.map((k) => [k, profileTerm(id, settings, k)])) as ProfileTerms;
}

export function profilePaper(id: string, settings: ProfileSettings): string {
  return id === 'custom' && settings.customPaper ? settings.customPaper : documentProfile(id).paper;
}

export function profileDateFormat(id: string, settings: ProfileSettings): string {
  if (nonBlank(settings.dateFormatOverride)) return settings.dateFormatOverride.trim();
  if (id === 'custom' && nonBlank(settings.customDateFormat)) return settings.customDateFormat.trim();
  return documentProfile(id).dateFormat;
}

export function profileNumberStyle(id: string, settings: ProfileSettings): NumberStyle {
  return settings.numberStyleOverride ?? documentProfile(id).numberStyle;
}

export function profileSizeUnit(id: string, settings: ProfileSettings): SizeUnit {
  return settings.sizeUnitOverride ?? documentProfile(id).sizeUnit;
}

export interface DocumentFont {
  family: 'serif' | 'sans';
  sizePt: number;
  lineHeight: number;
}

const CJK = new Set(['zh-CN', 'zh-Hant', 'ja-JP', 'ko-KR']);

export function defaultDocumentFont(docLocale: string): DocumentFont {
  return CJK.has(docLocale) ? { family: 'serif', sizePt: 10.5, lineHeight: 1.6 } : { family: 'serif', sizePt: 11, lineHeight: 1.5 };
}

export function documentFont(docLocale: string, settings: ProfileSettings): DocumentFont {
  const d = defaultDocumentFont(docLocale);
  return { family: settings.fontFamilyOverride ?? d.family, sizePt: settings.fontSizeOverride ?? d.sizePt, lineHeight: d.lineHeight };
}

const groupMarks: Record<NumberStyle, { group: string; decimal: string }> = {
  western: { group: ',', decimal: '.' },
  european: { group: '.', decimal: ',' },
  space: { group: ' ', decimal: ',' },
  indian: { group: ',', decimal: '.' },
};

/** A non-negative finite number as plain digits (never in exponent form). */
function plainDigits(v: number): string {
  const s = String(v);
  if (!/e/i.test(s)) return s;
  return v.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}

function groupDigits(int: string, style: NumberStyle, group: string): string {
  if (style === 'indian') {
    if (int.length <= 3) return int;
    const head = int.slice(0, -3);
    const pairs = head.replace(/\B(?=(\d{2})+(?!\d))/g, group);
    return `${pairs}${group}${int.slice(-3)}`;
  }
  return int.replace(/\B(?=(\d{3})+(?!\d))/g, group);
}

/** A number grouped and marked by a number style; "—" for a value that is not finite. */
export function formatNumber(value: number, style: NumberStyle, decimals?: number): string {
  if (!Number.isFinite(value)) return '—';
  const marks = groupMarks[style] ?? groupMarks.western;
  const abs = Math.abs(value);
  const digits = decimals !== undefined ? abs.toFixed(decimals) : plainDigits(abs);
  const [int, frac] = digits.split('.');
  const sign = value < 0 ? '-' : '';
  return sign + groupDigits(int, style, marks.group) + (frac ? marks.decimal + frac : '');
}

/** A byte count in the steps of a size unit, e.g. "1.5 MB" or "1 KiB". */
export function formatSize(bytes: number, unit: SizeUnit, style: NumberStyle): string {
  const base = unit === 'binary' ? 1024 : 1000;
  const names = unit === 'binary' ? ['B', 'KiB', 'MiB', 'GiB'] : ['B', 'KB', 'MB', 'GB'];
  let v = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  let step = 0;
  while (v >= base && step < names.length - 1) {
    v /= base;
    step += 1;
  }
  const whole = step === 0 || v >= 100 || Number.isInteger(v);
  return `${formatNumber(v, style, whole ? 0 : 1)} ${names[step]}`;
}

/** A date written by a pattern of YYYY, MM and DD in local time; an empty pattern is "YYYY-MM-DD". */
export function formatDatePattern(pattern: string, date: Date = new Date()): string {
  const p2 = (n: number) => String(n).padStart(2, '0');
  return (pattern || 'YYYY-MM-DD')
    .replaceAll('YYYY', String(date.getFullYear()).padStart(4, '0'))
    .replaceAll('MM', p2(date.getMonth() + 1))
    .replaceAll('DD', p2(date.getDate()));
}

/**
 * Asks for lasting access to a folder the user picked. Folders need no such grant on this
 * platform, so the step completes at once; callers still await it after every pick.
 */
export async function requestFolderAccess(_path: string, _persist: boolean): Promise<void> {}
