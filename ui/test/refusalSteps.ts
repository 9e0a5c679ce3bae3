import { expect } from "vitest";
import { typeInto, waitFor } from "./domHarness";

// A form's refused save, step by step: the fields, given in the form's order,
// are typed wrong from the last one up, so the order they refused in is not
// the form's. Each save must focus the first field still refused and its box
// must say that field's own message; mending the field takes the box's
// refusal away at once, before any further save.
export async function followsFirstRefusal(
  form: HTMLElement,
  fields: readonly [field: Element, wrong: string, mended: string][],
  save: () => Promise<void>,
): Promise<void> {
  const box = () => form.querySelector(".error-box")?.textContent ?? null;
  const message = (field: Element) => document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? null;
  for (const [field, wrong] of [...fields].reverse()) await typeInto(field, wrong);
  for (const [field, wrong, mended] of fields) {
    await save();
    expect(document.activeElement, wrong).toBe(field);
    expect(message(field), wrong).not.toBeNull();
    expect(box(), wrong).toBe(message(field));
    await typeInto(field, mended);
    expect(box(), mended).toBeNull();
  }
}

// A refused save, watched for what it brings into view: the field must come
// into view together with the form's answer that names it (its refusal box,
// or the note a form without one answers in), and that answer must say the
// field's own message.
export async function showsRefusalWithField(
  field: Element,
  answer: () => Element | null | undefined,
  save: () => Promise<void>,
): Promise<void> {
  const scrolled: Element[] = [];
  const withoutScroll = Element.prototype.scrollIntoView;
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  } as Element["scrollIntoView"];
  try {
    await save();
    expect(document.activeElement).toBe(field);
    const message = document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? null;
    expect(message).not.toBeNull();
    expect(answer()?.textContent).toBe(message);
    await waitFor(() => scrolled.some((element) => element.contains(field)));
    expect(scrolled.filter((element) => element === answer()).length, "the answer brought into view").toBeGreaterThan(0);
  } finally {
    Element.prototype.scrollIntoView = withoutScroll;
  }
}
