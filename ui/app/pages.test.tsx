import { describe, expect, it } from "vitest";
import { generalHelpEntry, helpEntryFor } from "./help";
import { navigationItems } from "./navigation";
import { notBuiltYet, pageRegistry, pageTable, USES_GENERAL_HELP, type PageEntry } from "./pages";

// The pages that are built; every other entry shows the placeholder until its
// area brings its page.
const BUILT = [
  "dashboard", "customers", "userManagement", "security", "backups", "about",
  "materials", "materialReceipt", "materialUsage", "equipment",
  "laborCalculation", "services",
  "eInvoice", "zugferd", "eInvoiceValidation",
  "sales",
  "finance", "invoiceJournal",
  "bankCash", "paymentMigration", "cashBook", "bankImport", "bankImportIntegrity",
  "refundsCredits", "paymentMatching", "receivables",
  "bankReturns", "paymentCases",
  "dataExchange",
  "accountingSettings", "incomingInvoices", "bookingJournal", "doubleEntryJournal", "accountingPeriods",
  "bookingIntegration", "bookingMigration", "accounting",
  "settings", "reports", "documents",
  "sepaValidation",
  "suppliers", "paymentProposals", "outgoingPayments",
  "time",
  "projects", "employees", "planning",
];

const entries: readonly PageEntry[] = pageTable;

describe("page table", () => {
  it("names every page once and registers exactly its ids", () => {
    const ids = entries.map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(Object.keys(pageRegistry).sort()).toEqual([...ids].sort());
  });

  it.each(entries.map((entry) => [entry.id, entry] as const))(
    "%s has a label and icon where a control leads to it, its help entry and a renderer",
    (id, entry) => {
      expect(typeof entry.render, id).toBe("function");
      if (entry.nav === "none") {
        // No control makes such a page current, so nothing would show a label.
        expect(navigationItems.some((item) => item.id === id)).toBe(false);
        expect(helpEntryFor(id)).toBe(generalHelpEntry);
        return;
      }
      expect(entry.label.trim(), id).not.toBe("");
      expect(entry.icon, id).toBeTruthy();
      if (entry.help === USES_GENERAL_HELP) {
        expect(helpEntryFor(id)).toBe(generalHelpEntry);
      } else {
        expect(entry.help.length, id).toBeGreaterThan(0);
        expect(helpEntryFor(id)).toEqual({ title: `Hilfe – ${entry.label}`, text: entry.help });
      }
    },
  );

  it("shows the placeholder on purpose for exactly the pages not built yet", () => {
    const built = entries.filter((entry) => entry.render !== notBuiltYet).map((entry) => entry.id);
    expect(built.sort()).toEqual([...BUILT].sort());
  });
});
