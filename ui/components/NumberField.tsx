import { formatGermanNumber, hasStrayBlank, parseGermanNumberInput, singleThousandsGroup, typedDecimals } from "../lib/germanNumber";
import type { FieldProblems } from "./fieldProblems";
import { pastedBreaksSentence, readsPaste, withBreaksShown } from "./pastedText";
import { useTypedEntry, type Reading } from "./typedEntry";

// The one field for amounts, quantities, percentages and measures. It reads
// German notation ("2,50", "1.234,56") and a plain "2.50", shows values in
// German notation, and never turns what it cannot read into a number: the
// typed text stays, the field is marked, and the form's problems hold a
// message naming the field until the entry is mended.

// A limit no painting firm reaches on one line or one document; beyond it the
// totals would lose cents in binary arithmetic.
export const MAX_AMOUNT = 999_999_999.99;

// A euro amount a user enters: not negative, in whole cents, shown with its
// two decimals.
export const EURO_AMOUNT = { min: 0, max: MAX_AMOUNT, decimals: 2, displayDecimals: 2 } as const;

export interface NumberFieldProps {
  // Names the field in its messages; also its accessible name unless the
  // caller labels it otherwise.
  label: string;
  // null stands for an empty field.
  value: number | null;
  // Called with every entry that reads and keeps to the limits; an empty
  // field gives null, or 0 where emptyAsZero says so.
  onChange: (value: number | null) => void;
  problems?: FieldProblems;
  // A field of a list's row: its key with the form (see rowEntries), so its
  // typed text and message outlast the row scrolled out of the drawn ones.
  keptAs?: string;
  min?: number;
  max?: number;
  // Most decimals an entry may have (2 for euro amounts).
  decimals?: number;
  // Decimals always shown, e.g. 2 for euro amounts.
  displayDecimals?: number;
  emptyAsZero?: boolean;
  required?: boolean;
  // Show a 0 as an empty field (and read an emptied field as 0).
  zeroAsEmpty?: boolean;
  // No thousands dots, for numbers that name something (account numbers).
  ungrouped?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  // The form does not read the field for now: the typed text stays, with a
  // refusal that is neither shown nor held against the form until it reads
  // the field again.
  unread?: boolean;
  id?: string;
  name?: string;
  className?: string;
  placeholder?: string;
  ariaLabel?: string;
  autoFocus?: boolean;
  // A further rule for an entry that reads, with what follows from it: the
  // reason an entry is refused ("Betrag nicht berechenbar: …"), or null.
  // The refusal is the field's like any other, named by its label.
  refuses?: (value: number | null) => string | null;
}

const DISPLAY_DECIMALS_MAX = 6;

function displayText(value: number | null, props: Pick<NumberFieldProps, "decimals" | "displayDecimals" | "zeroAsEmpty" | "ungrouped">): string {
  if (value === null || !Number.isFinite(value)) return "";
  if (value === 0 && props.zeroAsEmpty) return "";
  const max = Math.max(props.decimals ?? DISPLAY_DECIMALS_MAX, props.displayDecimals ?? 0);
  return formatGermanNumber(value, max, props.displayDecimals ?? 0, !props.ungrouped);
}

export type NumberReading = Reading<number | null>;

