import { vi } from "vitest";

// jsdom lays nothing out: every element is 0 px high, so a virtualised list
// would find no room for any row. Gives every list table's scroll box, and
// the item editor's, the height `height` (undone by vi.restoreAllMocks).
export function sizeListScrollBoxes(height: number): void {
  const measured = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!.get!;
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    return this.classList.contains("list-table-scroll") || this.classList.contains("document-items-scroll") ? height : measured.call(this);
  });
}
