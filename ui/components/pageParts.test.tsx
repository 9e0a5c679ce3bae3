// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { render, type Rendered } from "../test/domHarness";
import { usePageAnswer } from "./pageParts";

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
