// What the quote editor benchmark runs under jsdom: one quantity change in
// the item editor of a quote with 1,000 items (the changed row re-rendered,
// the totals recomputed in cents) and, as baseline, rendering a plain
// 1,000-row table of the same texts. The window's own figures come from
// window.mjs beside this file.

import { createElement as h, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { quoteDocumentKind } from "../../ui/areas/quotes/documentKind";
import type { DocumentItem } from "../../ui/areas/quotes/documentItems";
import { DocumentItemEditor } from "../../ui/areas/quotes/DocumentItemEditor";
import { createFieldProblems } from "../../ui/components/fieldProblems";
import { item, quote } from "../../ui/areas/quotes/quoteFixtures";

// React's production build, as the window runs it: every update is flushed
// synchronously so each round measures the whole render.
export const ITEMS = 1000;
const items: DocumentItem[] = Array.from({ length: ITEMS }, (_, i) =>
  i % 10 === 0
    ? item(`t${i}`, { position: i + 1, itemType: "text", description: `Abschnitt ${i / 10 + 1}: Wohnung, Obergeschoss`, quantity: 0, unitPrice: 0 })
    : item(`p${i}`, { position: i + 1, description: `Wandfläche ${i} streichen\nzweimal, deckend`, quantity: 1 + (i % 7) * 1.25, unitPrice: 2.21 + i / 100 }),
);
const edited = quote("q-bench");
const problems = createFieldProblems();

// jsdom lays nothing out; the item box and each item's rows get the heights
// they have in a window of 900 px, so the editor draws the rows a user would
// see.
const BOX_HEIGHT = 610;
const ITEM_HEIGHT = 123;
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!.get!;
Object.defineProperty(Element.prototype, "clientHeight", {
  configurable: true,
  get(this: Element) {
    return this.classList.contains("document-items-scroll") ? BOX_HEIGHT : clientHeight.call(this);
  },
});
const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!.get!;
Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.tagName === "TBODY" && this.dataset.index !== undefined ? ITEM_HEIGHT : offsetHeight.call(this);
  },
});

function Editor() {
  const [list, setList] = useState<DocumentItem[]>(items);
  return h(DocumentItemEditor, { kind: quoteDocumentKind, document: edited, items: list, setItems: setList, onError: () => {}, problems, onMeasurementApplied: () => {} });
}

function PlainTable() {
  return h(
    "table",
    null,
    h(
      "tbody",
      null,
      items.map((entry) =>
        h("tr", { key: entry.id }, [entry.position, entry.description, entry.quantity, entry.unit, entry.unitPrice].map((value, i) => h("td", { key: i }, value))),
      ),
    ),
  );
}

export function renderPlainTable(): void {
  const host = document.createElement("div");
  const root = createRoot(host);
  flushSync(() => root.render(h(PlainTable)));
  if (host.querySelectorAll("tr").length !== ITEMS) throw new Error("Zeilen fehlen");
  flushSync(() => root.unmount());
}

// The editor stays mounted, as on the page; each call types a new quantity
// into one row and checks that the gross total followed.
export function mountEditor(): (round: number) => void {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(h(Editor)));
  const quantity = host.querySelector<HTMLInputElement>('[data-item-id="p1"] [aria-label="Menge"]')!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  const gross = () => host.querySelector(".document-gross strong")!.textContent;
  return (round) => {
    const before = gross();
    flushSync(() => {
      setValue.call(quantity, String(2 + (round % 2)));
      quantity.dispatchEvent(new Event("input", { bubbles: true }));
    });
    if (gross() === before) throw new Error("Summen nicht neu berechnet");
  };
}
