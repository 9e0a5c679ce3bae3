import { invoke } from "../db/bridge";

// Direct printing on CUPS queues, without a print dialog. The native side
// checks printer, copies, orientation and option values; failures come back
// as its German text, unchanged, and the pages put their own prefix before it.

export type PrintOrientation = "portrait" | "landscape";

export interface PrinterOptionValue {
  value: string;
  isDefault: boolean;
}

export interface PrinterOption {
  name: string;
  label: string;
  values: PrinterOptionValue[];
  defaultValue: string;
}

// The entry a printer selection shows when CUPS offers no queue at all.
export const NO_CUPS_PRINTERS_TEXT = "Keine CUPS-Drucker gefunden";

export function listPrinters(): Promise<string[]> {
  return invoke<string[]>("list_printers", {});
}

export function getPrinterOptions(printer: string): Promise<string> {
  return invoke<string>("get_printer_options", { printer });
}

export function printHtml(
  printer: string,
  html: string,
  copies = 1,
  orientation: PrintOrientation = "portrait",
  options: Record<string, string> = {},
): Promise<string> {
  return invoke<string>("print_html", { printer, html, copies, orientation, options });
}

export function printPdf(
  printer: string,
  pdfPath: string,
  copies = 1,
  orientation: PrintOrientation = "portrait",
): Promise<string> {
  return invoke<string>("print_pdf", { printer, pdfPath, copies, orientation });
}

// Reads the listing of `lpoptions -l`, one option per line:
//   PageSize/Media Size: Letter *A4 Legal
// where the starred choice is the queue's current default.
export function parsePrinterOptions(text: string): PrinterOption[] {
  const options: PrinterOption[] = [];
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === "") continue;
    const colon = line.indexOf(":");
    if (colon < 1) continue;
    const head = line.slice(0, colon).trim();
    const choices = line.slice(colon + 1).trim();
    const slash = head.indexOf("/");
    const name = (slash >= 0 ? head.slice(0, slash) : head).trim();
    const label = (slash >= 0 ? head.slice(slash + 1) : head).trim();
    if (name === "") continue;
    const values: PrinterOptionValue[] = [];
    for (const choice of choices.split(/\s+/)) {
      const isDefault = choice.startsWith("*");
      const value = isDefault ? choice.slice(1) : choice;
      if (value !== "") values.push({ value, isDefault });
    }
    const defaultValue = values.find((entry) => entry.isDefault)?.value ?? "";
    options.push({ name, label, values, defaultValue });
  }
  return options;
}

export async function loadPrinterOptions(printer: string): Promise<PrinterOption[]> {
  return parsePrinterOptions(await getPrinterOptions(printer));
}
