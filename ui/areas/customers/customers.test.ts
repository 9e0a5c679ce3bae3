import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { dbExecute, getDb } from "../../db/database";
import {
  STAMP,
  insertAddressRow,
  insertArchivedDocumentRow,
  insertCustomerRow,
  insertInvoiceRow,
  insertProjectRow,
  insertQuoteRow,
  tableRows,
} from "../../test/repositoryFixtures";
import {
  addCustomerHistory,
  customerExists,
  deleteCustomer,
  deleteCustomerAddress,
  deleteCustomerAddressWithHistory,
  listCustomerAddresses,
  listCustomerHistory,
  listCustomers,
  saveCustomer,
  saveCustomerAddress,
  saveCustomerAddressWithHistory,
  saveCustomerWithHistory,
  type Customer,
  type CustomerAddress,
  type CustomerContact,
} from "./customers";
import {
  deleteCustomerContact,
  deleteCustomerContactWithHistory,
  listCustomerContacts,
  saveCustomerContact,
  saveCustomerContactWithHistory,
} from "./customerContacts";
import { GOOD_CUSTOMERS_FILE_NAME, buildGoodCustomersCsv, csvField } from "./goodCustomersCsv";
import { newAddressRecord, newContactRecord, newCustomerRecord, nextCustomerNumber } from "./newCustomerRecords";

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  t?.dispose();
  t = null;
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function customer(fields: Partial<Customer> = {}): Customer {
  return {
    id: "c-1",
    customerNumber: 10001,
    type: "private",
    company: "",
    salutation: "Frau",
    firstName: "Erika",
    lastName: "Muster",
    street: "Lindenstraße",
    houseNumber: "4",
    postalCode: "34117",
    city: "Kassel",
    phone: "0561 1111",
    mobile: "0171 2222",
    email: "erika@example.de",
    notes: "Zufahrt über Hof",
    goodCustomer: false,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function contact(fields: Partial<CustomerContact> = {}): CustomerContact {
  return {
    id: "k-1", customerId: "c-1", firstName: "Jan", lastName: "Berg", role: "Hausverwaltung", phone: "", mobile: "",
    email: "", notes: "", createdAt: STAMP, updatedAt: STAMP, ...fields,
  };
}

function address(fields: Partial<CustomerAddress> = {}): CustomerAddress {
  return {
    id: "a-1", customerId: "c-1", kind: "site", label: "Baustelle Nord", street: "Feldweg", houseNumber: "2",
    postalCode: "34119", city: "Kassel", notes: "", createdAt: STAMP, updatedAt: STAMP, ...fields,
  };
}

describe("customer records", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  it("keeps one row per id; a second save changes the data but never the number or creation time", async () => {
    await saveCustomer(customer({ goodCustomer: true }));
    const changed = customer({
      customerNumber: 10777,
      type: "company",
      company: "Wohnbau Nord GmbH",
      lastName: "Muster-Berg",
      goodCustomer: false,
      createdAt: "2030-01-01T00:00:00.000Z",
      updatedAt: "2026-03-03T10:00:00.000Z",
    });
    await saveCustomer(changed);
    expect(await listCustomers()).toEqual([{ ...changed, customerNumber: 10001, createdAt: STAMP }]);
    expect(await tableRows("customers")).toMatchObject([{ good_customer: 0, customer_type: "company" }]);
  });

  it("reads any non-zero good-customer mark as true and lists by customer number", async () => {
    await insertCustomerRow("c-b", 10003, { good_customer: 2 });
    await insertCustomerRow("c-a", 10002);
    await saveCustomer(customer({ id: "c-c", customerNumber: 10001, goodCustomer: true }));
    const listed = await listCustomers();
    expect(listed.map((c) => [c.customerNumber, c.goodCustomer])).toEqual([[10001, true], [10002, false], [10003, true]]);
    expect(listed[1]).toMatchObject({ salutation: "", company: "", street: "", email: "" });
  });

  it("refuses a customer number that another customer holds and keeps the stored rows", async () => {
    await saveCustomer(customer());
    await expect(saveCustomer(customer({ id: "c-2", lastName: "Zweiter" }))).rejects.toMatch(/UNIQUE constraint failed: customers.customer_number/);
    expect((await listCustomers()).map((c) => c.id)).toEqual(["c-1"]);
  });

  it("tells from the database whether a customer id exists", async () => {
    expect(await customerExists("c-1")).toBe(false);
    await saveCustomer(customer());
    expect(await customerExists("c-1")).toBe(true);
    expect(await customerExists("C-1")).toBe(false);
    await deleteCustomer("c-1");
    expect(await customerExists("c-1")).toBe(false);
  });

  it("sends every value as a bound parameter", async () => {
    const hostile = customer({ lastName: "O'Brien'); DROP TABLE customers; --" });
    t!.calls.length = 0;
    await saveCustomer(hostile);
    const [call] = t!.calls.filter((c) => c.command === "plugin:sql|execute");
    expect(callQuery(call)).not.toContain("O'Brien");
    expect((call.args as { values: unknown[] }).values).toContain(hostile.lastName);
    expect((await listCustomers())[0].lastName).toBe(hostile.lastName);
  });
});

describe("contacts, addresses and history", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await saveCustomer(customer());
  });

  it("lists contacts by last name, then first name, in binary text order, and keeps owner and creation time on update", async () => {
    await saveCustomerContact(contact({ id: "k-1", firstName: "Jan", lastName: "berg" }));
    await saveCustomerContact(contact({ id: "k-2", firstName: "Zoe", lastName: "Adler" }));
    await saveCustomerContact(contact({ id: "k-3", firstName: "Anna", lastName: "Adler" }));
    await saveCustomer(customer({ id: "c-2", customerNumber: 10002 }));
    await saveCustomerContact(
      contact({ id: "k-3", customerId: "c-2", role: "Bauleitung", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2026-03-04T09:00:00.000Z" }),
    );
    const contacts = await listCustomerContacts("c-1");
    expect(contacts.map((c) => c.id)).toEqual(["k-2", "k-3", "k-1"]);
    expect(contacts[1]).toEqual(contact({ id: "k-3", role: "Bauleitung", updatedAt: "2026-03-04T09:00:00.000Z" }));
    expect(await listCustomerContacts("c-2")).toEqual([]);

    await deleteCustomerContact("k-2");
    await deleteCustomerContact("unbekannt");
    expect((await listCustomerContacts("c-1")).map((c) => c.id)).toEqual(["k-3", "k-1"]);
  });

  it("lists addresses main, billing, site, then other kinds, whatever their order of creation", async () => {
    const kinds = ["other", "site", "billing", "lager", "main"] as const;
    for (const [index, kind] of kinds.entries()) {
      await saveCustomerAddress(address({ id: `a-${index}`, kind: kind as CustomerAddress["kind"] }));
    }
    const listed = (await listCustomerAddresses("c-1")).map((a) => a.kind);
    expect(listed.slice(0, 3)).toEqual(["main", "billing", "site"]);
    expect(new Set(listed.slice(3))).toEqual(new Set(["other", "lager"]));
  });

  it("updates an address without moving it to another customer", async () => {
    await saveCustomer(customer({ id: "c-2", customerNumber: 10002 }));
    await saveCustomerAddress(address());
    const edited = address({ customerId: "c-2", kind: "billing", label: "Rechnung", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2026-03-05T00:00:00.000Z" });
    await saveCustomerAddress(edited);
    expect(await listCustomerAddresses("c-1")).toEqual([{ ...edited, customerId: "c-1", createdAt: STAMP }]);
  });

  it("deleting an address leaves the quotes and projects that used it as building site without one", async () => {
    await saveCustomerAddress(address());
    await insertQuoteRow("q-1", 1000, "c-1", { site_address_id: "a-1" });
    await insertProjectRow("p-1", 1000, "c-1", { site_address_id: "a-1" });
    await deleteCustomerAddress("a-1");
    expect(await tableRows("quotes")).toMatchObject([{ id: "q-1", site_address_id: null }]);
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", site_address_id: null }]);
  });

  it("appends history entries with fresh ids and the current time, newest first, details empty by default", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-02T08:00:00.000Z"));
    await addCustomerHistory("c-1", "customer", "Kunde angelegt", "Kundenakte wurde erstellt.");
    vi.setSystemTime(new Date("2026-03-02T09:30:00.000Z"));
    await addCustomerHistory("c-1", "contact", "Ansprechpartner gelöscht");
    const history = await listCustomerHistory("c-1");
    expect(history.map(({ id, ...rest }) => rest)).toEqual([
      { customerId: "c-1", entryType: "contact", title: "Ansprechpartner gelöscht", details: "", createdAt: "2026-03-02T09:30:00.000Z" },
      { customerId: "c-1", entryType: "customer", title: "Kunde angelegt", details: "Kundenakte wurde erstellt.", createdAt: "2026-03-02T08:00:00.000Z" },
    ]);
    expect(history[0].id).toMatch(UUID);
    expect(history[0].id).not.toBe(history[1].id);
  });
});

describe("saving a customer from the customer page", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  const history = async (customerId: string) =>
    (await listCustomerHistory(customerId)).map((entry) => [entry.entryType, entry.title, entry.details]);

  // Whether the row was there decides the entry, not what the caller thinks.
  it.each<[string, (() => Promise<void>) | null, string[]]>([
    ["a new customer", null, ["customer", "Kunde angelegt", "Kundenakte wurde erstellt."]],
    ["a stored customer", () => insertCustomerRow("c-1", 10001), ["customer", "Kundendaten geändert", "Stammdaten wurden aktualisiert."]],
  ])("writes %s with its history entry and answers the fresh list", async (_, arrange, entry) => {
    await arrange?.();
    await insertCustomerRow("c-0", 10000);
    const listed = await saveCustomerWithHistory(customer({ lastName: "Neu" }));
    expect(await history("c-1")).toEqual([entry]);
    expect(listed).toEqual(await listCustomers());
    expect(listed.map((c) => [c.id, c.lastName])).toEqual([["c-0", expect.any(String)], ["c-1", "Neu"]]);
  });

  it("writes no history entry when the database refuses the customer", async () => {
    await insertCustomerRow("c-0", 10001);
    await expect(saveCustomerWithHistory(customer())).rejects.toMatch(/UNIQUE constraint failed: customers.customer_number/);
    expect(await history("c-1")).toEqual([]);
    expect(await tableRows("customer_history")).toEqual([]);
  });

  it("keeps no customer when its history entry is refused", async () => {
    const db = await getDb();
    await dbExecute(
      db,
      "CREATE TRIGGER refuse_history BEFORE INSERT ON customer_history BEGIN SELECT RAISE(ABORT, 'Verlauf gesperrt'); END",
    );
    await expect(saveCustomerWithHistory(customer())).rejects.toMatch(/Verlauf gesperrt/);
    expect(await tableRows("customers")).toEqual([]);
  });
});

