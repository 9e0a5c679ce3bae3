// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LIST_ROW_HEIGHT } from "../../components/ListTable";
import { getDb } from "../../db/database";
import { render, waitFor } from "../../test/domHarness";
import { scrollBox } from "../../test/listTableHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { BankReturnsPage } from "./BankReturnsPage";
import { listBankReturns } from "./bankReturns";
import { statusNotification } from "./bankReturnsFixtures";
import { seedExportedProposal } from "./paymentCasesFixtures";

const page = setUpPageTests({ listHeight: 2000 });

const note = (container: HTMLElement) => container.querySelector(".bank-returns-result")?.textContent ?? "";
const items = (container: HTMLElement, card: string) =>
  [...container.querySelectorAll(`.${card} tbody tr`)].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));
const historyRows = (container: HTMLElement) =>
  [...container.querySelectorAll(".bank-returns-history tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(1).map((cell) => cell.textContent));

// The file selection as WebKit hands it over: a name and the bytes.
async function choose(container: HTMLElement, text: string): Promise<HTMLInputElement> {
  const input = container.querySelector('input[type="file"]') as HTMLInputElement;
  const bytes = new TextEncoder().encode(text);
  const file = { name: "status.xml", arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) };
  Object.defineProperty(input, "files", { configurable: true, value: [file] });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  return input;
}

const FILE = statusNotification([
  {
    amount: "369.00",
    status: "",
    transactions: [
      { endToEndId: "E2E-1", status: "ACSC", amount: "250.00", reference: "BANK-1" },
      { endToEndId: "E2E-2", amount: "118.50", reference: "BANK-2" },
      { endToEndId: "E2E-UNBEKANNT", status: "RJCT", amount: "5.00" },
    ],
  },
]);

describe("bank returns page", () => {
  it("reads a status file into matched and unmatched lines and the history with plain amounts, and a second read books nothing", async () => {
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
    await seedExportedProposal({ proposalId: "p-2", invoiceId: "in-2", endToEndId: "E2E-2", gross: 119, invoiceNumber: "ER-2", supplier: "Lackwerk" });
    page.view = await render(<BankReturnsPage />);
    const { container } = page.view;
    expect(container.querySelector("h1")?.textContent).toBe("Bank-Rückmeldungen");
    expect(container.querySelector<HTMLInputElement>('input[type="file"]')?.accept).toBe(".xml");
    expect(container.textContent).toContain("Unbekannte Codes werden nur dokumentiert.");

    await choose(container, FILE);
    await waitFor(() => note(container) !== "");
    expect(note(container)).toBe("2 Rückmeldung(en) zugeordnet, 1 nicht gefunden.");
    expect(items(container, "bank-returns-matched")).toEqual([
      ["ER-1 · Farbenhandel Süd", "bank_accepted · ACSC", "E2E-1"],
      ["ER-2 · Lackwerk", "bank_reported · ohne Statuscode", "E2E-2"],
    ]);
    expect(items(container, "bank-returns-unmatched")).toEqual([["E2E-UNBEKANNT · RJCT"]]);
    await waitFor(() => historyRows(container).length === 2);
    expect(historyRows(container).sort()).toEqual([
      ["Farbenhandel Süd", "ER-1", "ACSC", "E2E-1", "250"],
      ["Lackwerk", "ER-2", "–", "E2E-2", "118.5"],
    ]);
    const shownMatched = items(container, "bank-returns-matched");

    await choose(container, "<Document><Ntry></Document>");
    await waitFor(() => note(container) === "XML konnte nicht gelesen werden.");
    await choose(container, FILE);
    await waitFor(() => note(container).startsWith("2 "));
    expect(note(container)).toBe("2 Rückmeldung(en) zugeordnet, 1 nicht gefunden.");
    expect(items(container, "bank-returns-matched")).toEqual(shownMatched);
    expect(historyRows(container)).toHaveLength(2);
    const db = await getDb();
    expect(await db.select("SELECT proposal_id, paid_amount FROM payment_cases")).toEqual([{ proposal_id: "p-1", paid_amount: 250 }]);
  });

  // A report of ten thousand lines drawn at once held the window for
  // seconds: only the lines in view are in the document, and every line can
  // be scrolled to.
  it("draws only the lines in view of a report of ten thousand, the first and the last among them as scrolled", async () => {
    page.view = await render(<BankReturnsPage />);
    const { container } = page.view;
    const count = 10_000;
    await choose(container, statusNotification([{ amount: "1.00", transactions: Array.from({ length: count }, (_, n) => ({ endToEndId: `E2E-X${n}`, status: "RJCT", amount: "1.00" })) }]));
    await waitFor(() => note(container) !== "", 120_000);
    expect(note(container)).toBe(`0 Rückmeldung(en) zugeordnet, ${count} nicht gefunden.`);
    const shown = () => items(container, "bank-returns-unmatched").map(([line]) => line);
    expect(shown()[0]).toBe("E2E-X0 · RJCT");
    expect(shown().length).toBeLessThan(100);
    expect(container.querySelector(".bank-returns-unmatched table")?.getAttribute("aria-rowcount")).toBe(String(count + 1));

    await scrollBox(container.querySelector(".bank-returns-unmatched .list-table-scroll")!, (count - 1) * LIST_ROW_HEIGHT);
    expect(shown()).toContain(`E2E-X${count - 1} · RJCT`);
    expect(shown()).not.toContain("E2E-X0 · RJCT");
    expect(shown().length).toBeLessThan(100);
  }, 180_000);

  it("claims nothing found for a file without report lines, and shows the history's time stamps as stored", async () => {
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
    page.view = await render(<BankReturnsPage />);
    const { container } = page.view;
    await choose(
      container,
      '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.002.001.03"><CstmrPmtStsRpt><OrgnlPmtInfAndSts><TxInfAndSts><OrgnlEndToEndId>E2E-1</OrgnlEndToEndId><TxSts>ACSC</TxSts></TxInfAndSts></OrgnlPmtInfAndSts></CstmrPmtStsRpt></Document>',
    );
    await waitFor(() => note(container) !== "");
    expect(note(container)).toBe("0 Rückmeldung(en) zugeordnet, 0 nicht gefunden.");
    expect(container.querySelector(".bank-returns-unmatched")?.textContent).toBe("Nicht gefunden");

    await choose(container, statusNotification([{ amount: "250.00", transactions: [{ endToEndId: "E2E-1", status: "ACSC", amount: "250.00" }] }]));
    await waitFor(() => historyRows(container).length === 1);
    expect(container.querySelector(".bank-returns-unmatched")?.textContent).toBe("Nicht gefunden");
    const stamps = (await listBankReturns()).map((line) => line.createdAt);
    const shown = [...container.querySelectorAll(".bank-returns-history tbody tr")].map((row) => row.querySelector("td")?.textContent);
    expect(shown).toEqual(stamps);
    expect(stamps[0]).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it("shows why a file could not be read", async () => {
    page.view = await render(<BankReturnsPage />);
    const { container } = page.view;
    await choose(container, "<Document><Ntry></Document>");
    await waitFor(() => note(container) !== "");
    expect(note(container)).toBe("XML konnte nicht gelesen werden.");
    expect(container.querySelector(".bank-returns-matched")).toBeNull();
  });
});
