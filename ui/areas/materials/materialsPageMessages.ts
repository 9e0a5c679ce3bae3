import { errorText } from "../../lib/errorText";

// The materials page's messages: its counts in German figures, which of its
// messages report a failure, and what a delete reports.

export const de = (value: number) => value.toLocaleString("de-DE");

// Messages that report a failure stand in red.
export const FAILURE_PREFIXES = [
  "Massenänderung fehlgeschlagen",
  "Materialien konnten nicht geladen werden",
  "Material konnte nicht geladen werden",
  "Material konnte nicht gespeichert werden",
  "Material konnte nicht gelöscht werden",
  "Material kann nicht gelöscht werden",
];

export const MATERIAL_IN_USE_TEXT = "Material kann nicht gelöscht werden, weil es noch in Leistungen verwendet wird.";

export function singleDeleteFailureText(error: unknown): string {
  const cause = errorText(error);
  if (/FOREIGN KEY constraint failed/i.test(cause)) return MATERIAL_IN_USE_TEXT;
  return `Material konnte nicht gelöscht werden: ${cause}`;
}

export function bulkDeleteText(deleted: number, failed: number): string {
  const done = `${de(deleted)} Materialien gelöscht.`;
  return failed === 0 ? done : `${done} ${de(failed)} Materialien konnten nicht gelöscht werden, weil sie noch verwendet werden.`;
}
