import { buttonByText, fieldByLabel } from "../../test/domHarness";

// Controls the page tests of this area reach by their visible names; a
// missing one fails the test with its name.

export function requiredField(root: ParentNode, label: string): HTMLInputElement {
  const control = fieldByLabel(root, label);
  if (!control) throw new Error(`Feld ${label} fehlt`);
  return control as HTMLInputElement;
}

// An icon button is reached by its accessible name, as a screen reader would.
export function requiredButton(root: ParentNode, label: string): HTMLButtonElement {
  const found = buttonByText(root, label) ?? [...root.querySelectorAll("button")].find((button) => button.getAttribute("aria-label") === label);
  if (!found) throw new Error(`Knopf ${label} fehlt`);
  return found;
}

// A row's buttons as the user meets them: wording, look and tooltip.
export function rowButtons(row: ParentNode): [string, string, string][] {
  return [...row.querySelectorAll("td.row-actions button")].map((button) => [
    button.textContent?.trim() ?? "",
    button.className,
    button.getAttribute("title") ?? "",
  ]);
}
