import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { centsToEuros, lineCents, sumCents } from "../../lib/money";
import { nextTask, runStepsPaused, taskBudget } from "../../lib/nextTask";
import { listQuotes, nextQuoteNumber, type QuoteToStore } from "../quotes/quotes";
import { saveQuoteWithItems } from "../quotes/quoteItems";
import { parseMaterialImport, parseServiceImport } from "./catalogueReader";
import { eachLine, type CatalogParseResult } from "./catalogueRecords";
import { decodeCp850 } from "./cp850";
import { gaebTenderSteps, tooLargeTender } from "./gaebReader";
import { gaeb90Reading } from "./gaeb90Reader";
import { tenderDecoder } from "./gaebDecoding";
import { MAX_TENDER_BYTES } from "./gaebLimits";
import type { GaebTender, TenderPosition } from "./gaebTender";
import {
  classifyMaterialImport,
  classifyServiceImport,
  type ImportKind,
  type ImportPreviewRow,
  type ImportProgress,
  type ImportSummary,
  TakeoverStopped,
} from "./importPreview";

// The steps of the data exchange page that do not draw: reading a chosen
// file into preview rows or a tender, the tender's prices and its quote, and
// the texts the page shows.

export const PREVIEW_ROW_LIMIT = 200;

const de = (value: number) => value.toLocaleString("de-DE");

async function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

export function catalogueMessage(result: Pick<CatalogParseResult<unknown>, "records" | "warnings" | "errors">): string {
  const parts = ["Importvorschau erstellt", `${de(result.records.length)} Datensätze`];
  const warnings = result.warnings.length;
  const errors = result.errors.length;
  if (warnings > 0) parts.push(`${de(warnings)} Warnung${warnings === 1 ? "" : "en"}`);
  if (errors > 0) parts.push(`${de(errors)} fehlerhafte Zeile${errors === 1 ? "" : "n"}`);
  return parts.join(" · ");
}

export interface CataloguePreview {
  rows: ImportPreviewRow[];
  message: string;
}

// Every catalogue file is code page 850, delimited lists included.
export async function readCatalogueFile(kind: ImportKind, file: Blob): Promise<CataloguePreview> {
  const text = decodeCp850(await fileBytes(file));
  if (kind === "material") {
    const result = parseMaterialImport(text);
    return { rows: await classifyMaterialImport("DATANORM", result.records), message: catalogueMessage(result) };
  }
  const result = parseServiceImport(text);
  return { rows: await classifyServiceImport("DATANORM", result.records), message: catalogueMessage(result) };
}

// The message of a failure however it arrives: the host answers a failed
// plugin command with a plain text and a native command with an object
// carrying a message; empty when there is none.
function failureMessage(error: unknown): string {
  if (typeof error === "string") return error;
  const message = error !== null && typeof error === "object" ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" ? message : "";
}

export function importErrorText(error: unknown): string {
  return `Importfehler: ${failureMessage(error) || "unbekannter Fehler"}`;
}

// A stopped takeover keeps what it wrote before the failure, so the preview
// no longer tells what is new: the user reads the file again. The German
// sentence comes first and says how much was stored where the takeover knows
// it; the cause, named even without a message by its JSON or text form,
// follows for the support.
export function takeoverErrorText(error: unknown): string {
  const stopped = error instanceof TakeoverStopped ? error : null;
  const failure = stopped ? stopped.failure : error;
  let cause = failureMessage(failure);
  if (!cause && failure !== null && failure !== undefined) {
    try {
      cause = JSON.stringify(failure) ?? "";
    } catch {
      cause = "";
    }
    if (!cause) cause = errorText(failure);
  }
  const kept = stopped
    ? `gespeichert wurden ${stopped.stored.toLocaleString("de-DE")} von ${stopped.toStore.toLocaleString("de-DE")} Einträgen, die übrigen nicht`
    : "bereits übernommene Zeilen bleiben gespeichert";
  return `Die Übernahme wurde abgebrochen; ${kept}. Für die übrigen Zeilen die Datei bitte erneut einlesen. (Ursache: ${cause || "unbekannter Fehler"})`;
}

