import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

// Just enough of a DOM harness for component tests under jsdom: render into a
// detached container, type into controls the way React notices, and wait for
// asynchronous effects to settle.

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(element: ReactElement): Promise<void>;
  unmount(): void;
}

export async function render(element: ReactElement): Promise<Rendered> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  let root: Root | null = null;
  await act(async () => {
    root = createRoot(container);
    root.render(element);
  });
  return {
    container,
    async rerender(next) {
      await act(async () => root!.render(next));
    },
    unmount() {
      act(() => root!.unmount());
      container.remove();
    },
  };
}

// Value setters of the element's own prototype: React tracks the last value it
// set and ignores an event whose value it already knows.
export async function typeInto(element: Element, value: string): Promise<void> {
  const control = element as HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(control), "value")?.set;
  await act(async () => {
    setter!.call(control, value);
    control.dispatchEvent(new Event(control instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

// A key at a time, as a user types: a field sees every text on the way to
// the last one ("1", "12", …, "12,5x").
export async function typeKeys(element: Element, value: string): Promise<void> {
  for (let end = 1; end <= value.length; end++) await typeInto(element, value.slice(0, end));
}

// A paste as the browser handles it: the page sees the clipboard's text
// first; what the page lets through is inserted at the selection the way a
// one-line field takes it: the line breaks it ends in dropped, every other
// line break turned into a blank, and cut to the room the field's maxLength
// leaves. Pasted over `selection` where given, else at the field's own.
export async function paste(input: HTMLInputElement, text: string, selection?: [number, number]): Promise<void> {
  if (selection) input.setSelectionRange(...selection);
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: { getData: (type: string) => (type === "text/plain" ? text : "") } });
  let letThrough = true;
  await act(async () => {
    letThrough = input.dispatchEvent(event);
  });
  if (!letThrough) return;
  const { value, selectionStart, selectionEnd, maxLength } = input;
  const before = value.slice(0, selectionStart ?? value.length);
  const after = value.slice(selectionEnd ?? value.length);
  const inserted = text.replace(/[\r\n]+$/, "").replace(/\r\n|[\r\n]/g, " ");
  const room = maxLength >= 0 ? Math.max(maxLength - before.length - after.length, 0) : inserted.length;
  await typeInto(input, before + inserted.slice(0, room) + after);
}

export async function click(element: Element | null | undefined): Promise<void> {
  if (!element) throw new Error("Element zum Klicken fehlt");
  await act(async () => {
    (element as HTMLElement).click();
  });
}

// Lets pending promises (database calls through the Node plugin) finish.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

// The bound only names the condition when it never comes; it is not a
// measure of speed. A page may be waiting for the real converter or another
// native command, which on a busy machine takes many seconds.
export async function waitFor<T>(probe: () => T | null | undefined | false, timeoutMs = 20000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`Bedingung nicht erfüllt: ${probe.toString()}`);
    await settle(1);
  }
}

export function buttonByText(root: ParentNode, text: string): HTMLButtonElement | undefined {
  return [...root.querySelectorAll("button")].find((button) => button.textContent?.trim() === text.trim());
}

// The control inside the label whose own text is `text`.
export function fieldByLabel(root: ParentNode, text: string): HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement | undefined {
  const label = [...root.querySelectorAll("label")].find((candidate) => {
    const own = [...candidate.childNodes]
      .filter((node) => node.nodeType === Node.TEXT_NODE)
      .map((node) => node.textContent ?? "")
      .join("")
      .trim();
    return own === text;
  });
  return label?.querySelector("input, select, textarea") ?? undefined;
}
