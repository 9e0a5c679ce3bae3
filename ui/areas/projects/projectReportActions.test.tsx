// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { setInvokeImplementation } from "../../db/bridge";
import { fakeProjectHost } from "./projectReportsTestHost";
import { buttonByText, click, fieldByLabel, render, typeInto, waitFor, type Rendered } from "../../test/domHarness";
import { PostCalculationActions, WorkPlanPdfButton } from "./projectReportActions";
import type { PostCalculationFigures, WorkPlanData } from "./projectReports";

const FIGURES: PostCalculationFigures = {
  projectNumber: "1012",
  title: "<script>alert(1)</script>",
  customerName: "Haus AG",
  plannedHours: 1,
  actualHours: 1,
  materials: [],
  materialCost: 0,
  laborCost: 0,
  totalCost: 0,
  revenue: 0,
  profit: 0,
  margin: 0,
};

const PLAN: WorkPlanData = { projectNumber: "1012", title: "Fassade", customerName: "Haus AG", siteAddress: "—", tasks: [] };

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  setInvokeImplementation(null);
  vi.restoreAllMocks();
});

async function renderActions(messages: string[], figures: PostCalculationFigures | null = FIGURES) {
  view = await render(<PostCalculationActions buildFigures={() => figures} onMessage={(text) => messages.push(text)} />);
  return view.container;
}

describe("post-calculation actions", () => {
  it("previews the document in a sandboxed frame and closes it", async () => {
    fakeProjectHost({});
    const root = await renderActions([]);
    await click(buttonByText(root, "Vorschau"));
    const dialog = document.querySelector('[role="dialog"][aria-label="Nachkalkulation Vorschau"]')!;
    expect(dialog.textContent).toContain("Projektbericht");
    const frame = dialog.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toContain("&lt;script&gt;alert(1)&lt;/script&gt;");
    await click(buttonByText(dialog, "Schließen"));
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("prints one portrait copy on the preselected first printer, or on the one chosen", async () => {
    const sent = fakeProjectHost({ list_printers: () => ["Büro", "Werkstatt"], print_html: () => "Auftrag 7" });
    const messages: string[] = [];
    const root = await renderActions(messages);
    await click(buttonByText(root, "Drucken"));
    const select = await waitFor(() => {
      const field = fieldByLabel(document.body, "Drucker") as HTMLSelectElement | undefined;
      return field && field.value === "Büro" ? field : null;
    });
    await typeInto(select, "Werkstatt");
    await click(buttonByText(document.querySelector('[role="dialog"]')!, "Drucken"));
    await waitFor(() => document.querySelector('[role="dialog"]') === null);
    const job = sent.find((call) => call.command === "print_html")!.args as Record<string, unknown>;
    expect(job).toMatchObject({ printer: "Werkstatt", copies: 1, orientation: "portrait" });
    expect(String(job.html)).toContain("<h1>Nachkalkulation</h1>");
    expect(messages.filter((text) => text !== "")).toEqual([]);
  });

  it("puts a failed print job and a failed conversion into the caller's message line", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fakeProjectHost({
      list_printers: () => ["Büro"],
      print_html: () => {
        throw "lp: Drucker Büro ist angehalten";
      },
      "plugin:sql|load": () => "sqlite:kovarin.db",
      "plugin:sql|select": () => [],
      "plugin:dialog|save": () => "/tmp/Nachkalkulation-1012.pdf",
      export_html_pdf: () => {
        throw "weasyprint: Schrift fehlt";
      },
    });
    const messages: string[] = [];
    const root = await renderActions(messages);
    await click(buttonByText(root, "Drucken"));
    await waitFor(() => (fieldByLabel(document.body, "Drucker") as HTMLSelectElement | undefined)?.value === "Büro");
    await click(buttonByText(document.querySelector('[role="dialog"]')!, "Drucken"));
    await waitFor(() => messages.length > 0);
    expect(messages).toEqual(["Druckfehler: lp: Drucker Büro ist angehalten"]);

    await click(buttonByText(root, "Als PDF speichern"));
    await waitFor(() => messages.length > 1);
    expect(messages[1]).toBe("PDF konnte nicht erstellt werden: weasyprint: Schrift fehlt");
  });
});

describe("work plan button", () => {
  it("is disabled without tasks and saves the plan under its file name", async () => {
    const sent = fakeProjectHost({
      "plugin:sql|load": () => "sqlite:kovarin.db",
      "plugin:sql|select": () => [],
      "plugin:dialog|save": () => null,
    });
    const messages: string[] = [];
    view = await render(<WorkPlanPdfButton buildData={() => PLAN} hasTasks={false} onMessage={(text) => messages.push(text)} />);
    expect(buttonByText(view.container, "Als PDF speichern")!.disabled).toBe(true);
    await view.rerender(<WorkPlanPdfButton buildData={() => PLAN} hasTasks onMessage={(text) => messages.push(text)} />);
    await click(buttonByText(view.container, "Als PDF speichern"));
    await waitFor(() => sent.some((call) => call.command === "plugin:dialog|save"));
    const dialog = sent.find((call) => call.command === "plugin:dialog|save")!.args as { options: { defaultPath: string } };
    expect(dialog.options.defaultPath).toBe("Arbeitsplan-1012.pdf");
    // A cancelled dialog says nothing.
    expect(messages).toEqual([]);
  });
});
