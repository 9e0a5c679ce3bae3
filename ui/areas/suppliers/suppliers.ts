import { dbExecute, getDb } from "../../db/database";
import { ensureSupplierTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { isValidIban, normalizeIban } from "../sepa/iban";

// Supplier master data (suppliers_master). Rows are never deleted and nothing
// deactivates them; the name is the key a save finds an existing supplier by,
// and the key payment proposals find a supplier's bank details by.

export interface Supplier {
  id: string;
  name: string;
  street: string;
  postalCode: string;
  city: string;
  countryCode: string;
  iban: string;
  bic: string;
  email: string;
  creditorAccount: string;
  active: number;
}

export type SupplierInput = Partial<Supplier> & Pick<Supplier, "name">;

interface SupplierRow {
  id: string;
  name: string;
  street: string;
  postal_code: string;
  city: string;
  country_code: string;
  iban: string;
  bic: string;
  email: string;
  creditor_account: string;
  active: number;
}

function supplierFromRow(row: SupplierRow): Supplier {
  return {
    id: row.id,
    name: row.name,
    street: row.street,
    postalCode: row.postal_code,
    city: row.city,
    countryCode: row.country_code,
    iban: row.iban,
    bic: row.bic,
    email: row.email,
    creditorAccount: row.creditor_account,
    active: Number(row.active),
  };
}

export async function listSuppliers(): Promise<Supplier[]> {
  const db = await getDb();
  await ensureSupplierTables(db);
  const rows = await db.select<SupplierRow>(
    "SELECT id, name, street, postal_code, city, country_code, iban, bic, email, creditor_account, active FROM suppliers_master WHERE active = 1 ORDER BY name, id",
  );
  return rows.map(supplierFromRow);
}

// An existing name takes the new address and bank details instead of a
// second row. A renamed supplier keeps its id, so its save meets the id key
// and fails with the store's message: the page shows it.
export async function saveSupplier(supplier: SupplierInput): Promise<string> {
  const db = await getDb();
  await ensureSupplierTables(db);
  const id = supplier.id || crypto.randomUUID();
  const now = nowIso();
  await dbExecute(
    db,
    "INSERT INTO suppliers_master (id, name, street, postal_code, city, country_code, iban, bic, email, creditor_account, active, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 1, $11, $11) ON CONFLICT(name) DO UPDATE SET street = excluded.street, postal_code = excluded.postal_code, city = excluded.city, country_code = excluded.country_code, iban = excluded.iban, bic = excluded.bic, email = excluded.email, creditor_account = excluded.creditor_account, updated_at = excluded.updated_at",
    [
      id,
      supplier.name,
      supplier.street ?? "",
      supplier.postalCode ?? "",
      supplier.city ?? "",
      supplier.countryCode || "DE",
      supplier.iban ?? "",
      supplier.bic ?? "",
      supplier.email ?? "",
      supplier.creditorAccount ?? "",
      now,
    ],
  );
  return id;
}

function nameKey(name: string | null | undefined): string {
  return (name ?? "").trim().toLowerCase();
}

export const IBAN_INVALID_TEXT = "IBAN ungültig: Prüfziffer oder Aufbau stimmt nicht.";
export const IBAN_MISSING_TEXT = "IBAN fehlt.";

// IBANs are taken as typed (a supplier's data may be saved before the bank
// details are known); a wrong one is only pointed out, here and on the
// proposals, because the transfer file refuses it later. Empty is no warning
// in the form, where the field may simply not be filled yet.
export function ibanWarning(iban: string | null | undefined, whenEmpty = ""): string {
  if (normalizeIban(iban) === "") return whenEmpty;
  return isValidIban(iban) ? "" : IBAN_INVALID_TEXT;
}

// The supplier an invoice's supplier text names, ignoring letter case and
// spaces at either end; the first in name order when several do.
export function findSupplierByName(suppliers: readonly Supplier[], name: string): Supplier | null {
  const key = nameKey(name);
  return suppliers.find((supplier) => nameKey(supplier.name) === key) ?? null;
}