describe("deleting a customer", () => {
  async function customerWithFile(): Promise<void> {
    await saveCustomer(customer());
    await saveCustomerContact(contact());
    await saveCustomerAddress(address());
    await addCustomerHistory("c-1", "customer", "Kunde angelegt", "Kundenakte wurde erstellt.");
    // A second customer whose file must never be touched.
    await saveCustomer(customer({ id: "c-2", customerNumber: 10002 }));
    await saveCustomerContact(contact({ id: "k-2", customerId: "c-2" }));
    await saveCustomerAddress(address({ id: "a-2", customerId: "c-2" }));
  }

  const referrers: Array<[string, () => Promise<void>]> = [
    ["a quote", () => insertQuoteRow("q-1", 1000, "c-1", { site_address_id: "a-1" })],
    ["a project", () => insertProjectRow("p-1", 1000, "c-1", { site_address_id: "a-1" })],
    [
      "an invoice",
      async () => {
        await insertQuoteRow("q-1", 1000, "c-2", { site_address_id: "a-1" });
        await insertInvoiceRow("i-1", 1000, "c-1");
      },
    ],
  ];

  it.each(referrers)("is refused as a whole while %s refers to the customer", async (_name, addReferrer) => {
    t = await openTestDatabase({ migrate: true });
    await customerWithFile();
    await addReferrer();
    const tables = ["customers", "customer_contacts", "customer_addresses", "customer_history", "quotes", "projects", "invoices"];
    const before = await Promise.all(tables.map((table) => tableRows(table)));

    t.plugin.log.length = 0;
    await expect(deleteCustomer("c-1")).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(t.plugin.log.filter((entry) => entry.command === "plugin:sql|execute").map((entry) => entry.query)).toEqual([
      "DELETE FROM customers WHERE id = $1",
    ]);

    expect(await Promise.all(tables.map((table) => tableRows(table)))).toEqual(before);
    expect(await listCustomerContacts("c-1")).toHaveLength(1);
    expect(await listCustomerAddresses("c-1")).toHaveLength(1);
    expect(await listCustomerHistory("c-1")).toHaveLength(1);
    expect(await tableRows("quotes").then((rows) => rows.map((row) => row.site_address_id))).not.toContain(null);
  });

  it("removes contacts, addresses and history with the customer and keeps its archived documents without customer", async () => {
    t = await openTestDatabase({ migrate: true });
    await customerWithFile();
    await insertArchivedDocumentRow("d-1", { customer_id: "c-1" });
    await insertArchivedDocumentRow("d-2", { customer_id: "c-2" });

    await deleteCustomer("c-1");

    expect((await listCustomers()).map((c) => c.id)).toEqual(["c-2"]);
    expect(await tableRows("customer_contacts")).toMatchObject([{ id: "k-2" }]);
    expect(await tableRows("customer_addresses")).toMatchObject([{ id: "a-2" }]);
    expect(await tableRows("customer_history")).toEqual([]);
    expect((await tableRows("archived_documents")).map((row) => [row.id, row.customer_id])).toEqual([
      ["d-1", null],
      ["d-2", "c-2"],
    ]);
  });
});