// What a typed text means for a field with these rules: its value, or the
// German message that refuses it.
export function readNumberField(
  text: string,
  rules: Pick<NumberFieldProps, "label" | "min" | "max" | "decimals" | "emptyAsZero" | "required" | "zeroAsEmpty">,
): NumberReading {
  const { label } = rules;
  const typed = withBreaksShown(text.trim());
  if (text.trim() === "") {
    if (rules.required) return { value: null, problem: `Bitte „${label}“ ausfüllen.` };
    return { value: rules.emptyAsZero || rules.zeroAsEmpty ? 0 : null, problem: null };
  }
  // "2.500" reads two ways. In a field for whole numbers it can only mean two
  // thousand five hundred. Any other field where both readings fit would
  // store a guess: it names both readings instead, written so that each
  // reads one way only. "0.125" groups nothing and stays a decimal. "12.345"
  // in a field of two decimals fits only grouped, yet whoever wrote it may
  // have meant 12,345: it is refused all the same, saying how the grouped
  // reading is written, since "too many decimals" would tell only half.
  const group = singleThousandsGroup(text);
  if (group && !group.wholeIsZero && rules.decimals !== 0) {
    const writeAs = (...readings: string[]) => ({
      value: null,
      problem: `„${label}“: „${typed}“ ist nicht eindeutig. Bitte ${readings.map((reading) => `„${reading}“`).join(" oder ")} schreiben.`,
    });
    const places = rules.decimals;
    if (places === undefined || places >= 3) return writeAs(group.decimal, group.grouped);
    const written = (reading: string) => formatGermanNumber(parseGermanNumberInput(reading) ?? 0, places, places);
    if (typedDecimals(group.decimal) <= places) return writeAs(written(group.decimal), written(group.grouped));
    return writeAs(written(group.grouped));
  }
  const grouped = rules.decimals === 0 && group && !group.wholeIsZero ? group.grouped : text;
  const value = parseGermanNumberInput(grouped);
  if (value === null && hasStrayBlank(text)) {
    // A pasted break was no blank the user typed: the rule for blanks would
    // not tell them what went wrong.
    const reason = pastedBreaksSentence(text) || "Leerzeichen trennen nur Tausendergruppen („2 500“).";
    return { value: null, problem: `„${label}“ ist keine gültige Zahl: „${typed}“. ${reason}` };
  }
  if (value === null) return { value: null, problem: `„${label}“ ist keine gültige Zahl: „${typed}“.` };
  if (rules.decimals !== undefined && typedDecimals(grouped) > rules.decimals) {
    return {
      value: null,
      problem:
        rules.decimals === 0
          ? `„${label}“ muss eine ganze Zahl sein.`
          : `„${label}“ darf höchstens ${rules.decimals} Nachkommastellen haben.`,
    };
  }
  if (rules.min !== undefined && value < rules.min) {
    return {
      value: null,
      problem: rules.min === 0 ? `„${label}“ darf nicht negativ sein.` : `„${label}“ muss mindestens ${formatGermanNumber(rules.min, 6)} sein.`,
    };
  }
  if (rules.max !== undefined && value > rules.max) {
    return { value: null, problem: `„${label}“ darf höchstens ${formatGermanNumber(rules.max, 6)} sein.` };
  }
  return { value: value === 0 ? 0 : value, problem: null };
}

export function NumberField(props: NumberFieldProps) {
  const { label, problems } = props;
  // What the field shows for its value reads as that value: "2.500" shown
  // for 2500 is no guess.
  const read = (typed: string): NumberReading => {
    if (props.value !== null && typed.trim() !== "" && typed.trim() === displayText(props.value, props)) return { value: props.value, problem: null };
    const reading = readNumberField(typed, props);
    const reason = reading.problem === null ? (props.refuses?.(reading.value) ?? null) : null;
    return reason === null ? reading : { value: null, problem: `„${label}“: ${reason}` };
  };
  const { id, text, setText, problem, enter, inputRef } = useTypedEntry<number | null>({
    value: props.value,
    display: (value) => displayText(value, props),
    read,
    onChange: props.onChange,
    problems,
    id: props.id,
    keptAs: props.keptAs,
    unread: props.unread,
  });
  const messageId = `${id}-problem`;

  return (
    <>
      <input
        ref={inputRef}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        id={id}
        name={props.name}
        className={[props.className, problem ? "field-invalid" : ""].filter(Boolean).join(" ") || undefined}
        aria-label={props.ariaLabel ?? label}
        aria-invalid={problem ? true : undefined}
        aria-describedby={problem ? messageId : undefined}
        placeholder={props.placeholder}
        value={withBreaksShown(text)}
        disabled={props.disabled}
        readOnly={props.readOnly}
        autoFocus={props.autoFocus}
        onChange={(event) => enter(event.target.value)}
        onPaste={readsPaste(enter)}
        onBlur={() => {
          // A readable entry settles into German notation once the user
          // leaves it, shown as the value it was read as. An unread field
          // shows no refusal, yet its text may still be one.
          const reading = read(text);
          if (reading.problem === null && text.trim() !== "") setText(displayText(reading.value, props));
        }}
      />
      {problem && (
        <span id={messageId} className="field-problem" role="alert">
          {problem}
        </span>
      )}
    </>
  );
}
