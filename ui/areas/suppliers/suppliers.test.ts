import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensurePaymentAllocationTables, ensureSupplierTables } from "../../db/ensureChain";
import { ensureIncomingInvoicesTable, ensurePaymentReversalTables } from "../../db/ensureTables";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listOpenPayables, openCentsOfIncomingInvoices } from "./openPayables";
import {
  approvePaymentProposal,
  FIRST_APPROVAL_MISSING_TEXT,
  listPaymentProposals,
  NO_APPROVAL_PERMISSION_TEXT,
  PROPOSAL_EXPORTED_TEXT,
  proposalForPayable,
  SAME_APPROVER_TEXT,
  savePaymentProposal,
} from "./paymentProposals";
import { listSuppliers, saveSupplier, SUPPLIER_RENAME_TEXT } from "./suppliers";

// Suppliers, open payables, proposals and their two approvals on real SQLite.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function open(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
}

async function insertIncoming(id: string, number: string, supplier: string, gross: number, dueDate = "2026-04-01"): Promise<void> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  await db.execute(
    "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ($1, $2, $3, '2026-03-01', $4, 0, 19, $5, 'open', $6, $6)",
    [id, number, supplier, dueDate, gross, STAMP],
  );
}

async function allocate(id: string, invoiceId: string, amount: number, type = "incoming", reversed = 0): Promise<void> {
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  await ensurePaymentReversalTables();
  await db.execute(
    "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, 'tx', $2, $3, $4, '2026-03-05', $5)",
    [id, invoiceId, type, amount, STAMP],
  );
  if (reversed > 0) {
    await db.execute(
      "INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount, reason, created_at) VALUES ($1, $2, $3, 'Fehlbuchung', $4)",
      [`r-${id}`, id, reversed, STAMP],
    );
  }
}

async function rows(query: string, values: unknown[] = []): Promise<Record<string, unknown>[]> {
  return (await getDb()).select<Record<string, unknown>>(query, values);
}

describe("suppliers", () => {
  it("stores a new supplier with defaults and lets a save under the same name overwrite its details", async () => {
    await open();
    const id = await saveSupplier({ name: "Farbenhandel Süd", city: "Ulm", iban: "DE89370400440532013000" });
    const [first] = await rows("SELECT * FROM suppliers_master");
    expect(first).toMatchObject({ id, street: "", country_code: "DE", active: 1, bic: "" });
    expect(first.created_at).toBe(first.updated_at);

    await new Promise((resolve) => setTimeout(resolve, 5));
    const second = await saveSupplier({ name: "Farbenhandel Süd", city: "Augsburg", postalCode: "86150", bic: "COBADEFFXXX" });
    expect(second).not.toBe(id);
    const stored = await rows("SELECT * FROM suppliers_master");
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ id, city: "Augsburg", postal_code: "86150", iban: "", bic: "COBADEFFXXX", created_at: first.created_at });
    expect(stored[0].updated_at).not.toBe(first.updated_at);
  });

  // Invoices and proposals find a supplier by its name, so a stored supplier
  // keeps it; renaming one onto another's name must not hand that one the
  // edited supplier's bank details.
  it.each<[string, string]>([
    ["a new name", "Lackwerk Nord"],
    ["another supplier's name", "Farbenhandel Süd"],
  ])("refuses a rename of a stored supplier to %s in German and changes no row", async (_label, name) => {
    await open();
    const id = await saveSupplier({ name: "Lackwerk", iban: "AT611904300234573201" });
    await saveSupplier({ name: "Farbenhandel Süd", iban: "DE89370400440532013000" });
    const before = await rows("SELECT * FROM suppliers_master ORDER BY name");
    await expect(saveSupplier({ id, name, iban: "AT611904300234573201" })).rejects.toThrow(SUPPLIER_RENAME_TEXT);
    expect(await rows("SELECT * FROM suppliers_master ORDER BY name")).toEqual(before);
  });

  it("lists active suppliers by name", async () => {
    await open();
    await saveSupplier({ name: "Zinkweiß GmbH" });
    await saveSupplier({ name: "Abdeckprofi" });
    const hidden = await saveSupplier({ name: "Malerbedarf" });
    await (await getDb()).execute("UPDATE suppliers_master SET active = 0 WHERE id = $1", [hidden]);
    expect((await listSuppliers()).map((s) => s.name)).toEqual(["Abdeckprofi", "Zinkweiß GmbH"]);
  });
});