describe("customer numbering and new records", () => {
  it.each([
    [[], 10001],
    [[10001, 10002, 10005], 10006],
    [[10005, 10001], 10006],
    [[10001, 10002], 10003],
    // Numbers taken over from earlier records continue their own sequence.
    [[500, 20], 501],
  ])("with customer numbers %j the next is %d", (numbers, next) => {
    expect(nextCustomerNumber(numbers.map((customerNumber) => ({ customerNumber })))).toBe(next);
  });

  it("prepares empty customer, contact and address records with fresh ids and one time stamp", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-02T08:15:00.000Z"));
    const fresh = newCustomerRecord([customer({ customerNumber: 10004 })]);
    expect(fresh).toEqual({
      id: expect.stringMatching(UUID),
      customerNumber: 10005,
      type: "private",
      company: "", salutation: "", firstName: "", lastName: "", street: "", houseNumber: "", postalCode: "", city: "",
      phone: "", mobile: "", email: "", notes: "",
      goodCustomer: false,
      createdAt: STAMP,
      updatedAt: STAMP,
    });
    expect(newContactRecord(fresh.id)).toEqual({
      id: expect.stringMatching(UUID), customerId: fresh.id, firstName: "", lastName: "", role: "", phone: "", mobile: "",
      email: "", notes: "", createdAt: STAMP, updatedAt: STAMP,
    });
    expect(newAddressRecord(fresh.id)).toEqual({
      id: expect.stringMatching(UUID), customerId: fresh.id, kind: "other", label: "", street: "", houseNumber: "",
      postalCode: "", city: "", notes: "", createdAt: STAMP, updatedAt: STAMP,
    });
    expect(newCustomerRecord([]).id).not.toBe(fresh.id);
  });
});