export function takeoverMessage(summary: ImportSummary): string {
  return `Übernommen: ${summary.created}, aktualisiert: ${summary.updated}, übersprungen: ${summary.skipped}`;
}

// The content decides how a tender is decoded (see decodeTenderFile), so a
// GAEB XML file declared ISO-8859-1 keeps its umlauts.
export const TENDER_OPEN_FAILED_TEXT = "GAEB-Ausschreibung konnte nicht geöffnet werden.";

// A tender is read and decoded slice by slice, the window answering between
// slices. A file beyond the size bound is refused before any of it is read;
// a GAEB 90 tender is read no further than the line that ends its reading
// (a long text of 50 MB is not read whole); an XML tender is read whole
// and then parsed in steps.
// Blanks in front decide nothing: the first slice that holds more than
// blanks decides how the file is decoded.
const TENDER_SLICE_BYTES = 512 * 1024;

async function tenderBytes(file: Blob, start = 0, end = file.size): Promise<Uint8Array> {
  try {
    return await fileBytes(start === 0 && end >= file.size ? file : file.slice(start, end));
  } catch (error) {
    // What the system says about an unreadable file means nothing to the
    // user; the cause goes to the console.
    console.error("GAEB-Datei nicht lesbar", error);
    throw new Error(TENDER_OPEN_FAILED_TEXT);
  }
}

// Takes the decoded slices in order; answers the tender once it is known.
type SliceReader = (part: string, last: boolean) => GaebTender | Promise<GaebTender> | null;

// The whole text, then the reader as for a text, in steps between which
// the window answers: what every slice reader must answer alike.
function wholeText(): SliceReader {
  const parts: string[] = [];
  return (part, last) => {
    parts.push(part);
    if (!last) return null;
    const text = parts.join("");
    parts.length = 0;
    return runStepsPaused(gaebTenderSteps(text));
  };
}

// Lines are handed over as they are complete. Blank lines count for
// nothing, so a line break split over two slices does no harm; a line
// longer than any record is handed over as soon as that is certain.
function gaeb90Slices(): SliceReader {
  const reading = gaeb90Reading();
  let whole: SliceReader | null | undefined;
  let carry = "";
  let carryHasText = false;
  return (part, last) => {
    // A text that reads as XML once blanks are trimmed, or that the first
    // slice does not decide, takes the reader's road for a whole text.
    if (whole === undefined) whole = /^\s*(?:<|$)/.test(part) ? wholeText() : null;
    if (whole) return whole(part, last);
    const fragments = [...eachLine(part)];
    if (fragments.length === 1) {
      carry += part;
      carryHasText ||= /\S/.test(part);
    } else {
      for (const line of [carry + fragments[0], ...fragments.slice(1, -1)]) {
        const refused = reading.line(line);
        if (refused) return refused;
      }
      carry = fragments[fragments.length - 1];
      carryHasText = /\S/.test(carry);
    }
    if (last || (carryHasText && carry.length > MAX_IMPORT_FIELD_CHARS)) {
      const refused = reading.line(carry);
      carry = "";
      carryHasText = false;
      if (refused || last) return refused ?? reading.finish();
    }
    return null;
  };
}

// A blank in front, so that a byte order mark counts only at the file's start.
function afterBlanks(bytes: Uint8Array): Uint8Array {
  const head = new Uint8Array(Math.min(bytes.length, 1024) + 1);
  head[0] = 0x20;
  head.set(bytes.subarray(0, head.length - 1), 1);
  return head;
}

