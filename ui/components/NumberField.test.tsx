// @vitest-environment jsdom
import { act, createElement, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { paste, render, typeInto, type Rendered } from "../test/domHarness";
import { MAX_AMOUNT, NumberField, readNumberField, type NumberFieldProps } from "./NumberField";
import { createFieldProblems, type FieldProblems } from "./fieldProblems";

type Rules = Parameters<typeof readNumberField>[1];
const amount: Rules = { label: "Einzelpreis", min: 0, max: MAX_AMOUNT, decimals: 2, emptyAsZero: true };
const quantity: Rules = { label: "Menge", min: 0, decimals: 3 };
const signed: Rules = { label: "Betrag", decimals: 2, required: true };
const whole: Rules = { label: "Startnummer", min: 1, decimals: 0 };

function readsAs(text: string, rules: Rules, value: number | null, problem: string | null) {
  expect(readNumberField(text, rules)).toEqual({ value, problem });
}

const eitherWay = (label: string, text: string, decimal: string, grouped: string) =>
  `„${label}“: „${text}“ ist nicht eindeutig. Bitte „${decimal}“ oder „${grouped}“ schreiben.`;
const writeAs = (label: string, text: string, grouped: string) => `„${label}“: „${text}“ ist nicht eindeutig. Bitte „${grouped}“ schreiben.`;
const strayBlank = (label: string, text: string) =>
  `„${label}“ ist keine gültige Zahl: „${text}“. Leerzeichen trennen nur Tausendergruppen („2 500“).`;
const pastedBreak = (label: string, text: string, found: string) => `„${label}“ ist keine gültige Zahl: „${text}“. Der eingefügte Text enthält ${found}.`;
const lineBreak = "einen Zeilenumbruch (⏎)";
const tab = "einen Tabulator (⇥)";

describe("reading a typed entry", () => {
  it.each<[string, Rules, number | null, string | null]>([
    ["2,50", amount, 2.5, null],
    ["1.234,56", amount, 1234.56, null],
    ["2.50", amount, 2.5, null],
    [" 12,34 € ", amount, 12.34, null],
    ["1.234.567", amount, 1234567, null],
    ["999.999.999,99", amount, MAX_AMOUNT, null],
    ["", amount, 0, null],
    ["0", amount, 0, null],
    ["-0", amount, 0, null],
    ["12,5", quantity, 12.5, null],
    ["4,25", quantity, 4.25, null],
    ["", quantity, null, null],
    ["-3", signed, -3, null],
    ["\u22127,50", signed, -7.5, null],
    ["abc", amount, null, "„Einzelpreis“ ist keine gültige Zahl: „abc“."],
    ["1,2,3", amount, null, "„Einzelpreis“ ist keine gültige Zahl: „1,2,3“."],
    ["1e9", amount, null, "„Einzelpreis“ ist keine gültige Zahl: „1e9“."],
    ["2*(3", quantity, null, "„Menge“ ist keine gültige Zahl: „2*(3“."],
    ["-3", quantity, null, "„Menge“ darf nicht negativ sein."],
    ["10,004999", amount, null, "„Einzelpreis“ darf höchstens 2 Nachkommastellen haben."],
    ["1.000.000.000", amount, null, "„Einzelpreis“ darf höchstens 999.999.999,99 sein."],
    ["", signed, null, "Bitte „Betrag“ ausfüllen."],
    ["12.000", whole, 12000, null],
    ["1.234.567", whole, 1234567, null],
    ["12.5", whole, null, "„Startnummer“ muss eine ganze Zahl sein."],
    ["12,000", whole, null, "„Startnummer“ muss eine ganze Zahl sein."],
    // A zero before the point groups no thousands: 0.125 is no whole number.
    ["0.125", whole, null, "„Startnummer“ muss eine ganze Zahl sein."],
    // A space of any kind groups thousands between groups of three digits
    // of the whole part, and nowhere else.
    ["2 500", quantity, 2500, null],
    ["1 234,56", amount, 1234.56, null],
    ["1 234 567", quantity, 1234567, null],
    // A tab is where two pasted cells met, not a thousands blank.
    ["2\t500", quantity, null, pastedBreak("Menge", "2⇥500", tab)],
    ["1\u00a0234,56 €", amount, 1234.56, null],
    ["1\u202f234\u202f567,5", quantity, 1234567.5, null],
    ["12\u2009345", whole, 12345, null],
    ["\u22121 234,5", signed, -1234.5, null],
    ["  2 500\t", amount, 2500, null],
    ["25 00", quantity, null, strayBlank("Menge", "25 00")],
    ["1,5 2", quantity, null, strayBlank("Menge", "1,5 2")],
    ["1.5 2", quantity, null, strayBlank("Menge", "1.5 2")],
    ["25\t00", amount, null, pastedBreak("Einzelpreis", "25⇥00", tab)],
    ["25\u00a000", amount, null, strayBlank("Einzelpreis", "25\u00a000")],
    ["2  500", quantity, null, strayBlank("Menge", "2  500")],
    ["1234 567", quantity, null, strayBlank("Menge", "1234 567")],
    ["1 234,5 6", amount, null, strayBlank("Einzelpreis", "1 234,5 6")],
    ["2 ,5", amount, null, strayBlank("Einzelpreis", "2 ,5")],
    ["- 5", signed, null, strayBlank("Betrag", "- 5")],
    ["2 500", whole, 2500, null],
    ["2 5", whole, null, strayBlank("Startnummer", "2 5")],
    // Dots and blanks mixed, or blanks grouping before a decimal point.
    ["1.234 567", quantity, null, strayBlank("Menge", "1.234 567")],
    ["1 234.567", quantity, null, strayBlank("Menge", "1 234.567")],
    ["1 234.56", amount, null, strayBlank("Einzelpreis", "1 234.56")],
    ["1€2", amount, null, "„Einzelpreis“ ist keine gültige Zahl: „1€2“."],
    // One thousands point in a field of two decimals: the readings written
    // the way that reads one way only.
    ["2.500", amount, null, eitherWay("Einzelpreis", "2.500", "2,50", "2.500,00")],
    ["12.000", amount, null, eitherWay("Einzelpreis", "12.000", "12,00", "12.000,00")],
    ["1.000", amount, null, eitherWay("Einzelpreis", "1.000", "1,00", "1.000,00")],
    [" 1.000 € ", amount, null, eitherWay("Einzelpreis", "1.000 €", "1,00", "1.000,00")],
    ["-2.500", signed, null, eitherWay("Betrag", "-2.500", "-2,50", "-2.500,00")],
    ["2.500,00", amount, 2500, null],
    ["2,50", amount, 2.5, null],
    ["2.500 000", amount, null, strayBlank("Einzelpreis", "2.500 000")],
    // Only the grouped reading has room in two decimals: the refusal says
    // how to write it. A zero before the point groups nothing, and that
    // decimal is refused for its decimals.
    ["12.345", amount, null, writeAs("Einzelpreis", "12.345", "12.345,00")],
    ["1.234", amount, null, writeAs("Einzelpreis", "1.234", "1.234,00")],
    [" 12.345 € ", amount, null, writeAs("Einzelpreis", "12.345 €", "12.345,00")],
    ["-1.234", signed, null, writeAs("Betrag", "-1.234", "-1.234,00")],
    ["12.345,00", amount, 12345, null],
    ["12345", amount, 12345, null],
    ["1.234.567", signed, 1234567, null],
    ["0.125", amount, null, "„Einzelpreis“ darf höchstens 2 Nachkommastellen haben."],
    ["12,345", amount, null, "„Einzelpreis“ darf höchstens 2 Nachkommastellen haben."],
    // A group after a lone zero groups nothing: blank or dots.
    ["0 500", quantity, null, strayBlank("Menge", "0 500")],
    ["0 500,5", amount, null, strayBlank("Einzelpreis", "0 500,5")],
    ["-0 500", signed, null, strayBlank("Betrag", "-0 500")],
    ["00 500", whole, null, strayBlank("Startnummer", "00 500")],
    ["0\u00a0250", quantity, null, strayBlank("Menge", "0\u00a0250")],
    ["0.500.000", quantity, null, "„Menge“ ist keine gültige Zahl: „0.500.000“."],
    ["0.500,5", amount, null, "„Einzelpreis“ ist keine gültige Zahl: „0.500,5“."],
    ["10 500", quantity, 10500, null],
    ["100 000,5", amount, 100000.5, null],
    ["1.000.000,5", amount, 1000000.5, null],
    ["0,500", quantity, 0.5, null],
    // Two cells of a column pasted together, as the field hands them on.
    ["1\n250", quantity, null, pastedBreak("Menge", "1⏎250", lineBreak)],
    ["3\r\n500,5", quantity, null, pastedBreak("Menge", "3⏎500,5", lineBreak)],
    ["1\u2028234", amount, null, pastedBreak("Einzelpreis", "1⏎234", lineBreak)],
    ["1\n2\r\n500", quantity, null, pastedBreak("Menge", "1⏎2⏎500", "Zeilenumbrüche (⏎)")],
    ["1\t2\n500", quantity, null, pastedBreak("Menge", "1⇥2⏎500", `${lineBreak} und ${tab}`)],
    ["1\t2\t500 ", quantity, null, pastedBreak("Menge", "1⇥2⇥500", "Tabulatoren (⇥)")],
  ])("%j as %s", readsAs);
});

// One point and three digits after it: "2.500" is two and a half to some
// and two thousand five hundred to others. Fields of three or more decimals
// refuse it and say how to write either; whole-number fields read it
// grouped; two-decimal fields: see the reading table above.
const consumption: Rules = { label: "Verbrauch je m²", min: 0, decimals: 4 };
const unbounded: Rules = { label: "Zeitansatz je Einheit (Min.)" };
const stock: Rules = { label: "Lagerbestand", decimals: 3 };

describe("a text with one thousands point", () => {
  it.each<[string, Rules, string, string]>([
    ["2.500", quantity, "2,5", "2500"],
    ["1.000", quantity, "1", "1000"],
    ["12.345", quantity, "12,345", "12345"],
    ["12.000", quantity, "12", "12000"],
    [" 2.500 ", consumption, "2,5", "2500"],
    ["100.010", consumption, "100,01", "100010"],
    ["-2.500", stock, "-2,5", "-2500"],
    ["1.000", unbounded, "1", "1000"],
  ])("%j is refused as %s", (text, rules, decimal, grouped) => {
    expect(readNumberField(text, rules)).toEqual({ value: null, problem: eitherWay(rules.label, text.trim(), decimal, grouped) });
  });

  it.each<[string, Rules, number | null, string | null]>([
    ["0.125", quantity, 0.125, null],
    ["-0.125", stock, -0.125, null],
    ["2.5", quantity, 2.5, null],
    ["2.50", quantity, 2.5, null],
    ["1.000.000", quantity, 1000000, null],
    ["1.000,5", quantity, 1000.5, null],
    ["2,500", quantity, 2.5, null],
    ["1234.567", quantity, 1234.567, null],
    ["0.125", consumption, 0.125, null],
    ["2.5", unbounded, 2.5, null],
    ["1.000.000", unbounded, 1000000, null],
    ["2.500", whole, 2500, null],
  ])("%j keeps its reading as %s", readsAs);
});

let shown: Rendered | null = null;
afterEach(() => {
  shown?.unmount();
  shown = null;
});

function Form({ problems, initial, fieldProps }: { problems: FieldProblems; initial: number | null; fieldProps?: Partial<NumberFieldProps> }) {
  const [value, setValue] = useState<number | null>(initial);
  return createElement(
    "div",
    null,
    createElement(NumberField, { label: "Mahngebühr", value, onChange: setValue, problems, min: 0, decimals: 2, ...fieldProps }),
    createElement("output", null, value === null ? "leer" : String(value)),
  );
}

describe("the field", () => {
  it("shows German notation, hands out what it reads and keeps what it cannot read", async () => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: 1234.5, fieldProps: { displayDecimals: 2 } }));
    const input = shown.container.querySelector("input")!;
    const output = shown.container.querySelector("output")!;
    expect(input.value).toBe("1.234,50");

    await typeInto(input, "2,50");
    expect(output.textContent).toBe("2.5");
    expect(problems.first()).toBeNull();

    await typeInto(input, "2,5x");
    expect(input.value).toBe("2,5x");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(output.textContent).toBe("2.5");
    expect(problems.first()).toBe("„Mahngebühr“ ist keine gültige Zahl: „2,5x“.");
    expect(shown.container.querySelector("[role=alert]")?.textContent).toBe(problems.first());

    await typeInto(input, "3");
    expect(output.textContent).toBe("3");
    expect(problems.first()).toBeNull();
    expect(input.hasAttribute("aria-invalid")).toBe(false);
  });

  it("keeps a half-typed entry whose value it handed out and takes a value set from outside", async () => {
    const problems = createFieldProblems();
    shown = await render(createElement(NumberField, { label: "Menge", value: 0, onChange: () => {}, problems, zeroAsEmpty: true }));
    const input = shown.container.querySelector("input")!;
    expect(input.value).toBe("");
    await shown.rerender(createElement(NumberField, { label: "Menge", value: 7.25, onChange: () => {}, problems }));
    expect(input.value).toBe("7,25");
  });

  it("refuses 2.500 typed anew but reads the 2.500 it shows for 2500 back as 2500", async () => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: 2500, fieldProps: { label: "Menge", decimals: 3 } }));
    const input = shown.container.querySelector("input")!;
    const output = shown.container.querySelector("output")!;
    expect(input.value).toBe("2.500");
    await typeInto(input, "2.50");
    expect(output.textContent).toBe("2.5");
    await typeInto(input, "2.500");
    expect([output.textContent, problems.first()]).toEqual(["2.5", "„Menge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben."]);
    await typeInto(input, "2500");
    await typeInto(input, "2.500");
    expect([output.textContent, problems.first()]).toEqual(["2500", null]);
    // Leaving the field shows the value it holds, not the text's other reading.
    await act(async () => {
      input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect([input.value, output.textContent]).toEqual(["2.500", "2500"]);
  });

  // A measure its row's type leaves out: what was typed there waits, neither
  // shown as a refusal nor held against the form, and is read once more when
  // the form reads the field again.
  it("holds a refused entry back while the form does not read the field, and keeps its text", async () => {
    const problems = createFieldProblems();
    const withUnread = (unread: boolean) => createElement(Form, { problems, initial: 2, fieldProps: { unread } });
    shown = await render(withUnread(false));
    const input = shown.container.querySelector("input")!;
    const state = () => [input.value, input.getAttribute("aria-invalid"), shown!.container.querySelector("[role=alert]")?.textContent ?? null, problems.first()];
    const refusal = "„Mahngebühr“ ist keine gültige Zahl: „2,5x“.";
    await typeInto(input, "2,5x");
    await shown.rerender(withUnread(true));
    expect(state()).toEqual(["2,5x", null, null, null]);
    // Leaving the field settles only a text that reads.
    await act(async () => {
      input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect(input.value).toBe("2,5x");

    await shown.rerender(withUnread(false));
    expect(state()).toEqual(["2,5x", "true", refusal, refusal]);

    await shown.rerender(withUnread(true));
    await typeInto(input, "ca. 3");
    expect(state()).toEqual(["ca. 3", null, null, null]);
    await typeInto(input, "3");
    await shown.rerender(withUnread(false));
    expect([...state(), shown.container.querySelector("output")!.textContent]).toEqual(["3", null, null, null, "3"]);
  });

  it("forgets its message when it leaves the form", async () => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: null }));
    await typeInto(shown.container.querySelector("input")!, "-1");
    expect(problems.first()).toBe("„Mahngebühr“ darf nicht negativ sein.");
    shown.unmount();
    shown = null;
    expect(problems.first()).toBeNull();
  });
});

