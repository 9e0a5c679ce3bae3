// @vitest-environment jsdom
import { createElement, useState } from "react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { paste, render, typeInto, type Rendered } from "../test/domHarness";
import { DateField, readDateField } from "./DateField";
import { createFieldProblems, type FieldProblems } from "./fieldProblems";

describe("reading a typed date", () => {
  it.each<[string, boolean, string | null, string | null]>([
    ["05.03.2026", false, "2026-03-05", null],
    ["5.3.2026", false, "2026-03-05", null],
    [" 29.02.2024 ", false, "2024-02-29", null],
    ["2026-03-05", false, "2026-03-05", null],
    ["", false, "", null],
    ["31.02.2026", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „31.02.2026“."],
    ["29.02.2025", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „29.02.2025“."],
    ["2026-13-01", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „2026-13-01“."],
    ["00.03.2026", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „00.03.2026“."],
    ["03/05/2026", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „03/05/2026“. Bitte als TT.MM.JJJJ eingeben."],
    ["5.3.26", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „5.3.26“. Bitte als TT.MM.JJJJ eingeben."],
    ["", true, null, "Bitte „Rechnungsdatum“ ausfüllen."],
    // Cells of a table pasted as one: the message shows where they met and
    // says what was pasted.
    ["15.01.\t2027", false, null, "„Rechnungsdatum“ ist kein gültiges Datum: „15.01.⇥2027“. Der eingefügte Text enthält einen Tabulator (⇥)."],
    [
      "05.03.2026\r\n06.03.2026\n",
      false,
      null,
      "„Rechnungsdatum“ ist kein gültiges Datum: „05.03.2026⏎06.03.2026“. Der eingefügte Text enthält einen Zeilenumbruch (⏎).",
    ],
  ])("%j (required: %s)", (text, required, value, problem) => {
    expect(readDateField(text, { label: "Rechnungsdatum", required })).toEqual({ value, problem });
  });
});

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

function Form({ problems, initial }: { problems: FieldProblems; initial: string }) {
  const [value, setValue] = useState(initial);
  return createElement(
    "div",
    null,
    createElement(DateField, { label: "Rechnungsdatum", value, onChange: setValue, problems }),
    createElement("output", null, value === "" ? "leer" : value),
  );
}

describe("the field", () => {
  it("shows TT.MM.JJJJ and refuses an impossible day without emptying the stored date", async () => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: "2026-03-05" }));
    const input = shown.container.querySelector("input")!;
    const stored = () => shown!.container.querySelector("output")!.textContent;
    expect(input.value).toBe("05.03.2026");
    expect(input.placeholder).toBe("TT.MM.JJJJ");

    await typeInto(input, "31.02.2026");
    expect(stored()).toBe("2026-03-05");
    expect(input.value).toBe("31.02.2026");
    expect(problems.first()).toBe("„Rechnungsdatum“ ist kein gültiges Datum: „31.02.2026“.");
    await act(async () => {
      input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect(shown.container.querySelector("[role=alert]")?.textContent).toBe(problems.first());
    expect(input.getAttribute("aria-invalid")).toBe("true");

    await typeInto(input, "28.02.2026");
    expect(stored()).toBe("2026-02-28");
    expect(problems.first()).toBeNull();
    expect(shown.container.querySelector("[role=alert]")).toBeNull();
  });
});

describe("a pasted text", () => {
  const refused = (text: string, reason: string) => `„Rechnungsdatum“ ist kein gültiges Datum: „${text}“. ${reason}`;
  const tab = "Der eingefügte Text enthält einen Tabulator (⇥).";
  // Typed first, the part of it selected, what was pasted over it; then
  // what the form holds, the field's text and its message, shown at once.
  it.each<[string, [number, number], string, string, string, string | null]>([
    ["", [0, 0], "15.01.\t2027", "leer", "15.01.⇥2027", refused("15.01.⇥2027", tab)],
    ["01.01.2026", [0, 10], "15.01.\t2027", "2026-01-01", "15.01.⇥2027", refused("15.01.⇥2027", tab)],
    ["05.03.", [6, 6], "2026\n2027", "leer", "05.03.2026⏎2027", refused("05.03.2026⏎2027", "Der eingefügte Text enthält einen Zeilenumbruch (⏎).")],
    // Longer than a date: refused whole, not cut into one.
    ["", [0, 0], "05.03.20261", "leer", "05.03.20261", refused("05.03.20261", "Bitte als TT.MM.JJJJ eingeben.")],
    // A spreadsheet's cell with blanks around it reads as typed.
    ["", [0, 0], " 15.01.2027 \n", "2027-01-15", " 15.01.2027 ", null],
  ])("%j with %j selected, pasting %j, holds %s", async (typed, selection, clipboard, held, text, problem) => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: "" }));
    const input = shown.container.querySelector("input")!;
    await typeInto(input, typed);
    await paste(input, clipboard, selection);
    const alert = shown.container.querySelector("[role=alert]")?.textContent ?? null;
    expect([shown.container.querySelector("output")!.textContent, input.value, problems.first(), alert]).toEqual([held, text, problem, problem]);
  });
});
