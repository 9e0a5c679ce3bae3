// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { buttonByText, click, render, settle, typeInto, type Rendered } from "../test/domHarness";
import { confirmLeavingAll, hasUnsavedChanges, sameEntries, UNSAVED_CHANGES_TITLE, useUnsavedChanges } from "./unsavedChanges";

// A form with one text field: its save refuses the entry "?" the way a form
// refuses a field it cannot read, and otherwise keeps the entry as stored.
function NoteForm({ initial, onStored }: { initial: string; onStored: (text: string) => void }) {
  const [stored, setStored] = useState(initial);
  const [text, setText] = useState(initial);
  const [message, setMessage] = useState("");
  const guard = useUnsavedChanges({
    dirty: text !== stored,
    what: "der Notiz",
    save: async () => {
      if (text === "?") {
        setMessage("Notiz nicht lesbar");
        return false;
      }
      setStored(text);
      onStored(text);
      return true;
    },
  });
  return (
    <div>
      <input aria-label="Notiz" value={text} onChange={(event) => setText(event.target.value)} />
      <p className="message">{message}</p>
      {guard.prompt}
    </div>
  );
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const note = () => view!.container.querySelector<HTMLInputElement>('input[aria-label="Notiz"]')!;
const dialog = () => view!.container.querySelector('[role="alertdialog"]');

async function formWith(typed: string | null) {
  const stored: string[] = [];
  view = await render(<NoteForm initial="alt" onStored={(text) => stored.push(text)} />);
  if (typed !== null) await typeInto(note(), typed);
  return stored;
}

// Starts the question the shell asks, answers it with the given button and
// reports what the shell may do.
// The question is asked inside act, as a click on the sidebar would ask it.
// (Wrapped: an async function would wait for the answer it returns.)
async function askToLeave(): Promise<{ answer: Promise<boolean> }> {
  let answer: Promise<boolean> = Promise.resolve(true);
  await act(async () => {
    answer = confirmLeavingAll();
  });
  return { answer };
}

async function leaveAnswering(button: string): Promise<boolean> {
  const { answer } = await askToLeave();
  expect(dialog()?.textContent).toContain(UNSAVED_CHANGES_TITLE);
  expect(dialog()?.textContent).toContain("Die Änderungen an der Notiz sind noch nicht gespeichert.");
  await click(buttonByText(dialog()!, button));
  await settle(2);
  return answer;
}

describe("asking before unsaved entries are dropped", () => {
  it("lets the user go without a question while nothing differs from the stored entry", async () => {
    const cases: [string, string[]][] = [
      ["untouched", []],
      ["typed back to the stored text", ["neu", "alt"]],
    ];
    for (const [what, typings] of cases) {
      await formWith(null);
      for (const typed of typings) await typeInto(note(), typed);
      expect(hasUnsavedChanges(), what).toBe(false);
      expect(await confirmLeavingAll(), what).toBe(true);
      expect(dialog(), what).toBeNull();
      view!.unmount();
      view = null;
    }
  });

  it("answers by the button chosen, saving only through Speichern and keeping the entry on Abbrechen", async () => {
    const cases: { button: string; typed: string; mayLeave: boolean; stored: string[]; message: string }[] = [
      { button: "Abbrechen", typed: "neu", mayLeave: false, stored: [], message: "" },
      { button: "Verwerfen", typed: "neu", mayLeave: true, stored: [], message: "" },
      { button: "Speichern", typed: "neu", mayLeave: true, stored: ["neu"], message: "" },
      { button: "Speichern", typed: "?", mayLeave: false, stored: [], message: "Notiz nicht lesbar" },
    ];
    for (const { button, typed, mayLeave, stored: expected, message } of cases) {
      const stored = await formWith(typed);
      expect(hasUnsavedChanges()).toBe(true);
      expect(await leaveAnswering(button), `${button} ${typed}`).toBe(mayLeave);
      expect(stored).toEqual(expected);
      expect(dialog()).toBeNull();
      if (!mayLeave) {
        expect(note().value).toBe(typed);
        expect(view!.container.querySelector(".message")?.textContent).toBe(message);
      }
      view!.unmount();
      view = null;
    }
  });

  it("is not asked again after a save, and a form taken away no longer holds anyone back", async () => {
    await formWith("neu");
    expect(await leaveAnswering("Speichern")).toBe(true);
    expect(hasUnsavedChanges()).toBe(false);
    await typeInto(note(), "wieder neu");
    expect(hasUnsavedChanges()).toBe(true);
    view!.unmount();
    view = null;
    expect(hasUnsavedChanges()).toBe(false);
    expect(await confirmLeavingAll()).toBe(true);
  });

  it("answers a second request while the question stands with the same answer", async () => {
    await formWith("neu");
    const { answer: first } = await askToLeave();
    const { answer: second } = await askToLeave();
    expect(view!.container.querySelectorAll('[role="alertdialog"]')).toHaveLength(1);
    await click(buttonByText(dialog()!, "Verwerfen"));
    expect(await Promise.all([first, second])).toEqual([true, true]);
  });
});

describe("comparing a form's entries with the stored ones", () => {
  it("treats null and a missing field alike and compares numbers by value", () => {
    const cases: [string, unknown, unknown, boolean][] = [
      ["typed 2,50 read as 2.5", { price: 2.5 }, { price: Number("2.50") }, true],
      ["null and missing", { note: null }, {}, true],
      ["empty text is an entry", { note: "" }, { note: null }, false],
      ["changed number", { price: 2.5 }, { price: 2.51 }, false],
      ["item added", { items: [{ id: "a" }] }, { items: [{ id: "a" }, { id: "b" }] }, false],
      ["item order", { items: [{ id: "a" }, { id: "b" }] }, { items: [{ id: "b" }, { id: "a" }] }, false],
      ["nested equal", { quote: { id: "q", vat: 19 }, items: [] }, { quote: { vat: 19, id: "q" }, items: [] }, true],
      ["array against object", { items: [] }, { items: {} }, false],
    ];
    for (const [what, a, b, same] of cases) expect(sameEntries(a, b), what).toBe(same);
  });
});