describe("a pasted text", () => {
  // Typed first, the part of it selected, what was pasted over it; then
  // what the form holds, the field's text and its message.
  it.each<[string, [number, number], string, string, string, string | null]>([
    ["", [0, 0], "1\n250", "leer", "1⏎250", pastedBreak("Menge", "1⏎250", lineBreak)],
    ["", [0, 0], "3\r\n500,5", "leer", "3⏎500,5", pastedBreak("Menge", "3⏎500,5", lineBreak)],
    ["", [0, 0], "1\t234", "leer", "1⇥234", pastedBreak("Menge", "1⇥234", tab)],
    ["1", [1, 1], "\n250", "1", "1⏎250", pastedBreak("Menge", "1⏎250", lineBreak)],
    ["2,5", [0, 3], "1\n250", "2.5", "1⏎250", pastedBreak("Menge", "1⏎250", lineBreak)],
    ["", [0, 0], "abc\ndef", "leer", "abc⏎def", "„Menge“ ist keine gültige Zahl: „abc⏎def“."],
    // One cell copied ends in a line break; blanks between groups of three
    // digits group thousands as typed.
    ["", [0, 0], "12,5\n", "12.5", "12,5", null],
    ["", [0, 0], "2 500", "2500", "2 500", null],
    ["1", [1, 1], "250", "1250", "1250", null],
  ])("%j with %j selected, pasting %j, holds %s", async (typed, selection, clipboard, held, text, problem) => {
    const problems = createFieldProblems();
    shown = await render(createElement(Form, { problems, initial: null, fieldProps: { label: "Menge", decimals: 3 } }));
    const input = shown.container.querySelector("input")!;
    await typeInto(input, typed);
    await paste(input, clipboard, selection);
    const alert = shown.container.querySelector("[role=alert]")?.textContent ?? null;
    expect([shown.container.querySelector("output")!.textContent, input.value, problems.first(), alert]).toEqual([
      held,
      text,
      problem,
      problem,
    ]);
  });
});