describe("open payables", () => {
  it("answers an empty list on a database that never held an incoming invoice", async () => {
    await open();
    expect(await listOpenPayables()).toEqual([]);
  });

  it("takes allocations less reversals in cents, ignores outgoing allocations and drops invoices paid to half a cent", async () => {
    await open();
    await insertIncoming("a", "ER-2", "Lackwerk", 100, "2026-05-01");
    await insertIncoming("b", "ER-1", "Lackwerk", 50.1, "2026-05-01");
    await insertIncoming("c", "ER-0", "Lackwerk", 30, "2026-04-01");
    await insertIncoming("d", "ER-9", "Lackwerk", 20, "2026-01-01");
    await allocate("al-1", "a", 40, "incoming", 10);
    await allocate("al-2", "a", 0.1);
    await allocate("al-3", "a", 0.2);
    await allocate("al-4", "b", 50, "outgoing");
    await allocate("al-5", "c", 29.995);
    await allocate("al-6", "d", 5, "incoming", 8);
    const list = await listOpenPayables();
    expect(list.map((p) => [p.invoiceNumber, p.paid, p.openAmount])).toEqual([
      ["ER-9", 0, 20],
      ["ER-1", 0, 50.1],
      ["ER-2", 30.3, 69.7],
    ]);
    // The same figures for chosen invoices only, paid ones at 0 and an
    // unknown id left out.
    expect([...(await openCentsOfIncomingInvoices(["a", "c", "d", "nope"])).entries()].sort()).toEqual([
      ["a", 6970],
      ["c", 0],
      ["d", 2000],
    ]);
  });
});

function payableFor(id: string, number: string, supplier: string, openAmount: number) {
  return { id, supplier, invoiceNumber: number, invoiceDate: "2026-03-01", dueDate: "", netAmount: 0, grossAmount: openAmount, vatRate: 19, paid: 0, openAmount };
}

describe("payment proposals", () => {
  it("finds the supplier regardless of case and outer spaces and keeps one proposal per invoice", async () => {
    await open();
    await saveSupplier({ name: "Farbenhandel Süd", iban: "DE89370400440532013000", bic: "COBADEFFXXX" });
    const suppliers = await listSuppliers();
    const input = proposalForPayable(payableFor("in-1", "ER-77", "  farbenhandel SÜD ", 119), suppliers);
    expect(input).toMatchObject({ iban: "DE89370400440532013000", bic: "COBADEFFXXX", dueDate: "2026-03-01", purpose: "Rechnung ER-77" });
    await savePaymentProposal(input);
    await savePaymentProposal(proposalForPayable(payableFor("in-1", "ER-77", "Farbenhandel Süd", 69.004), suppliers));
    const list = await listPaymentProposals();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ amount: 69, status: "draft", approvedAt: null });
    expect(proposalForPayable(payableFor("in-2", "ER-78", "Unbekannt", 1), suppliers)).toMatchObject({ iban: "", bic: "" });
  });

  it.each(["exported", "bank_accepted"])("refuses to change a %s proposal and leaves it as it was", async (status) => {
    await open();
    await savePaymentProposal({ invoiceId: "in-1", supplier: "Lackwerk", invoiceNumber: "ER-1", dueDate: "2026-04-01", amount: 100, iban: "DE89370400440532013000" });
    await approvePaymentProposal((await listPaymentProposals())[0].id, 1, { id: "u-1", role: "admin" });
    await (await getDb()).execute("UPDATE payment_proposals SET status = $1", [status]);
    const before = await rows("SELECT * FROM payment_proposals");
    await expect(
      savePaymentProposal({ invoiceId: "in-1", supplier: "Lackwerk", invoiceNumber: "ER-1", dueDate: "2026-04-01", amount: 100, iban: "GB82WEST12345698765432" }),
    ).rejects.toThrow(PROPOSAL_EXPORTED_TEXT);
    expect(await rows("SELECT * FROM payment_proposals")).toEqual(before);
    expect(await rows("SELECT stage FROM payment_approvals")).toEqual([{ stage: 1 }]);
  });
});

