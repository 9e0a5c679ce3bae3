import { act } from "react";

// The shared virtualised choice (ui/components/VirtualChoice.tsx) driven as a
// user drives it: its field found by its label, keys pressed on it, its
// drawn options read. Needs sizeListScrollBoxes, so the open list has room.

// jsdom scrolls nothing: an element's scrollTo sets its offset and tells the
// list in a later turn, as the window does.
function letElementsScroll(): void {
  if (typeof Element.prototype.scrollTo === "function") return;
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    const top = typeof options === "object" ? options.top : undefined;
    if (top !== undefined) this.scrollTop = top;
    setTimeout(() => this.dispatchEvent(new Event("scroll")), 0);
  } as Element["scrollTo"];
}

// The choice's field (role combobox) whose label reads `label`.
export function choiceField(root: ParentNode, label: string): HTMLElement {
  const found = [...root.querySelectorAll("label")].find((candidate) => candidate.textContent?.trim() === label && candidate.htmlFor);
  const field = found && root.querySelector<HTMLElement>(`[id="${found.htmlFor}"][role="combobox"]`);
  if (!field) throw new Error(`Auswahl fehlt: ${label}`);
  return field;
}

export function choiceText(field: HTMLElement): string {
  return field.textContent ?? "";
}

export function choiceList(field: HTMLElement): HTMLElement {
  return document.getElementById(field.getAttribute("aria-controls")!)!;
}

// The options drawn now, as their place in the whole list (from 1) and text.
export function drawnOptions(field: HTMLElement): { position: number; text: string }[] {
  return [...choiceList(field).querySelectorAll('[role="option"]')].map((option) => ({
    position: Number(option.getAttribute("aria-posinset")),
    text: option.textContent ?? "",
  }));
}

// The option the keyboard stands on, read as a screen reader reads it.
export function highlightedOption(field: HTMLElement): string | null {
  const id = field.getAttribute("aria-activedescendant");
  return id ? (document.getElementById(id)?.textContent ?? null) : null;
}

export async function pressKey(field: HTMLElement, key: string): Promise<void> {
  letElementsScroll();
  await act(async () => {
    field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
  // The list follows a scroll in its next turn.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// Every option in order, read by paging through the open list; the list is
// closed again without choosing.
export async function everyOption(field: HTMLElement): Promise<string[]> {
  const texts = new Map<number, string>();
  if (field.getAttribute("aria-expanded") !== "true") await pressKey(field, "ArrowDown");
  await pressKey(field, "Home");
  for (;;) {
    const before = texts.size;
    for (const { position, text } of drawnOptions(field)) texts.set(position, text);
    const total = Number(choiceList(field).querySelector('[role="option"]')?.getAttribute("aria-setsize") ?? 0);
    if (texts.size >= total || texts.size === before) break;
    await pressKey(field, "PageDown");
  }
  await pressKey(field, "Escape");
  return [...texts.entries()].sort(([a], [b]) => a - b).map(([, text]) => text);
}

// Opens the list, pages to the first option that starts with `start` and
// clicks it.
export async function chooseOption(field: HTMLElement, start: string): Promise<void> {
  if (field.getAttribute("aria-expanded") !== "true") await pressKey(field, "ArrowDown");
  await pressKey(field, "Home");
  for (let last = ""; ; ) {
    const options = [...choiceList(field).querySelectorAll<HTMLElement>('[role="option"]')];
    const found = options.find((option) => option.textContent?.startsWith(start));
    if (found) {
      await act(async () => found.click());
      return;
    }
    const reached = options.at(-1)?.textContent ?? "";
    if (reached === last) throw new Error(`Option fehlt: ${start}`);
    last = reached;
    await pressKey(field, "PageDown");
  }
}
