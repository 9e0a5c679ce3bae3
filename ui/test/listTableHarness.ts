import { vi } from "vitest";

// jsdom lays nothing out: every element is 0 px high, so a virtualised list
// would find no room for any row. Gives every list table's scroll box, the
// item editor's, the tender table's and the project editor's time entries' the height `height`
// (undone by vi.restoreAllMocks).
export function sizeListScrollBoxes(height: number): void {
  const measured = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!.get!;
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    return ["list-table-scroll", "document-items-scroll", "tender-table-scroll", "time-entry-scroll"].some((name) => this.classList.contains(name)) ? height : measured.call(this);
  });
}