describe("two-stage approval", () => {
  async function proposal(): Promise<string> {
    await open();
    await ensureSupplierTables(await getDb());
    return savePaymentProposal({ invoiceId: "in-1", supplier: "Lackwerk", invoiceNumber: "ER-1", dueDate: "2026-04-01", amount: 100 });
  }

  async function state(id: string) {
    const [row] = await rows("SELECT status, approved_at FROM payment_proposals WHERE id = $1", [id]);
    const approvals = await rows("SELECT stage, approver FROM payment_approvals ORDER BY stage");
    return { status: row.status, approved_at: row.approved_at, approvals };
  }

  it("moves draft → reviewed → approved with two different approvers", async () => {
    const id = await proposal();
    await approvePaymentProposal(id, 1, { id: "u-admin", role: "admin" });
    expect(await state(id)).toMatchObject({ status: "reviewed", approved_at: null });
    await approvePaymentProposal(id, 2, { id: "u-approver", role: "approver" });
    const done = await state(id);
    expect(done).toMatchObject({ status: "approved", approvals: [{ stage: 1, approver: "u-admin" }, { stage: 2, approver: "u-approver" }] });
    expect(typeof done.approved_at).toBe("string");
  });

  it.each([
    { name: "a role without approval right", steps: [[1, "u-1", "employee"]], message: NO_APPROVAL_PERMISSION_TEXT, status: "draft" },
    { name: "stage 2 before stage 1", steps: [[2, "u-1", "admin"]], message: FIRST_APPROVAL_MISSING_TEXT, status: "draft" },
    { name: "stage 2 by the stage-1 approver", steps: [[1, "u-1", "admin"], [2, "u-1", "accounting"]], message: SAME_APPROVER_TEXT, status: "reviewed" },
    { name: "stage 1 twice", steps: [[1, "u-1", "admin"], [1, "u-2", "admin"]], message: /UNIQUE constraint failed: payment_approvals/, status: "reviewed" },
  ] as const)("refuses $name", async ({ steps, message, status }) => {
    const id = await proposal();
    const last = steps[steps.length - 1];
    for (const [stage, userId, role] of steps.slice(0, -1)) await approvePaymentProposal(id, stage, { id: userId, role });
    await expect(approvePaymentProposal(id, last[0], { id: last[1], role: last[2] })).rejects.toThrow(message);
    const after = await state(id);
    expect(after.status).toBe(status);
    expect(after.approvals).toHaveLength(steps.length - 1);
  });

  it.each([
    ["reviewed", [[1, "u-admin", "admin"]]],
    ["approved", [[1, "u-admin", "admin"], [2, "u-approver", "approver"]]],
  ] as const)("proposing a %s proposal's invoice again takes the new figures and needs both approvals anew", async (_status, given) => {
    const id = await proposal();
    for (const [stage, userId, role] of given) await approvePaymentProposal(id, stage, { id: userId, role });
    await savePaymentProposal({ invoiceId: "in-1", supplier: "Lackwerk", invoiceNumber: "ER-1", dueDate: "2026-04-01", amount: 90, iban: "DE89370400440532013000" });
    expect(await state(id)).toEqual({ status: "draft", approved_at: null, approvals: [] });
    expect((await listPaymentProposals())[0]).toMatchObject({ id, amount: 90, iban: "DE89370400440532013000" });
    await approvePaymentProposal(id, 1, { id: "u-admin", role: "admin" });
    await approvePaymentProposal(id, 2, { id: "u-approver", role: "approver" });
    expect((await state(id)).status).toBe("approved");
  });

  it("leaves no approval row when setting the state fails", async () => {
    const id = await proposal();
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_state BEFORE UPDATE OF status ON payment_proposals BEGIN SELECT RAISE(ABORT, 'Status gesperrt'); END",
    );
    await expect(approvePaymentProposal(id, 1, { id: "u-1", role: "admin" })).rejects.toThrow(/Status gesperrt/);
    expect(await state(id)).toMatchObject({ status: "draft", approvals: [] });
    await db.execute("DROP TRIGGER refuse_state");
    await approvePaymentProposal(id, 1, { id: "u-1", role: "admin" });
    expect(await state(id)).toMatchObject({ status: "reviewed" });
  });
});
