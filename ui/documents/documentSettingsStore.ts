import { getSetting, saveSetting } from "../db/settings";

// The letterhead settings that the application root loads at start and the
// settings page changes: how the letterhead is printed, the logo picture and
// the footer text under every page.

export type LetterheadMode = "digital" | "preprinted";

export async function getLetterheadMode(): Promise<LetterheadMode> {
  return (await getSetting("letterhead_mode", "")) === "preprinted" ? "preprinted" : "digital";
}

export function setLetterheadMode(mode: LetterheadMode): Promise<void> {
  return saveSetting("letterhead_mode", mode);
}

export function getCompanyLogoPath(): Promise<string> {
  return getSetting("company_logo_path", "");
}

export function setCompanyLogoPath(value: string): Promise<void> {
  return saveSetting("company_logo_path", value ?? "");
}

export function getFooterText(): Promise<string> {
  return getSetting("footer_text", "");
}

export function setFooterText(text: string): Promise<void> {
  return saveSetting("footer_text", text ?? "");
}

// The letterhead HTML exactly as the settings page stored it; the documents
// make a well-formed fragment of it when they insert it.
export function getLetterheadHtml(): Promise<string> {
  return getSetting("letterhead_html", "");
}

export function setLetterheadHtml(html: string): Promise<void> {
  return saveSetting("letterhead_html", html ?? "");
}

// Millimetre shifts of the address window, per document kind ("quote",
// "invoice"), for letter paper whose window sits a little off.
export interface PrintAlignment {
  senderX: number;
  senderY: number;
  recipientX: number;
  recipientY: number;
}

const ALIGNMENT_FIELDS = ["senderX", "senderY", "recipientX", "recipientY"] as const;
const MAX_ALIGNMENT_MM = 50;

export function defaultPrintAlignment(): PrintAlignment {
  return { senderX: 0, senderY: 0, recipientX: 0, recipientY: 0 };
}

function alignmentKey(kind: string): string {
  return `print_alignment_${kind}`;
}

// Number() as the settings page's fields deliver their text: "" is 0, "3" is 3.
function alignmentValue(value: unknown): number | null {
  if (value === undefined || typeof value === "object" || typeof value === "function" || typeof value === "symbol") {
    // A missing field, an object or a list never counts (Number([]) would be 0).
    return value === null ? 0 : null;
  }
  const number = Number(value);
  return Number.isFinite(number) && Math.abs(number) <= MAX_ALIGNMENT_MM ? number : null;
}

// Never fails on what is stored: a field that is not a usable number falls
// back to 0 on its own, an unreadable value to all zeros, so a damaged row
// cannot stop a document from printing.
export async function getPrintAlignment(kind: string): Promise<PrintAlignment> {
  const alignment = defaultPrintAlignment();
  const text = await getSetting(alignmentKey(kind), "");
  if (text === "") return alignment;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return alignment;
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return alignment;
  const record = parsed as Record<string, unknown>;
  for (const field of ALIGNMENT_FIELDS) {
    if (!(field in record) || record[field] === null) continue;
    const value = alignmentValue(record[field]);
    if (value !== null) alignment[field] = value;
  }
  return alignment;
}

// Refuses the first field that is not a finite number within ±50 mm and
// stores nothing then; the other kind's row is never touched.
export async function savePrintAlignment(kind: string, alignment: PrintAlignment): Promise<void> {
  const checked = defaultPrintAlignment();
  for (const field of ALIGNMENT_FIELDS) {
    const value = alignmentValue((alignment as unknown as Record<string, unknown>)?.[field]);
    if (value === null) throw new Error(`Ungültige Druckjustierung: ${field}`);
    // −0 would be written as 0 by JSON anyway; keep the object plain.
    checked[field] = value === 0 ? 0 : value;
  }
  await saveSetting(alignmentKey(kind), JSON.stringify(checked));
}
