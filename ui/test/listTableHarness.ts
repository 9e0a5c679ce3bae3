import { vi } from "vitest";
import { CHOICE_MENU_HEIGHT, CHOICE_OPTION_HEIGHT } from "../components/VirtualChoice";

// jsdom lays nothing out: every element is 0 px high, so a virtualised list
// would find no room for any row. Gives every list table's scroll box, the
// item editor's, the tender table's and the project editor's time entries' the height `height`
// (undone by vi.restoreAllMocks). The open list of a choice gets the height
// it has in the window, and the height of what it holds, so it can scroll.
export function sizeListScrollBoxes(height: number): void {
  const measured = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!.get!;
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    if (this.classList.contains("virtual-choice-menu")) return CHOICE_MENU_HEIGHT;
    return ["list-table-scroll", "document-items-scroll", "tender-table-scroll", "time-entry-scroll"].some((name) => this.classList.contains(name)) ? height : measured.call(this);
  });
  const held = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight")!.get!;
  vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function (this: Element) {
    if (!this.classList.contains("virtual-choice-menu")) return held.call(this);
    // The options, and the rows that stand in for those not drawn.
    return [...this.children].reduce((sum, row) => sum + (parseFloat((row as HTMLElement).style.height) || CHOICE_OPTION_HEIGHT), 0);
  });
}
