import { dbExecute, getDb } from "../../db/database";
import { ensureSupplierTables } from "../../db/ensureChain";
import { errorText } from "../../lib/errorText";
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

export const SUPPLIER_RENAME_TEXT =
  "Der Name eines gespeicherten Lieferanten kann nicht geändert werden, da Eingangsrechnungen und Zahlungsvorschläge ihn über den Namen finden.";

// An existing name takes the new address and bank details instead of a
// second row. A stored supplier keeps its name: saved under a new one its id
// meets the id key, and saved under another supplier's name the update is
// held back, which would otherwise give that supplier the edited one's IBAN.
// Both are refused with one sentence.
export async function saveSupplier(supplier: SupplierInput): Promise<string> {
  const db = await getDb();
  await ensureSupplierTables(db);
  const id = supplier.id || crypto.randomUUID();
  const now = nowIso();
  let saved: { rowsAffected: number };
  try {
    saved = await dbExecute(
      db,
      "INSERT INTO suppliers_master (id, name, street, postal_code, city, country_code, iban, bic, email, creditor_account, active, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 1, $11, $11) ON CONFLICT(name) DO UPDATE SET street = excluded.street, postal_code = excluded.postal_code, city = excluded.city, country_code = excluded.country_code, iban = excluded.iban, bic = excluded.bic, email = excluded.email, creditor_account = excluded.creditor_account, updated_at = excluded.updated_at WHERE suppliers_master.id = excluded.id OR NOT EXISTS (SELECT 1 FROM suppliers_master other WHERE other.id = excluded.id)",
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
  } catch (error) {
    if (/UNIQUE constraint failed: suppliers_master\.id/i.test(errorText(error))) {
      console.error("Lieferant umbenannt:", error);
      throw new Error(SUPPLIER_RENAME_TEXT);
    }
    throw error;
  }
  if (saved.rowsAffected === 0) throw new Error(SUPPLIER_RENAME_TEXT);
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
