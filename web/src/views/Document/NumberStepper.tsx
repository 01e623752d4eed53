// A number field with "−" and "+" buttons: typed values are rounded to the step and held to the
// bounds; an empty field gives no value (null), which the caller maps to its default. The field
// and its buttons are named after the label for assistive technology.
import { useEffect, useState } from 'react';
import { useI18n } from '../../i18n';

export interface NumberStepperProps {
  value: number | null | undefined;
  min: number;
  max: number;
  step: number;
  unit?: string;
  placeholder?: string;
  label: string;
  onChange: (value: number | null) => void;
}

/** A typed value rounded to the step and held to [min, max]; blank or not a number gives null. */
export function stepValue(text: string, min: number, max: number, step: number): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  const rounded = Math.round(n / step) * step;
  return Math.min(max, Math.max(min, Number(rounded.toFixed(4))));
}

export function NumberStepper({ value, min, max, step, unit, placeholder, label, onChange }: NumberStepperProps) {
  const { t } = useI18n();
  const shown = value === null || value === undefined ? '' : String(value);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const from = value ?? min;
  const commit = () => {
    const v = stepValue(text, min, max, step);
    if (v !== (value ?? null)) onChange(v);
    else setText(shown);
  };
  return (
    <span className="dt-stepper">
      <button type="button" title={t('doc.stepper.less', { label })} aria-label={t('doc.stepper.less', { label })} disabled={from <= min} onClick={() => onChange(Math.max(min, Number((from - step).toFixed(4))))}>
        −
      </button>
      <input
        inputMode="decimal"
        value={text}
        placeholder={placeholder}
        aria-label={label}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
      />
      <button type="button" title={t('doc.stepper.more', { label })} aria-label={t('doc.stepper.more', { label })} disabled={from >= max} onClick={() => onChange(Math.min(max, Number((from + step).toFixed(4))))}>
        +
      </button>
      {unit && <span className="dt-unit">{unit}</span>}
    </span>
  );
}
