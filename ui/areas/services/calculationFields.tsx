import { MAX_AMOUNT, NumberField as SharedNumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { formatGermanNumber } from "../../lib/germanNumber";

// The boxes the calculation forms of this area share: a number box that
// stands empty while its value is 0 and counts an emptied box as 0, and a
// read-only figure with a fixed number of decimals (also empty at 0).
// Percentages and rates carry up to four decimals.

export function numberOrZero(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

export function figureText(value: number, decimals: number): string {
  return value === 0 || !Number.isFinite(value) ? "" : formatGermanNumber(value, decimals, decimals);
}

interface NumberFieldProps {
  label: string;
  value: number;
  onChange: (value: number) => void;
  problems: FieldProblems | undefined;
  readOnly?: boolean;
  disabled?: boolean;
  min?: number;
}

export function NumberField({ label, value, onChange, problems, readOnly, disabled, min = 0 }: NumberFieldProps) {
  return (
    <label>
      {label}
      <SharedNumberField
        label={label}
        min={min}
        max={MAX_AMOUNT}
        decimals={4}
        zeroAsEmpty
        problems={problems}
        value={value}
        readOnly={readOnly}
        disabled={disabled}
        onChange={(entered) => onChange(entered ?? 0)}
      />
    </label>
  );
}

export function FigureField({ label, value, decimals = 2, alwaysShown = false }: { label: string; value: number; decimals?: number; alwaysShown?: boolean }) {
  const shown = alwaysShown ? formatGermanNumber(value, decimals, decimals) : figureText(value, decimals);
  return (
    <label>
      {label}
      <input type="text" value={shown} readOnly tabIndex={-1} className="readonly-figure" />
    </label>
  );
}