describe("good-customers file", () => {
  const goodCustomers: Customer[] = [
    customer({
      id: "c-3", customerNumber: 10003, type: "company", company: 'Malerei "Farbenfroh" GmbH', firstName: "", lastName: "",
      street: "Am Markt", houseNumber: "1", postalCode: "34117", city: "Kassel", email: "info@farbenfroh.de", goodCustomer: true,
    }),
    customer({ id: "c-2", customerNumber: 10002, goodCustomer: false, lastName: "Nicht exportiert" }),
    customer({
      id: "c-1", customerNumber: 10001, type: "private", firstName: "Erika", lastName: "Muster; Berg",
      street: "Linden-\r\nstraße", houseNumber: "4\nb", postalCode: "", city: "Kas\rsel", email: "", goodCustomer: true,
    }),
  ];

  const expected =
    "\uFEFF" +
    '"Kundennummer";"Kundenart";"Firma";"Vorname";"Nachname";"Straße";"Hausnummer";"PLZ";"Ort";"E-Mail"\r\n' +
    '"10001";"Privat";"";"Erika";"Muster; Berg";"Linden- straße";"4 b";"";"Kas\rsel";""\r\n' +
    '"10003";"Firma";"Malerei ""Farbenfroh"" GmbH";"";"";"Am Markt";"1";"34117";"Kassel";"info@farbenfroh.de"';

  it("is named gute-kunden.csv and holds the good customers byte for byte", () => {
    expect(GOOD_CUSTOMERS_FILE_NAME).toBe("gute-kunden.csv");
    const text = buildGoodCustomersCsv(goodCustomers);
    expect(text).toBe(expected);
    expect(Buffer.from(text!, "utf8").subarray(0, 3)).toEqual(Buffer.from([0xef, 0xbb, 0xbf]));
    expect(text!.endsWith("\r\n")).toBe(false);
  });

  it("reads back as the same fields with an independent CSV reader", () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-csv-"));
    fs.chmodSync(dir, 0o700);
    try {
      const file = path.join(dir, GOOD_CUSTOMERS_FILE_NAME);
      fs.writeFileSync(file, buildGoodCustomersCsv(goodCustomers)!, { encoding: "utf8", flag: "wx" });
      const reader = [
        "import csv, json, sys",
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:",
        "    rows = list(csv.reader(f, delimiter=';', quotechar='\"', strict=True))",
        "print(json.dumps(rows))",
      ].join("\n");
      const run = spawnSync("python3", ["-c", reader, file], { encoding: "utf8" });
      expect(run.stderr).toBe("");
      expect(run.status).toBe(0);
      expect(JSON.parse(run.stdout)).toEqual([
        ["Kundennummer", "Kundenart", "Firma", "Vorname", "Nachname", "Straße", "Hausnummer", "PLZ", "Ort", "E-Mail"],
        ["10001", "Privat", "", "Erika", "Muster; Berg", "Linden- straße", "4 b", "", "Kas\rsel", ""],
        ["10003", "Firma", 'Malerei "Farbenfroh" GmbH', "", "", "Am Markt", "1", "34117", "Kassel", "info@farbenfroh.de"],
      ]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it("is not built at all without good customers", () => {
    expect(buildGoodCustomersCsv([])).toBeNull();
    expect(buildGoodCustomersCsv([customer({ goodCustomer: false })])).toBeNull();
  });

  it.each([
    [null, '""'],
    [undefined, '""'],
    [10001, '"10001"'],
    ['Sagt "Hallo"', '"Sagt ""Hallo"""'],
    ["Zeile 1\r\nZeile 2\nZeile 3", '"Zeile 1 Zeile 2 Zeile 3"'],
  ])("quotes the field %j as %s", (value, quoted) => {
    expect(csvField(value)).toBe(quoted);
  });
});

describe("contact and address changes from the customer file", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await saveCustomer(customer());
  });

  const refuseHistory = async () =>
    dbExecute(
      await getDb(),
      "CREATE TRIGGER refuse_history BEFORE INSERT ON customer_history BEGIN SELECT RAISE(ABORT, 'Verlauf gesperrt'); END",
    );
  const state = async () => ({
    contacts: (await listCustomerContacts("c-1")).map((c) => [c.id, c.lastName]),
    addresses: (await listCustomerAddresses("c-1")).map((a) => [a.id, a.label]),
    history: (await listCustomerHistory("c-1")).map((entry) => [entry.entryType, entry.title, entry.details]),
  });

  // Each change and its history entry: both stored, or on a refused entry
  // neither, so the file never shows a change its history does not name.
  it.each<[string, () => Promise<void>, () => Promise<void>, Awaited<ReturnType<typeof state>>]>([
    [
      "saving a contact",
      async () => undefined,
      () => saveCustomerContactWithHistory(contact({ lastName: "Neumann" })),
      { contacts: [["k-1", "Neumann"]], addresses: [], history: [["contact", "Ansprechpartner gespeichert: Jan Neumann", ""]] },
    ],
    [
      "deleting a contact",
      () => saveCustomerContact(contact()),
      () => deleteCustomerContactWithHistory(contact()),
      { contacts: [], addresses: [], history: [["contact", "Ansprechpartner gelöscht", ""]] },
    ],
    [
      "saving an address",
      async () => undefined,
      () => saveCustomerAddressWithHistory(address()),
      { contacts: [], addresses: [["a-1", "Baustelle Nord"]], history: [["address", "Adresse gespeichert", "Baustelle Nord"]] },
    ],
    [
      "deleting an address",
      () => saveCustomerAddress(address()),
      () => deleteCustomerAddressWithHistory(address()),
      { contacts: [], addresses: [], history: [["address", "Adresse gelöscht", ""]] },
    ],
  ])("%s writes the change with its history entry, or neither", async (_, arrange, change, expected) => {
    await arrange();
    const before = await state();
    await change();
    expect(await state()).toEqual(expected);

    t!.dispose();
    t = await openTestDatabase({ migrate: true });
    await saveCustomer(customer());
    await arrange();
    await refuseHistory();
    await expect(change()).rejects.toMatch(/Verlauf gesperrt/);
    expect(await state()).toEqual(before);
  });
});
