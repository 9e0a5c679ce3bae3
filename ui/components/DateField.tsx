import { useState } from "react";
import { isCalendarDate } from "../lib/calendarDate";
import type { FieldProblems } from "./fieldProblems";
import { pastedBreaksSentence, readsPaste, withBreaksShown } from "./pastedText";
import { useTypedEntry, type Reading } from "./typedEntry";

// The one field for calendar dates. It shows and reads TT.MM.JJJJ whatever
// the system's locale, takes a pasted "2026-03-05" as well, reads a paste
// longer than a date whole instead of cut to one, and never turns an
// impossible day into an empty field: the native date input reports
// "31.02.2026" as no value at all, so the form stored an empty date without a
// word. Here the typed text stays, the field is marked, and the form's
// problems hold a message naming the field until the entry is mended.

export interface DateFieldProps {
  // Names the field in its messages; also its accessible name unless the
  // caller labels it otherwise.
  label: string;
  // The stored form "YYYY-MM-DD", or "" for no date.
  value: string;
  // Called with every entry that reads: a real calendar day, or "" for an
  // emptied field that is not required.
  onChange: (value: string) => void;
  problems?: FieldProblems;
  required?: boolean;
  disabled?: boolean;
  id?: string;
  className?: string;
  ariaLabel?: string;
}

export const DATE_PLACEHOLDER = "TT.MM.JJJJ";

const GERMAN_DATE = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/;

export function germanDateText(value: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : value;
}

export type DateReading = Reading<string>;

// What a typed text means for a date field: the stored form, or the German
// message that refuses it.
export function readDateField(text: string, rules: Pick<DateFieldProps, "label" | "required">): DateReading {
  const typed = text.trim();
  if (typed === "") {
    return rules.required ? { value: null, problem: `Bitte „${rules.label}“ ausfüllen.` } : { value: "", problem: null };
  }
  const german = GERMAN_DATE.exec(typed);
  const iso = german ? `${german[3]}-${german[2].padStart(2, "0")}-${german[1].padStart(2, "0")}` : typed;
  if (isCalendarDate(iso)) return { value: iso, problem: null };
  // A day the calendar lacks ("31.02.2026") needs no hint on the form; for
  // two cells pasted as one ("15.01.⇥2027") the message says what was pasted.
  const formHint = german || /^\d{4}-\d{2}-\d{2}$/.test(typed) ? "" : `Bitte als ${DATE_PLACEHOLDER} eingeben.`;
  const hint = pastedBreaksSentence(typed) || formHint;
  return { value: null, problem: `„${rules.label}“ ist kein gültiges Datum: „${withBreaksShown(typed)}“.${hint && ` ${hint}`}` };
}

export function DateField(props: DateFieldProps) {
  const { label, problems } = props;
  // A half-typed date is no mistake yet; its message waits until the user
  // leaves the field, while the form's problems hold it at once.
  const [shown, setShown] = useState(false);
  const { id, text, setText, problem, enter: read, inputRef } = useTypedEntry<string>({
    value: props.value,
    display: germanDateText,
    read: (typed) => readDateField(typed, props),
    onChange: props.onChange,
    problems,
    id: props.id,
    // The form's refusal names the field: its message is due now.
    onShownByForm: () => setShown(true),
  });
  const messageId = `${id}-problem`;

  function enter(next: string) {
    if (read(next).problem === null) setShown(false);
  }

  const visible = problem !== null && shown;
  return (
    <>
      <input
        ref={inputRef}
        type="text"
        inputMode="numeric"
        autoComplete="off"
        id={id}
        className={[props.className, "date-field", visible ? "field-invalid" : ""].filter(Boolean).join(" ")}
        aria-label={props.ariaLabel ?? label}
        aria-invalid={visible ? true : undefined}
        aria-describedby={visible ? messageId : undefined}
        placeholder={DATE_PLACEHOLDER}
        maxLength={10}
        value={withBreaksShown(text)}
        disabled={props.disabled}
        onChange={(event) => enter(event.target.value)}
        // A pasted text is whole, not half-typed: its message is due now.
        onPaste={readsPaste((pasted) => {
          setShown(true);
          enter(pasted);
        })}
        onBlur={() => {
          setShown(true);
          // A readable entry settles into its full form ("5.3.2026" → "05.03.2026").
          if (problem === null && text.trim() !== "") setText(germanDateText(readDateField(text, props).value ?? ""));
        }}
      />
      {visible && (
        <span id={messageId} className="field-problem" role="alert">
          {problem}
        </span>
      )}
    </>
  );
}
