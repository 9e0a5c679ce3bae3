import { act } from "react";
import { typeInto } from "./domHarness";
import { expect, vi } from "vitest";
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

// Gives the rows of a virtualised list the height `height` where `isRow`
// says an element is one (undone by vi.restoreAllMocks): jsdom measures every
// drawn row as 0 px high, which would draw every row.
export function sizeDrawnRows(height: number, isRow: (element: HTMLElement) => boolean): void {
  const measured = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!.get!;
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return isRow(this) ? height : measured.call(this);
  });
}

// Scrolls a list's box as the user does, and lets the list draw the rows there.
export async function scrollBox(box: Element, top: number): Promise<void> {
  await act(async () => {
    box.scrollTop = top;
    box.dispatchEvent(new Event("scroll"));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// jsdom's elements cannot scroll themselves; a list scrolling to a row of its
// own does it with `scrollTo`, which here lands as the user's scrolling does.
export function letBoxesScrollThemselves(): void {
  if (typeof Element.prototype.scrollTo === "function") return;
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
    this.dispatchEvent(new Event("scroll"));
  } as Element["scrollTo"];
}

// Types `typed` into the field `find` finds in a row at the top of `box`,
// scrolls that row out of the drawn ones (to `away`) and back, where the row
// must show the text and `problem` as typed, and away once more.
export async function typeThenScrollAway(box: Element, find: () => HTMLInputElement | null, typed: string, problem: string, away: number): Promise<void> {
  await typeInto(find()!, typed);
  await scrollBox(box, away);
  expect(find()).toBeNull();
  await scrollBox(box, 0);
  expect(find()!.value).toBe(typed);
  expect(find()!.getAttribute("aria-invalid")).toBe("true");
  expect(find()!.parentElement!.querySelector(".field-problem")?.textContent).toBe(problem);
  await scrollBox(box, away);
  expect(find()).toBeNull();
}
