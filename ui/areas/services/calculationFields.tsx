import { useEffect, useState } from "react";
import { plainQuantityText } from "../../lib/quantity";

// The boxes the calculation forms of this area share: a number box that
// stands empty while its value is 0 and counts an emptied box as 0, and a
// read-only figure with a fixed number of decimals (also empty at 0).

export function numberOrZero(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

export function figureText(value: number, decimals: number): string {
  return value === 0 || !Number.isFinite(value) ? "" : value.toFixed(decimals);
}

function shownNumber(value: number): string {
  return value === 0 ? "" : plainQuantityText(value);
}

interface NumberFieldProps {
  label: string;
  value: number;
  onChange: (value: number) => void;
  readOnly?: boolean;
  disabled?: boolean;
  min?: number;
}

export function NumberField({ label, value, onChange, readOnly, disabled, min = 0 }: NumberFieldProps) {
  // The typed text is kept while it means the value shown, so "0," or "1."
  // can be typed on; a value set from outside replaces it.
  // A rate copied from a profile is shown without its binary noise
  // (49.50000000000001 as 49.5); the value itself stays as it is.
  const [text, setText] = useState(shownNumber(value));
  useEffect(() => {
    setText((current) => (numberOrZero(current) === value ? current : shownNumber(value)));
  }, [value]);
  return (
    <label>
      {label}
      <input
        type="number"
        min={min}
        step="0.01"
        value={text}
        readOnly={readOnly}
        disabled={disabled}
        onChange={(event) => {
          setText(event.target.value);
          onChange(numberOrZero(event.target.value));
        }}
      />
    </label>
  );
}

export function FigureField({ label, value, decimals = 2, alwaysShown = false }: { label: string; value: number; decimals?: number; alwaysShown?: boolean }) {
  const shown = alwaysShown ? (Number.isFinite(value) ? value : 0).toFixed(decimals) : figureText(value, decimals);
  return (
    <label>
      {label}
      <input type="text" value={shown} readOnly tabIndex={-1} className="readonly-figure" />
    </label>
  );
}
