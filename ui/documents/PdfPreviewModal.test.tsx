// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PdfPreviewModal } from "./PdfPreviewModal";
import { PrinterSelect } from "./PrinterSelect";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLElement | null = null;

function render(element: React.ReactElement): HTMLElement {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root!.render(element));
  return container;
}

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  container = null;
});

function mouseDown(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  });
}

describe("PdfPreviewModal", () => {
  it("shows title, line and the PDF in a frame titled like the window", () => {
    const view = render(
      <PdfPreviewModal url="blob:lasuro://localhost/abc" title="Angebotsvorschau" subtitle="PDF-Vorschau des Angebotsdokuments" onClose={() => undefined} />,
    );
    expect(view.querySelector(".modal-header h2")?.textContent).toBe("Angebotsvorschau");
    expect(view.querySelector(".modal-header p")?.textContent).toBe("PDF-Vorschau des Angebotsdokuments");
    const frame = view.querySelector("iframe")!;
    expect(frame.getAttribute("src")).toBe("blob:lasuro://localhost/abc");
    expect(frame.title).toBe("Angebotsvorschau");
    expect(view.querySelector(".modal-footer button")?.textContent).toBe("Schließen");
    // The header's button shows only a cross: its name is what a screen
    // reader and a keyboard user's tools find it by.
    expect(view.querySelector(".modal-header button")?.getAttribute("aria-label")).toBe("Schließen");
  });

  it("closes from the header button, the footer button and the backdrop, but not from inside the window", () => {
    const onClose = vi.fn();
    const view = render(<PdfPreviewModal url="blob:x" title="Rechnungsvorschau" subtitle="" onClose={onClose} />);
    mouseDown(view.querySelector(".modal-body")!);
    expect(onClose).not.toHaveBeenCalled();
    act(() => view.querySelector<HTMLButtonElement>('.modal-header button[title="Schließen"]')!.click());
    act(() => view.querySelector<HTMLButtonElement>(".modal-footer button")!.click());
    mouseDown(view.querySelector(".modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe("PrinterSelect", () => {
  it("is disabled and says so when CUPS has no printer", () => {
    const select = render(<PrinterSelect printers={[]} value="" onChange={() => undefined} />).querySelector("select")!;
    expect(select.disabled).toBe(true);
    expect([...select.options].map((option) => option.text)).toEqual(["Keine CUPS-Drucker gefunden"]);
  });

  it("offers every queue, keeps duplicates and reports the choice", () => {
    const onChange = vi.fn();
    const select = render(<PrinterSelect printers={["Büro", "Lager", "Büro"]} value="Lager" onChange={onChange} />).querySelector("select")!;
    expect(select.disabled).toBe(false);
    expect([...select.options].map((option) => option.value)).toEqual(["Büro", "Lager", "Büro"]);
    expect(select.value).toBe("Lager");
    act(() => {
      select.value = "Büro";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onChange).toHaveBeenCalledWith("Büro");
  });

  it("shows an empty entry while no listed printer is chosen", () => {
    const select = render(<PrinterSelect printers={["Büro"]} value="" onChange={() => undefined} />).querySelector("select")!;
    expect([...select.options].map((option) => option.value)).toEqual(["", "Büro"]);
    expect(select.value).toBe("");
  });
});
