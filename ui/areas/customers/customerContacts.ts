import { dbExecute, dbTransaction, getDb } from "../../db/database";
import { customerHistoryStatement, type CustomerContact, type CustomerStatement } from "./customers";

// A customer's contact persons. The only code that reads and writes
// customer_contacts; failures of the database reach the caller unchanged.

interface CustomerContactRow {
  id: string;
  customer_id: string;
  first_name: string;
  last_name: string;
  role: string;
  phone: string;
  mobile: string;
  email: string;
  notes: string;
  created_at: string;
  updated_at: string;
}

function mapContactRow(row: CustomerContactRow): CustomerContact {
  return {
    id: row.id,
    customerId: row.customer_id,
    firstName: row.first_name,
    lastName: row.last_name,
    role: row.role,
    phone: row.phone,
    mobile: row.mobile,
    email: row.email,
    notes: row.notes,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listCustomerContacts(customerId: string): Promise<CustomerContact[]> {
  const db = await getDb();
  const rows = await db.select<CustomerContactRow>(
    "SELECT * FROM customer_contacts WHERE customer_id = $1 ORDER BY last_name, first_name",
    [customerId],
  );
  return rows.map(mapContactRow);
}

function contactSaveStatement(contact: CustomerContact): CustomerStatement {
  return {
    query: `INSERT INTO customer_contacts (
       id, customer_id, first_name, last_name, role, phone, mobile, email, notes, created_at, updated_at
     ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)
     ON CONFLICT(id) DO UPDATE SET
       first_name = excluded.first_name,
       last_name = excluded.last_name,
       role = excluded.role,
       phone = excluded.phone,
       mobile = excluded.mobile,
       email = excluded.email,
       notes = excluded.notes,
       updated_at = excluded.updated_at`,
    values: [
      contact.id,
      contact.customerId,
      contact.firstName,
      contact.lastName,
      contact.role,
      contact.phone,
      contact.mobile,
      contact.email,
      contact.notes,
      contact.createdAt,
      contact.updatedAt,
    ],
  };
}

export async function saveCustomerContact(contact: CustomerContact): Promise<void> {
  const statement = contactSaveStatement(contact);
  await dbExecute(await getDb(), statement.query, statement.values);
}

export async function deleteCustomerContact(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM customer_contacts WHERE id = $1", [id]);
}

// The customer file's saves and deletions write the card and the history
// entry naming it together: a card stored without its entry would be reported
// as failed although it changed.
export async function saveCustomerContactWithHistory(contact: CustomerContact): Promise<void> {
  await dbTransaction([
    contactSaveStatement(contact),
    customerHistoryStatement(contact.customerId, "contact", `Ansprechpartner gespeichert: ${contact.firstName} ${contact.lastName}`, ""),
  ]);
}

export async function deleteCustomerContactWithHistory(contact: CustomerContact): Promise<void> {
  await dbTransaction([
    { query: "DELETE FROM customer_contacts WHERE id = $1", values: [contact.id] },
    customerHistoryStatement(contact.customerId, "contact", "Ansprechpartner gelöscht", ""),
  ]);
}
