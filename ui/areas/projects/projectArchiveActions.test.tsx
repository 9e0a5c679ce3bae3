// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { setInvokeImplementation } from "../../db/bridge";
import { fakeProjectHost } from "./projectReportsTestHost";
import { buttonByText, click, render, waitFor, type Rendered } from "../../test/domHarness";
import { ProjectArchiveRestoreButton, ProjectArchiveRowButtons } from "./projectArchiveActions";
import type { Project } from "./projects";

const PROJECT: Project = {
  id: "p-1",
  projectNumber: 1012,
  customerId: "c-1",
  quoteId: null,
  siteAddressId: null,
  status: "active",
  title: "Fassade",
  description: "",
  startDate: "",
  endDate: "",
  completedAt: null,
  createdAt: "2026-03-02T08:15:00.000Z",
  updatedAt: "2026-03-02T08:15:00.000Z",
};

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  setInvokeImplementation(null);
  vi.restoreAllMocks();
});

describe("archive buttons", () => {
  it("restores through the dialog: a cancel says nothing, a foreign file is named in the message line", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const picks: Array<string | null> = [null, "/home/maler/fremd.json"];
    const sent = fakeProjectHost({
      "plugin:dialog|open": () => picks.shift() ?? null,
      "plugin:fs|text_file_size": () => 45,
      "plugin:fs|read_text_file": () => new TextEncoder().encode('{"format":"Lasuro-Backup","formatVersion":1}'),
    });
    const messages: string[] = [];
    let reloads = 0;
    view = await render(<ProjectArchiveRestoreButton reload={async () => void reloads++} onMessage={(text) => messages.push(text)} />);
    const button = buttonByText(view.container, "Projektarchiv wiederherstellen")!;
    expect(button.title).toBe("Gespeichertes Lasuro-Projektarchiv auswählen und prüfen");
    await click(button);
    await waitFor(() => sent.length === 1 && !button.disabled);
    expect(messages).toEqual([]);
    await click(button);
    await waitFor(() => messages.length > 0);
    expect(messages).toEqual(["Dokument-Restore fehlgeschlagen: Error: Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv."]);
    expect(reloads).toBe(0);
  });

  it("offers backing up and archiving per row with their tooltips; a cancelled folder choice writes nothing", async () => {
    const sent = fakeProjectHost({ "plugin:dialog|open": () => null });
    const messages: string[] = [];
    view = await render(<ProjectArchiveRowButtons project={PROJECT} reload={async () => {}} onMessage={(text) => messages.push(text)} />);
    const backup = view.container.querySelector<HTMLButtonElement>('[aria-label="Projekt sichern"]')!;
    const outsource = view.container.querySelector<HTMLButtonElement>('[aria-label="Projekt auslagern"]')!;
    expect([backup.title, outsource.title]).toEqual(["Projekt auf Laufwerk sichern, ohne das Projekt zu verändern", "Projekt auf Laufwerk auslagern"]);
    await click(backup);
    await click(outsource);
    await waitFor(() => sent.length === 2);
    expect(sent.map((call) => call.command)).toEqual(["plugin:dialog|open", "plugin:dialog|open"]);
    expect(sent[0].args).toEqual({ options: { directory: true, multiple: false, title: "Zielordner für Projektarchiv auswählen" } });
    expect(messages).toEqual([]);
  });
});
