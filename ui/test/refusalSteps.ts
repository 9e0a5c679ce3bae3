import { expect } from "vitest";
import { typeInto } from "./domHarness";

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
