import { nowIso } from "../../lib/format";
import { dbExecute, dbTransaction, getDb } from "../../db/database";
import { errorText } from "../../lib/errorText";

// Customers with their further addresses and history. The only code that
// reads and writes customers, customer_addresses and customer_history
// (customer_contacts: customerContacts.ts). Failures of the database reach
// the caller unchanged.

export type CustomerType = "private" | "company";

export interface Customer {
  id: string;
  customerNumber: number;
  type: CustomerType;
  company: string;
  salutation: string;
  firstName: string;
  lastName: string;
  street: string;
  houseNumber: string;
  postalCode: string;
  city: string;
  phone: string;
  mobile: string;
  email: string;
  notes: string;
  goodCustomer: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface CustomerContact {
  id: string;
  customerId: string;
  firstName: string;
  lastName: string;
  role: string;
  phone: string;
  mobile: string;
  email: string;
  notes: string;
  createdAt: string;
  updatedAt: string;
}

export type CustomerAddressKind = "main" | "billing" | "site" | "other";

export interface CustomerAddress {
  id: string;
  customerId: string;
  kind: CustomerAddressKind;
  label: string;
  street: string;
  houseNumber: string;
  postalCode: string;
  city: string;
  notes: string;
  createdAt: string;
  updatedAt: string;
}

export interface CustomerHistoryEntry {
  id: string;
  customerId: string;
  entryType: string;
  title: string;
  details: string;
  createdAt: string;
}

// How lists of quotes, projects and invoices name a customer.
// A firm name of blanks names nobody: the person's name stands in for it.
export function customerDisplayName(customer: { company?: string | null; firstName?: string | null; lastName?: string | null }): string {
  if (customer.company && customer.company.trim() !== "") return customer.company;
  return `${customer.firstName ?? ""} ${customer.lastName ?? ""}`.trim();
}

// The customer's columns as lists of quotes, projects and invoices read them
// along: "c.company AS customer_company, c.first_name AS customer_first_name,
// c.last_name AS customer_last_name".
export interface JoinedCustomerColumns {
  customer_company: string;
  customer_first_name: string;
  customer_last_name: string;
}

export function joinedCustomerName(row: JoinedCustomerColumns): string {
  return customerDisplayName({ company: row.customer_company, firstName: row.customer_first_name, lastName: row.customer_last_name });
}

// --- customers ---------------------------------------------------------------

interface CustomerRow {
  id: string;
  customer_number: number;
  customer_type: string;
  company: string;
  salutation: string | null;
  first_name: string;
  last_name: string;
  street: string;
  house_number: string;
  postal_code: string;
  city: string;
  phone: string;
  mobile: string;
  email: string;
  notes: string;
  good_customer: number | null;
  created_at: string;
  updated_at: string;
}

export function mapCustomerRow(row: CustomerRow): Customer {
  return {
    id: row.id,
    customerNumber: row.customer_number,
    type: row.customer_type as CustomerType,
    company: row.company,
    salutation: row.salutation ?? "",
    firstName: row.first_name,
    lastName: row.last_name,
    street: row.street,
    houseNumber: row.house_number,
    postalCode: row.postal_code,
    city: row.city,
    phone: row.phone,
    mobile: row.mobile,
    email: row.email,
    notes: row.notes,
    goodCustomer: Number(row.good_customer ?? 0) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listCustomers(): Promise<Customer[]> {
  const db = await getDb();
  const rows = await db.select<CustomerRow>("SELECT * FROM customers ORDER BY customer_number ASC");
  return rows.map(mapCustomerRow);
}

// A customer's save or delete has gone through and only reading the list
// afterwards failed: callers must neither report the write as failed nor
// leave the list showing what it was before.
export class CustomerListNotReloadedError extends Error {
  constructor(readonly reason: unknown) {
    super(errorText(reason));
    this.name = "CustomerListNotReloadedError";
  }
}

export async function listCustomersAfterWrite(): Promise<Customer[]> {
  try {
    return await listCustomers();
  } catch (error) {
    throw new CustomerListNotReloadedError(error);
  }
}

// The list as it stands after the record was stored, in number order, for
// when it cannot be read afresh.
export function withStoredCustomer(list: Customer[], stored: Customer): Customer[] {
  const others = list.filter((entry) => entry.id !== stored.id);
  return [...others, stored].sort((a, b) => a.customerNumber - b.customerNumber);
}

// Newness is decided by the database, not by a list the page loaded earlier.
export async function customerExists(id: string): Promise<boolean> {
  const db = await getDb();
  const rows = await db.select("SELECT 1 AS found FROM customers WHERE id = $1", [id]);
  return rows.length > 0;
}

// The values of a customers row in the column order of saveCustomer's INSERT.
export function customerColumnValues(customer: Customer): unknown[] {
  return [
    customer.id,
    customer.customerNumber,
    customer.type,
    customer.company,
    customer.salutation ?? "",
    customer.firstName,
    customer.lastName,
    customer.street,
    customer.houseNumber,
    customer.postalCode,
    customer.city,
    customer.phone,
    customer.mobile,
    customer.email,
    customer.notes,
    customer.goodCustomer ? 1 : 0,
    customer.createdAt,
    customer.updatedAt,
  ];
}

// A write as the database plugin takes it: one statement and its values.
export interface CustomerStatement {
  query: string;
  values: unknown[];
}

function customerSaveStatement(customer: Customer): CustomerStatement {
  return {
    query: `INSERT INTO customers (
       id, customer_number, customer_type, company, salutation, first_name, last_name, street, house_number,
       postal_code, city, phone, mobile, email, notes, good_customer, created_at, updated_at
     ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18)
     ON CONFLICT(id) DO UPDATE SET
       customer_type = excluded.customer_type,
       company = excluded.company,
       salutation = excluded.salutation,
       first_name = excluded.first_name,
       last_name = excluded.last_name,
       street = excluded.street,
       house_number = excluded.house_number,
       postal_code = excluded.postal_code,
       city = excluded.city,
       phone = excluded.phone,
       mobile = excluded.mobile,
       email = excluded.email,
       notes = excluded.notes,
       good_customer = excluded.good_customer,
       updated_at = excluded.updated_at`,
    values: customerColumnValues(customer),
  };
}

export async function saveCustomer(customer: Customer): Promise<void> {
  const statement = customerSaveStatement(customer);
  await dbExecute(await getDb(), statement.query, statement.values);
}

// The customer page's save: the row, one history entry saying whether the
// customer was created or changed, and the list read afresh. Newness is asked
// of the database: after a failed start the caller's list may be empty, and
// an existing customer must not get "Kunde angelegt". The row and its entry
// are built as one list of statements so that they can go to the database
// together; a refused row stops before its entry is written.
export async function saveCustomerWithHistory(customer: Customer): Promise<Customer[]> {
  const existed = await customerExists(customer.id);
  const statements = [
    customerSaveStatement(customer),
    existed
      ? customerHistoryStatement(customer.id, "customer", "Kundendaten geändert", "Stammdaten wurden aktualisiert.")
      : customerHistoryStatement(customer.id, "customer", "Kunde angelegt", "Kundenakte wurde erstellt."),
  ];
  // The customer and its history entry are written together or not at all.
  await dbTransaction(statements);
  return listCustomersAfterWrite();
}

// One statement: the schema removes contacts, addresses and history with the
// customer (and clears the building-site references of quotes and projects
// and the customer of archived documents). While a quote, project or invoice
// refers to the customer SQLite refuses the whole statement, so nothing of
// the customer is lost; the foreign-key failure reaches the caller.
export async function deleteCustomer(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM customers WHERE id = $1", [id]);
}

// --- addresses ---------------------------------------------------------------

interface CustomerAddressRow {
  id: string;
  customer_id: string;
  kind: string;
  label: string;
  street: string;
  house_number: string;
  postal_code: string;
  city: string;
  notes: string;
  created_at: string;
  updated_at: string;
}

function mapAddressRow(row: CustomerAddressRow): CustomerAddress {
  return {
    id: row.id,
    customerId: row.customer_id,
    kind: row.kind as CustomerAddressKind,
    label: row.label,
    street: row.street,
    houseNumber: row.house_number,
    postalCode: row.postal_code,
    city: row.city,
    notes: row.notes,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listCustomerAddresses(customerId: string): Promise<CustomerAddress[]> {
  const db = await getDb();
  const rows = await db.select<CustomerAddressRow>(
    `SELECT * FROM customer_addresses WHERE customer_id = $1
     ORDER BY CASE kind WHEN 'main' THEN 0 WHEN 'billing' THEN 1 WHEN 'site' THEN 2 ELSE 3 END`,
    [customerId],
  );
  return rows.map(mapAddressRow);
}

function addressSaveStatement(address: CustomerAddress): CustomerStatement {
  return {
    query: `INSERT INTO customer_addresses (
       id, customer_id, kind, label, street, house_number, postal_code, city, notes, created_at, updated_at
     ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)
     ON CONFLICT(id) DO UPDATE SET
       kind = excluded.kind,
       label = excluded.label,
       street = excluded.street,
       house_number = excluded.house_number,
       postal_code = excluded.postal_code,
       city = excluded.city,
       notes = excluded.notes,
       updated_at = excluded.updated_at`,
    values: [
      address.id,
      address.customerId,
      address.kind,
      address.label,
      address.street,
      address.houseNumber,
      address.postalCode,
      address.city,
      address.notes,
      address.createdAt,
      address.updatedAt,
    ],
  };
}

export async function saveCustomerAddress(address: CustomerAddress): Promise<void> {
  const statement = addressSaveStatement(address);
  await dbExecute(await getDb(), statement.query, statement.values);
}

// Quotes and projects that named the address as building site keep their
// row; the schema clears the reference.
export async function deleteCustomerAddress(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM customer_addresses WHERE id = $1", [id]);
}

export async function saveCustomerAddressWithHistory(address: CustomerAddress): Promise<void> {
  await dbTransaction([
    addressSaveStatement(address),
    customerHistoryStatement(address.customerId, "address", "Adresse gespeichert", address.label !== "" ? address.label : address.kind),
  ]);
}

export async function deleteCustomerAddressWithHistory(address: CustomerAddress): Promise<void> {
  await dbTransaction([
    { query: "DELETE FROM customer_addresses WHERE id = $1", values: [address.id] },
    customerHistoryStatement(address.customerId, "address", "Adresse gelöscht", ""),
  ]);
}

// --- history -----------------------------------------------------------------

interface CustomerHistoryRow {
  id: string;
  customer_id: string;
  entry_type: string;
  title: string;
  details: string;
  created_at: string;
}

function mapHistoryRow(row: CustomerHistoryRow): CustomerHistoryEntry {
  return {
    id: row.id,
    customerId: row.customer_id,
    entryType: row.entry_type,
    title: row.title,
    details: row.details,
    createdAt: row.created_at,
  };
}

export async function listCustomerHistory(customerId: string): Promise<CustomerHistoryEntry[]> {
  const db = await getDb();
  const rows = await db.select<CustomerHistoryRow>(
    "SELECT * FROM customer_history WHERE customer_id = $1 ORDER BY created_at DESC",
    [customerId],
  );
  return rows.map(mapHistoryRow);
}

export function customerHistoryStatement(customerId: string, entryType: string, title: string, details: string): CustomerStatement {
  return {
    query: "INSERT INTO customer_history (id, customer_id, entry_type, title, details, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
    values: [crypto.randomUUID(), customerId, entryType, title, details ?? "", nowIso()],
  };
}

export async function addCustomerHistory(
  customerId: string,
  entryType: string,
  title: string,
  details = "",
): Promise<void> {
  const statement = customerHistoryStatement(customerId, entryType, title, details);
  await dbExecute(await getDb(), statement.query, statement.values);
}
