import { newInvoiceItemStatement, newInvoiceMeasurementStatement, storedInvoiceRowId } from "../invoices/invoiceItems";
import { importInvoice, listInvoices, setInvoiceProjectIfMissing } from "../invoices/invoices";
import type { StoredDocumentRowId } from "../quotes/documentItems";
import { newQuoteItemStatement, newQuoteMeasurementStatement, storedQuoteRowId } from "../quotes/quoteItems";
import { importQuote, listQuotes } from "../quotes/quotes";
import { getDb, type SqlStatement } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { errorText } from "../../lib/errorText";
import type { ProjectArchive } from "./projectArchive";
import { INVOICE_FIELDS, QUOTE_FIELDS } from "./projectArchiveFields";
import {
  asRecord,
  documentName,
  documentRows,
  PROJECT_LISTS,
  projectListRows,
  projectRow,
  refuseOverlongRow,
  validateProjectArchive,
} from "./projectArchiveRows";
import { importProject, linkProjectQuote } from "./projects";

// Restoring an archive: what is absent is inserted, what is stored stays.

export const RESTORE_SUCCESS_TEXT =
  "Dokument-Restore erfolgreich: Angebote und Rechnungen wurden wiederhergestellt. Das Projekt selbst wurde nicht verändert.";

// What the restore found already stored and left exactly as it was.
export interface ProjectRestoreResult {
  keptQuotes: number;
  keptInvoices: number;
}

export function restoreSuccessText({ keptQuotes, keptInvoices }: ProjectRestoreResult): string {
  const kept: string[] = [];
  if (keptQuotes > 0) kept.push(keptQuotes === 1 ? "1 Angebot" : `${keptQuotes} Angebote`);
  if (keptInvoices > 0) kept.push(keptInvoices === 1 ? "1 Rechnung" : `${keptInvoices} Rechnungen`);
  if (kept.length === 0) return RESTORE_SUCCESS_TEXT;
  return `${RESTORE_SUCCESS_TEXT} Bereits vorhanden und unverändert gelassen: ${kept.join(" und ")}.`;
}

// The rows of a new document as the statements of its one transaction.
function newDocumentStatements<Item extends { id: string; measurements?: readonly { id: string }[] | null }>(
  items: readonly Item[] | null | undefined,
  itemStatement: (item: Item) => SqlStatement,
  rowStatement: (itemId: string, row: NonNullable<Item["measurements"]>[number]) => SqlStatement,
): SqlStatement[] {
  return (items ?? []).flatMap((item) => [itemStatement(item), ...(item.measurements ?? []).map((row) => rowStatement(item.id, row))]);
}

function firstRepeated(ids: readonly string[]): string | null {
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) return id;
    seen.add(id);
  }
  return null;
}

function takenRowIdText(document: string, taken: StoredDocumentRowId): string {
  const what = taken.kind === "item" ? "Positions-ID" : "Aufmaß-ID";
  return `${document} kann nicht wiederhergestellt werden: die ${what} „${taken.id}“ ist bereits vergeben.`;
}

// SQLite's own words for an insert of an item or measurement row id that a
// row already holds.
const TAKEN_ROW_ID = /UNIQUE constraint failed: \w+_(?:items|measurements)\.id/;

// A new document goes in whole or not at all, so its transaction fails on an
// item or measurement row id that is already taken; the user is told which
// document and which id: one the file gives twice, or one that a stored row
// of another document holds. Any other failure passes on as it came.
async function importWhole(
  document: string,
  items: readonly { id: string; measurements?: readonly { id: string }[] | null }[] | null | undefined,
  storedRowId: (itemIds: readonly string[], rowIds: readonly string[]) => Promise<StoredDocumentRowId | null>,
  insert: () => Promise<void>,
): Promise<void> {
  try {
    await insert();
  } catch (error) {
    if (!TAKEN_ROW_ID.test(errorText(error))) throw error;
    const itemIds = (items ?? []).map((item) => item.id);
    const rowIds = (items ?? []).flatMap((item) => (item.measurements ?? []).map((row) => row.id));
    const repeatedItem = firstRepeated(itemIds);
    const repeatedRow = firstRepeated(rowIds);
    const taken: StoredDocumentRowId | null =
      repeatedItem !== null
        ? { kind: "item", id: repeatedItem }
        : repeatedRow !== null
          ? { kind: "measurement", id: repeatedRow }
          : await storedRowId(itemIds, rowIds);
    if (taken === null) throw error;
    console.error(`${document}:`, error);
    throw new Error(takenRowIdText(document, taken));
  }
}

// Insert-if-absent, one unit after the other and without an enclosing
// transaction: a refused insert stops the run, the units before it stay, and a
// rerun after the cause is removed skips them and completes the rest. A quote
// or invoice goes in whole with its items and measurement rows, or not at all;
// one that is already stored, whatever its status, keeps its items,
// measurement rows and payments exactly as they are: what was removed from it
// after the archive was written must not come back, and a booked invoice is
// never changed by a restore. Only the link of a stored invoice that lost its
// project is set again.
export async function restoreProjectArchiveData(archive: ProjectArchive): Promise<ProjectRestoreResult> {
  await validateProjectArchive(archive);
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const [quotes, invoices] = await Promise.all([listQuotes(), listInvoices()]);
  const storedQuotes = new Set(quotes.map((quote) => quote.id));
  const storedInvoices = new Set(invoices.map((invoice) => invoice.id));
  const project = archive.project;
  const result: ProjectRestoreResult = { keptQuotes: 0, keptInvoices: 0 };

  const quote = archive.quote ?? null;
  if (quote) {
    if (storedQuotes.has(quote.id)) {
      result.keptQuotes += 1;
    } else {
      const name = documentName("Angebot", quote.quoteNumber);
      documentRows(name, asRecord(quote), QUOTE_FIELDS, "quote").forEach(refuseOverlongRow);
      await importWhole(name, quote.items, storedQuoteRowId, () =>
        importQuote(
          quote,
          newDocumentStatements(quote.items, (item) => newQuoteItemStatement(quote.id, item), newQuoteMeasurementStatement),
        ),
      );
    }
  }

  refuseOverlongRow(projectRow(asRecord(project)));
  await importProject(project);
  if (quote) await linkProjectQuote(project.id, quote.id);

  for (const list of PROJECT_LISTS) {
    for (const entry of projectListRows(asRecord(archive), list)) {
      refuseOverlongRow(entry);
      await list.insert(project.id, entry.row);
    }
  }

  // Every invoice of the file ends up with a project: a new one is inserted
  // with it, the stored ones are attached in one statement.
  const fileInvoices = archive.invoices ?? [];
  const keptInvoices = fileInvoices.filter((invoice) => storedInvoices.has(invoice.id));
  result.keptInvoices = keptInvoices.length;
  await setInvoiceProjectIfMissing(keptInvoices.map((invoice) => invoice.id), project.id);
  for (const [index, invoice] of fileInvoices.entries()) {
    if (storedInvoices.has(invoice.id)) continue;
    const name = documentName("Rechnung", invoice.invoiceNumber, index);
    documentRows(name, asRecord(invoice), INVOICE_FIELDS, "invoices").forEach(refuseOverlongRow);
    await importWhole(name, invoice.items, storedInvoiceRowId, () =>
      importInvoice(
        { ...invoice, projectId: invoice.projectId ? invoice.projectId : project.id },
        newDocumentStatements(invoice.items, (item) => newInvoiceItemStatement(invoice.id, item), newInvoiceMeasurementStatement),
      ),
    );
  }
  return result;
}
