import { useEffect, useState } from "react";

// The number fields of the item editor and the measurement dialog: a 0 shows
// as an empty field and an emptied field is 0. The typed text is kept while
// it means the value held, so "0" on the way to "0.25" is not wiped by the
// empty text a 0 otherwise shows; a value set from outside replaces it.

function zeroBlankText(value: number, showZero = false): string {
  if (!Number.isFinite(value)) return "";
  return value === 0 && !showZero ? "" : String(value);
}

export function numberFromField(text: string): number {
  if (text.trim() === "") return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export interface NumberInputProps {
  value: number;
  onValue: (value: number) => void;
  step: string;
  min?: string;
  disabled?: boolean;
  ariaLabel?: string;
  // Show a 0 as "0" instead of an empty field.
  showZero?: boolean;
}

export function NumberInput({ value, onValue, step, min, disabled, ariaLabel, showZero = false }: NumberInputProps) {
  const [text, setText] = useState(zeroBlankText(value, showZero));
  useEffect(() => {
    setText((current) => (numberFromField(current) === value ? current : zeroBlankText(value, showZero)));
  }, [value, showZero]);
  return (
    <input
      type="number"
      aria-label={ariaLabel}
      min={min}
      step={step}
      value={text}
      disabled={disabled}
      onChange={(event) => {
        setText(event.target.value);
        onValue(numberFromField(event.target.value));
      }}
    />
  );
}
