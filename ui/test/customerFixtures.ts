import { customerColumnValues, type Customer } from "../areas/customers/customers";

// A reproducible crowd of customers for tests and screenshots: the same
// count and seed always give the same records, ids included, so a failing
// search or printout can be replayed exactly.

const FIRST_NAMES: readonly (readonly [string, string])[] = [
  ["Anna", "Frau"],
  ["Bernd", "Herr"],
  ["Clara", "Frau"],
  ["Dieter", "Herr"],
  ["Elif", "Frau"],
  ["Frank", "Herr"],
  ["Gisela", "Frau"],
  ["Hakan", "Herr"],
  ["Ines", "Frau"],
  ["Jonas", "Herr"],
  ["Katrin", "Frau"],
  ["Lukas", "Herr"],
  ["Marta", "Frau"],
  ["Niklas", "Herr"],
  ["Olga", "Frau"],
  ["Paul", "Herr"],
];
const LAST_NAMES = ["Albers", "Brandt", "Celik", "Dreyer", "Engel", "Fuchs", "Graf", "Hoffmann", "Imhof", "Jansen", "Krüger", "Lorenz", "Maier", "Nowak", "Otto", "Peters", "Quast", "Roth", "Schulz", "Theis"];
const COMPANY_STEMS = ["Hausverwaltung", "Wohnbau", "Immobilien", "Bauträger", "Praxis", "Autohaus", "Gaststätte", "Kanzlei"];
const STREETS = ["Hauptstraße", "Lindenweg", "Bahnhofstraße", "Gartenstraße", "Schulstraße", "Am Markt", "Birkenallee", "Mühlenweg"];
const CITIES: readonly (readonly [string, string])[] = [
  ["10115", "Berlin"],
  ["20095", "Hamburg"],
  ["28195", "Bremen"],
  ["30159", "Hannover"],
  ["34117", "Kassel"],
  ["37073", "Göttingen"],
  ["44135", "Dortmund"],
  ["50667", "Köln"],
  ["60311", "Frankfurt am Main"],
  ["70173", "Stuttgart"],
  ["80331", "München"],
  ["90402", "Nürnberg"],
];

export const FIXTURE_STAMP = "2026-03-02T08:15:00.000Z";

// A small linear congruential generator: enough spread for test data, and
// identical on every platform.
function seededRandom(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 0x100000000;
  };
}

function pick<T>(random: () => number, list: readonly T[]): T {
  return list[Math.floor(random() * list.length)];
}

// A deterministic UUID of version 4 form, so the ids look like the real ones.
function fixtureId(seed: number, index: number): string {
  const hex = (index + seed * 1_000_000).toString(16).padStart(12, "0").slice(-12);
  return `00000000-0000-4000-8000-${hex}`;
}

export interface CustomerFixtureOptions {
  firstNumber?: number;
  seed?: number;
}

export function generateCustomers(count: number, options: CustomerFixtureOptions = {}): Customer[] {
  const firstNumber = options.firstNumber ?? 10001;
  const seed = options.seed ?? 7;
  const random = seededRandom(seed);
  const customers: Customer[] = [];
  for (let index = 0; index < count; index++) {
    const company = index % 4 === 3;
    const [firstName, salutation] = pick(random, FIRST_NAMES);
    const lastName = pick(random, LAST_NAMES);
    const [postalCode, city] = pick(random, CITIES);
    const number = firstNumber + index;
    const companyName = company ? `${pick(random, COMPANY_STEMS)} ${lastName} GmbH` : "";
    const mailbox = (company ? `info.${number}` : `${firstName}.${lastName}.${number}`)
      .toLowerCase()
      .replace(/ä/g, "ae")
      .replace(/ö/g, "oe")
      .replace(/ü/g, "ue")
      .replace(/ß/g, "ss")
      .replace(/[^a-z0-9.]/g, "");
    customers.push({
      id: fixtureId(seed, index),
      customerNumber: number,
      type: company ? "company" : "private",
      company: companyName,
      salutation: company ? "" : salutation,
      firstName,
      lastName,
      street: pick(random, STREETS),
      houseNumber: String(1 + Math.floor(random() * 120)),
      postalCode,
      city,
      // Every fifth without landline, so the list falls back to the mobile.
      phone: index % 5 === 0 ? "" : `0${30 + (index % 60)} ${100000 + index}`,
      mobile: `0151 ${2000000 + index}`,
      email: index % 9 === 0 ? "" : `${mailbox}@example.de`,
      notes: "",
      goodCustomer: index % 7 === 0,
      createdAt: FIXTURE_STAMP,
      updatedAt: FIXTURE_STAMP,
    });
  }
  return customers;
}

// The customers table's columns in the order of `customerColumnValues` (the
// repository's own, so a fixture row is written exactly as saveCustomer writes it).
export const CUSTOMER_COLUMNS = [
  "id",
  "customer_number",
  "customer_type",
  "company",
  "salutation",
  "first_name",
  "last_name",
  "street",
  "house_number",
  "postal_code",
  "city",
  "phone",
  "mobile",
  "email",
  "notes",
  "good_customer",
  "created_at",
  "updated_at",
] as const;

// Multi-row INSERT statements with positional parameters, for filling a
// database through the SQL plugin in batches instead of 2,000 round trips.
export function customerInsertBatches(customers: readonly Customer[], batchSize = 100): { query: string; values: unknown[] }[] {
  const batches: { query: string; values: unknown[] }[] = [];
  for (let start = 0; start < customers.length; start += batchSize) {
    const slice = customers.slice(start, start + batchSize);
    const values: unknown[] = [];
    const tuples = slice.map((customer) => {
      const row = customerColumnValues(customer);
      const placeholders = row.map((_, column) => `$${values.length + column + 1}`);
      values.push(...row);
      return `(${placeholders.join(", ")})`;
    });
    batches.push({ query: `INSERT INTO customers (${CUSTOMER_COLUMNS.join(", ")}) VALUES ${tuples.join(", ")}`, values });
  }
  return batches;
}
