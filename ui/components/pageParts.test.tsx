// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { click, render, typeInto, type Rendered } from "../test/domHarness";
import { useFieldProblems } from "./fieldProblems";
import { NumberField } from "./NumberField";
import { ErrorAlert, usePageAnswer } from "./pageParts";

type Answer = ReturnType<typeof usePageAnswer>;

describe("the page's answer", () => {
  let view: Rendered | undefined;
  afterEach(() => view?.unmount());

  // Each step is an action's calls, then what the page shows.
  it.each<[string, ((answer: Answer) => void)[], { info: string; error: string }]>([
    ["a new refusal replaces the one before", [(a) => a.setError("„Menge“: alt"), (a) => a.setError("„Einzelpreis“: neu")], { info: "", error: "„Einzelpreis“: neu" }],
    ["a note replaces a refusal", [(a) => a.setError("„Menge“: alt"), (a) => a.setInfo("Rechnung gespeichert.")], { info: "Rechnung gespeichert.", error: "" }],
    [
      "work done with a complaint says both",
      [(a) => a.clear(), (a) => a.setInfo("ZUGFeRD E-Rechnung Nr. 1004 wurde gespeichert."), (a) => a.setError("veraPDF: PDF/A-3b-Prüfung nicht bestanden.")],
      { info: "ZUGFeRD E-Rechnung Nr. 1004 wurde gespeichert.", error: "veraPDF: PDF/A-3b-Prüfung nicht bestanden." },
    ],
    ["clearing leaves nothing", [(a) => a.setInfo("x"), (a) => a.setError("y"), (a) => a.clear()], { info: "", error: "" }],
  ])("%s", async (_case, calls, shown) => {
    let answer: Answer | undefined;
    function Probe() {
      answer = usePageAnswer();
      return null;
    }
    view = await render(<Probe />);
    for (const call of calls) await act(async () => call(answer!));
    expect({ info: answer!.info, error: answer!.error }).toEqual(shown);
  });
});

describe("the refusal box of a form", () => {
  let view: Rendered | undefined;
  afterEach(() => view?.unmount());

  function Form() {
    const problems = useFieldProblems();
    const [length, setLength] = useState<number | null>(null);
    const [failure, setFailure] = useState("");
    return (
      <div>
        <NumberField label="Länge" value={length} onChange={setLength} problems={problems} />
        <button type="button" onClick={() => setFailure(problems.showFirst() ?? "")}>
          Speichern
        </button>
        <ErrorAlert message={failure} problems={problems} />
      </div>
    );
  }

  // The field's message leaves the box once it reads; the same entry
  // refused again is named again, though the form sets the same text.
  it("shows a refusal again after its field was mended and broken the same way", async () => {
    view = await render(<Form />);
    const input = view.container.querySelector("input")!;
    const save = view.container.querySelector("button")!;
    const box = () => view!.container.querySelector(".error-box")?.textContent ?? null;
    const refusal = "„Länge“ ist keine gültige Zahl: „2O“.";
    await typeInto(input, "2O");
    await click(save);
    expect(box()).toBe(refusal);
    await typeInto(input, "2");
    expect(box()).toBeNull();
    await typeInto(input, "2O");
    expect(box()).toBeNull();
    await click(save);
    expect(box()).toBe(refusal);
  });
});