export async function readTender(file: Blob): Promise<GaebTender> {
  if (file.size > MAX_TENDER_BYTES) return tooLargeTender();
  // Blanks in front decide nothing and decode alike in every encoding the
  // file may have; they are handed over with the first slice that decides.
  let blanks = "";
  let decoder: ReturnType<typeof tenderDecoder> = null;
  let read: SliceReader | null = null;
  for (let start = 0; ; start += TENDER_SLICE_BYTES) {
    if (start > 0) await nextTask();
    const bytes = await tenderBytes(file, start, start + TENDER_SLICE_BYTES);
    const last = start + TENDER_SLICE_BYTES >= file.size;
    if (!decoder) {
      decoder = tenderDecoder(start === 0 ? bytes : afterBlanks(bytes));
      if (!decoder) {
        blanks += decodeCp850(bytes);
        if (last) return runStepsPaused(gaebTenderSteps(blanks));
        continue;
      }
      read = decoder.xml ? wholeText() : gaeb90Slices();
    }
    const tender = await read!(blanks + decoder.decode(bytes, last), last);
    blanks = "";
    if (tender) return tender;
  }
}

export async function readTenderFile(file: File): Promise<GaebTender> {
  const tender = await readTender(file);
  if (tender.errors.length > 0) throw new Error(tender.errors.join(" "));
  await workOutAmounts(tender.positions);
  return tender;
}

export function tenderOpenedMessage(tender: GaebTender): string {
  return `GAEB-Ausschreibung geöffnet: ${tender.positions.length} Position(en)`;
}

// A position's amount in whole cents, worked out once for each position
// object: the sum of 50,000 positions is then an addition, not 50,000
// decimal products on every redraw of the table or key stroke in a price.
const amountCents = new WeakMap<TenderPosition, number>();

export function tenderLineCents(position: TenderPosition): number {
  let cents = amountCents.get(position);
  if (cents === undefined) {
    cents = lineCents(position.quantity, position.unitPrice);
    amountCents.set(position, cents);
  }
  return cents;
}

// The amounts of a tender just read, in stretches with the window's turns
// between them, so that the table's first drawing finds them done. A file
// whose quantity and price give an amount beyond what can be computed is
// refused with the position named: the table could show neither the
// position's amount nor the sum.
const AMOUNT_STRETCH_MS = 50;

async function workOutAmounts(positions: readonly TenderPosition[]): Promise<void> {
  const budget = taskBudget(AMOUNT_STRETCH_MS);
  for (const position of positions) {
    try {
      tenderLineCents(position);
    } catch (error) {
      throw new Error(`Position ${position.ordinal}: ${errorText(error)}`);
    }
    if (budget.due()) await budget.turn();
  }
}

// A copy with the same quantity and price keeps the amount worked out.
function changedPosition(position: TenderPosition, change: Partial<TenderPosition>): TenderPosition {
  const changed = { ...position, ...change };
  const cents = amountCents.get(position);
  if (cents !== undefined && changed.quantity === position.quantity && changed.unitPrice === position.unitPrice) amountCents.set(changed, cents);
  return changed;
}

