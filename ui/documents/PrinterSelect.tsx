import { NO_CUPS_PRINTERS_TEXT } from "./printerCommands";

// The choice of a CUPS queue for direct printing. Without any queue the
// selection is disabled and says so instead of looking empty.

export interface PrinterSelectProps {
  printers: readonly string[];
  value: string;
  onChange: (printer: string) => void;
  disabled?: boolean;
  id?: string;
  // An entry for "no printer chosen" that stays in the list, also when the
  // print system lists no queue.
  placeholder?: string;
}

export function PrinterSelect({ printers, value, onChange, disabled = false, id, placeholder }: PrinterSelectProps) {
  if (printers.length === 0 && placeholder === undefined) {
    return (
      <select id={id} value="" disabled onChange={() => undefined}>
        <option value="">{NO_CUPS_PRINTERS_TEXT}</option>
      </select>
    );
  }
  return (
    <select id={id} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
      {placeholder !== undefined ? <option value="">{placeholder}</option> : printers.includes(value) ? null : <option value="" />}
      {printers.map((printer, index) => (
        // CUPS may list a queue twice; the index keeps the keys apart.
        <option key={`${index}:${printer}`} value={printer}>
          {printer}
        </option>
      ))}
    </select>
  );
}
