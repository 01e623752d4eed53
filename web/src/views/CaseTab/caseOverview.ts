// The case tab's model: the profile form's fields, the pending items and the progress line.
import type { CaseInfo } from '../../index/types';

export const profileFields = [
  'name', 'alias', 'caseNumber', 'caseNumber2', 'caseType', 'lawFirm', 'lawyer', 'opposingParty', 'applicant',
  'applicantRole', 'thirdParty', 'court', 'amount', 'status', 'openedAt', 'closedAt', 'remark',
] as const;

export type ProfileField = (typeof profileFields)[number];
export type ProfileValues = Record<ProfileField, string>;

export function profileOf(info: Partial<CaseInfo> | null): ProfileValues {
  const out = {} as ProfileValues;
  for (const f of profileFields) {
    const v = info?.[f];
    out[f] = typeof v === 'string' ? v : '';
  }
  return out;
}

export function sameProfile(a: ProfileValues, b: ProfileValues): boolean {
  return profileFields.every((f) => a[f] === b[f]);
}

export type FieldInput = 'text' | 'wide' | 'amount' | 'date' | 'type' | 'status';

export interface FieldSpec {
  field: ProfileField;
  label: string;
  input: FieldInput;
  placeholder: boolean;
}

const f = (field: ProfileField, label: string, input: FieldInput = 'text', placeholder = true): FieldSpec => ({
  field, label, input, placeholder,
});

/** The form's four sections, fields in order; the remark is a block of its own below them. */
export const profileSections: { key: string; hint?: string; fields: FieldSpec[] }[] = [
  {
    key: 'case_settings.sec.basic',
    fields: [
      f('name', 'case_settings.field.name', 'wide'),
      f('alias', 'case_settings.field.alias'),
      f('caseType', 'case_settings.field.case.type', 'type'),
      f('caseNumber', 'case_settings.field.case.number'),
      f('caseNumber2', 'case_settings.field.case.number2'),
      f('status', 'case_settings.field.case.status', 'status'),
    ],
  },
  {
    key: 'case_settings.sec.parties',
    hint: 'case_settings.sec.parties.hint',
    fields: [
      f('applicant', 'case_settings.field.applicant'),
      f('applicantRole', 'case_settings.field.applicant.role'),
      f('opposingParty', 'case_settings.field.opposing.party'),
      f('thirdParty', 'case_settings.field.third.party'),
    ],
  },
  {
    key: 'case_settings.sec.agency',
    fields: [
      f('lawFirm', 'case_settings.field.law.firm'),
      f('lawyer', 'case_settings.field.lawyer'),
      f('court', 'case_settings.field.court', 'wide'),
    ],
  },
  {
    key: 'case_settings.sec.money',
    fields: [
      f('amount', 'case_settings.field.amount', 'amount'),
      f('openedAt', 'case_settings.field.opened.at', 'date', false),
      f('closedAt', 'case_settings.field.closed.at', 'date', false),
    ],
  },
];

/** The text keys of the suggestions offered for the case type and status; the fields stay free text. */
export const caseTypePresets = ['civil', 'criminal', 'administrative', 'labor', 'arbitration', 'nonlitigation']
  .map((k) => `case_settings.type.${k}`);
export const caseStatusPresets = ['prospective', 'active', 'appeal', 'withdrawn', 'settled', 'closed', 'archived']
  .map((k) => `case_settings.status.${k}`);

export interface Counters {
  videos: number;
  shots: number;
  tags: number;
  exports: number;
}

export interface PendingItem {
  text: string;
  sub: string;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

const missingFields: [ProfileField, string][] = [
  ['court', 'case_settings.pending.field.court'],
  ['caseNumber', 'case_settings.pending.field.caseNumber'],
  ['opposingParty', 'case_settings.pending.field.opposingParty'],
  ['amount', 'case_settings.pending.field.amount'],
];

/** What is still to do, at most three items. */
export function pendingItems(values: ProfileValues, counters: Counters | null, t: Translate): PendingItem[] {
  const out: PendingItem[] = [];
  const missing = missingFields.filter(([field]) => values[field].trim() === '');
  if (missing.length > 0) {
    out.push({
      text: t('case_settings.pending.missing', { n: missing.length }),
      sub: t('case_settings.pending.missingSub', {
        list: missing.map(([, label]) => t(label)).join(t('case_settings.pending.sep')),
      }),
    });
  }
  if (!counters || counters.shots === 0) {
    out.push({ text: t('case_settings.pending.noShots'), sub: t('case_settings.pending.noShotsSub') });
  }
  if (!counters || counters.exports === 0) {
    out.push({ text: t('case_settings.pending.noExport'), sub: t('case_settings.pending.noExportSub') });
  }
  if (out.length === 0) out.push({ text: t('case_settings.pending.none'), sub: t('case_settings.pending.noneSub') });
  return out.slice(0, 3);
}

export const progressSteps = [
  { key: 'material', counter: 'videos', label: 'case_settings.kpi.videos' },
  { key: 'shot', counter: 'shots', label: 'case_settings.kpi.shots' },
  { key: 'cat', counter: 'tags', label: 'case_settings.kpi.tags' },
  { key: 'export', counter: 'exports', label: 'case_settings.kpi.exports' },
] as const;

/** Each step's count, whether it is done, and whether it is the current one. */
export function progressLine(counters: Counters | null): { count: number; done: boolean; current: boolean }[] {
  const counts = progressSteps.map((s) => counters?.[s.counter] ?? 0);
  const done = counts.map((c) => c > 0);
  return counts.map((count, i) => ({
    count,
    done: done[i]!,
    current: done[i]! && (i === counts.length - 1 || !done[i + 1]),
  }));
}

/** Today as YYYY-MM-DD in local time. */
export function today(now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}