// Why a typed unit price cannot stand for the position, or null: times a
// quantity from the file it may give an amount too large to compute, which
// neither the row nor the sum could show.
export function tenderPriceRefusal(position: TenderPosition, unitPrice: number | null): string | null {
  try {
    lineCents(position.quantity, unitPrice ?? 0);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

export function withUnitPrice(tender: GaebTender, positionId: string, unitPrice: number): GaebTender {
  return {
    ...tender,
    positions: tender.positions.map((position) =>
      position.id === positionId
        ? { ...position, unitPrice, totalPrice: centsToEuros(lineCents(position.quantity, unitPrice)) }
        : position,
    ),
  };
}

export function withCatalogueMark(tender: GaebTender, positionId: string, marked: boolean): GaebTender {
  return {
    ...tender,
    positions: tender.positions.map((position) =>
      position.id === positionId ? changedPosition(position, { selectedForServiceCatalog: marked }) : position,
    ),
  };
}

export function tenderNetSum(positions: readonly TenderPosition[]): number {
  return centsToEuros(sumCents(positions.map(tenderLineCents)));
}

export function toggleAllForCatalogue(tender: GaebTender): GaebTender {
  const allMarked = tender.positions.length > 0 && tender.positions.every((position) => position.selectedForServiceCatalog);
  return {
    ...tender,
    positions: tender.positions.map((position) => changedPosition(position, { selectedForServiceCatalog: !allMarked })),
  };
}

// What the tender table shows of a position's texts. Real long texts run to
// some thousands of characters in some dozens of lines, and are shown whole,
// each line on a line of its own; a short text is one line of some dozens.
// The window lays each drawn row out whole, so a crafted file's text (the
// reader takes up to 100,000 characters, or as many lines) is cut far above
// any real one, ending in "…"; the quote still takes the whole text.
export const TENDER_TEXT_LINES = 1_000;
export const TENDER_TEXT_CHARS = 20_000;
export const TENDER_NAME_CHARS = 1_200;
// The window takes some thirty times longer over text it must break inside
// a word than over words: 20,000 letters without a blank take it about
// 130 ms to lay out, as many characters of words 4 ms, and one long word
// costs it more than as many characters in shorter ones. A word longer than
// a table line is rare in a real text, but links to data sheets are such
// words of some 150 to 250 characters: a painter's text linking 14 data
// sheets holds 2,240 characters of them, one linking 40 some 8,000. So the
// text is cut within a word only past 2,000 characters of it (no link runs
// that long), or once such words have taken 10,000 characters together.
export const TENDER_LONG_WORD_CHARS = 100;
export const TENDER_WORD_CHARS = 2_000;
export const TENDER_LONG_WORDS_CHARS = 10_000;
const LONG_WORD = new RegExp(`\\S{${TENDER_LONG_WORD_CHARS + 1},}`, "g");

export function shownTenderText(text: string, chars = TENDER_NAME_CHARS): string {
  if (text.length <= chars) return text;
  // A letter written as two code units is not split.
  const end = isHighSurrogate(text.charCodeAt(chars - 1)) ? chars - 1 : chars;
  return `${text.slice(0, end)}…`;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

// The long text's non-blank lines, as many as fit the bounds above; the
// last one shown ends in "…" when more of the text is left out.
export function shownLongTextLines(description: string): string[] {
  const lines: string[] = [];
  let room = TENDER_TEXT_CHARS;
  let wordRoom = TENDER_LONG_WORDS_CHARS;
  const content = /\S/g;
  for (let at = 0; at < description.length; ) {
    content.lastIndex = at;
    const found = content.exec(description);
    if (!found) break;
    // Blank lines, and the blanks a line begins with (which the table does
    // not show), are passed over at once, however many there are.
    at = found.index;
    const next = description.indexOf("\n", at);
    const end = next < 0 ? description.length : next;
    if (lines.length === TENDER_TEXT_LINES || room === 0) {
      lines[lines.length - 1] = cutShown(lines[lines.length - 1]);
      break;
    }
    const line = description.slice(at, Math.min(end, at + room + 1));
    let shownChars = room;
    LONG_WORD.lastIndex = 0;
    for (let word = LONG_WORD.exec(line); word; word = LONG_WORD.exec(line)) {
      const allowed = Math.min(wordRoom, TENDER_WORD_CHARS);
      if (word[0].length > allowed) {
        shownChars = Math.min(room, word.index + allowed);
        break;
      }
      wordRoom -= word[0].length;
    }
    const shown = shownTenderText(line, shownChars);
    lines.push(shown);
    if (shown !== line) break;
    room -= line.length;
    at = end + 1;
  }
  return lines;
}

const cutShown = (line: string) => (line.endsWith("…") ? line : `${line}…`);

export const NO_CATALOGUE_POSITIONS_TEXT = "Bitte mindestens eine LV-Position für den Leistungsstamm auswählen.";

export async function prepareTenderRows(tender: GaebTender): Promise<CataloguePreview> {
  const marked = tender.positions.filter((position) => position.selectedForServiceCatalog);
  if (marked.length === 0) throw new Error(NO_CATALOGUE_POSITIONS_TEXT);
  return {
    rows: await classifyServiceImport("GAEB", marked),
    message: `${marked.length} LV-Position(en) für den Leistungsstamm vorbereitet. Bitte Importvorschau prüfen.`,
  };
}

export function tenderQuoteTitle(projectName: string, fileName: string): string {
  return projectName.trim() || fileName.replace(/\.[^.]+$/, "").trim() || "GAEB-Ausschreibung";
}

export function tenderItemDescription(position: Pick<TenderPosition, "ordinal" | "name" | "description">): string {
  const head = position.ordinal ? `${position.ordinal} – ${position.name}` : position.name;
  const lines = String(position.description ?? "").split("\n");
  return [head, ...lines].filter((part) => part.trim() !== "").join("\n");
}

export interface TenderQuoteRequest {
  tender: GaebTender;
  fileName: string;
  customerId: string;
}

// The quote head and its items are one transaction: no empty quote can be
// left behind (by a failure or a crash) to be created a second time with the
// next number.
export async function createTenderQuote({ tender, fileName, customerId }: TenderQuoteRequest): Promise<number> {
  const quoteNumber = nextQuoteNumber(await listQuotes());
  const stamp = nowIso();
  const quoteId = crypto.randomUUID();
  const quote: QuoteToStore = {
    id: quoteId,
    quoteNumber,
    customerId,
    siteAddressId: null,
    status: "draft",
    title: tenderQuoteTitle(tender.projectName, fileName),
    description: `Erstellt aus GAEB-Ausschreibung ${fileName}`.trim(),
    validUntil: "",
    vatRate: 19,
    createdAt: stamp,
    updatedAt: stamp,
  };
  const items = tender.positions.map((position, index) => ({
    id: crypto.randomUUID(),
    position: index + 1,
    itemType: "position" as const,
    description: tenderItemDescription(position),
    quantity: Number.isFinite(position.quantity) ? position.quantity : 0,
    unit: position.unit || "Stk.",
    unitPrice: Number.isFinite(position.unitPrice) ? position.unitPrice : 0,
    serviceId: null,
    serviceSnapshot: null,
    materialSnapshot: null,
    createdAt: stamp,
    updatedAt: stamp,
  }));
  await saveQuoteWithItems(quote, items);
  return quoteNumber;
}

// --- the preview list ---------------------------------------------------------

export function matchesPreviewSearch(row: ImportPreviewRow, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  return [row.externalNumber, row.name, row.description].some((field) => field.toLowerCase().includes(needle));
}

export function previewCountLine(rows: readonly ImportPreviewRow[], matches: number, search: string): string {
  const marked = rows.filter((row) => row.selected).length;
  const shown = Math.min(matches, PREVIEW_ROW_LIMIT);
  let line = `${de(marked)} von ${de(rows.length)} ausgewählt`;
  if (search.trim() !== "") line += ` · ${de(matches)} Treffer`;
  line += ` · ${de(shown)} angezeigt`;
  if (matches > PREVIEW_ROW_LIMIT) line += ` (max. ${PREVIEW_ROW_LIMIT})`;
  return line;
}

export function progressPercent(progress: Pick<ImportProgress, "processed" | "total">): number {
  return progress.total > 0 ? Math.round((progress.processed / progress.total) * 100) : 0;
}

export function progressLines(progress: ImportProgress): [string, string] {
  return [
    `${de(progress.processed)} / ${de(progress.total)} Datensätze verarbeitet · ${de(progressPercent(progress))} %`,
    `Neu: ${de(progress.created)} · Aktualisiert: ${de(progress.updated)} · Übersprungen: ${de(progress.skipped)}`,
  ];
}