describe("a field of a list's row (kept with the form)", () => {
  const field = (problems: FieldProblems, value: number) =>
    createElement(NumberField, { label: "Menge", value, onChange: () => {}, problems, decimals: 3, keptAs: "rows1\u001fp1\u001fquantity" });
  const problem = "„Menge“ ist keine gültige Zahl: „ca. 15“.";

  async function typedThenTakenAway(problems: FieldProblems) {
    shown = await render(field(problems, 2));
    await typeInto(shown.container.querySelector("input")!, "ca. 15");
    shown.unmount();
    shown = null;
  }

  it("keeps its text and message while not drawn and shows them again when drawn with the same value", async () => {
    const problems = createFieldProblems();
    await typedThenTakenAway(problems);
    expect(problems.first()).toBe(problem);
    shown = await render(field(problems, 2));
    const input = shown.container.querySelector("input")!;
    expect([input.value, input.getAttribute("aria-invalid"), shown.container.querySelector("[role=alert]")?.textContent]).toEqual(["ca. 15", "true", problem]);
    await typeInto(input, "15");
    expect(problems.first()).toBeNull();
  });

  it("shows a value set from outside while it was away, and its old message is gone", async () => {
    const problems = createFieldProblems();
    await typedThenTakenAway(problems);
    shown = await render(field(problems, 4));
    expect(shown.container.querySelector("input")!.value).toBe("4");
    expect(problems.first()).toBeNull();
  });

  it("is focused once drawn when the form shows its message while it is away", async () => {
    const problems = createFieldProblems();
    const scrolledTo: string[] = [];
    problems.addList((fieldKey) => (scrolledTo.push(fieldKey), true));
    await typedThenTakenAway(problems);
    expect(problems.showFirst()).toBe(problem);
    expect(scrolledTo).toEqual(["rows1\u001fp1\u001fquantity"]);
    shown = await render(field(problems, 2));
    expect(document.activeElement).toBe(shown.container.querySelector("input"));
  });
});
