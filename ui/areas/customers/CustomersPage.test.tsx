// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { listPrinters } from "../../documents/printerCommands";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import {
  addCustomerHistory,
  CustomerListNotReloadedError,
  deleteCustomer,
  listCustomerAddresses,
  listCustomerHistory,
  listCustomers,
  saveCustomer,
  type Customer,
} from "./customers";
import { listCustomerContacts, saveCustomerContact } from "./customerContacts";
import { newCustomerRecord } from "./newCustomerRecords";
import { FIXTURE_STAMP, generateCustomers } from "../../test/customerFixtures";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor, type Rendered } from "../../test/domHarness";
import { insertAddressRow, insertCustomerRow, insertInvoiceRow, insertProjectRow, insertQuoteRow } from "../../test/repositoryFixtures";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { CustomersPage, type CustomersPageProps } from "./CustomersPage";
import { searchCustomers } from "./customersList";
import { clampCopies } from "../../documents/listPrintDialog";
import { validateCustomer } from "./customersFile";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));
vi.mock("../../documents/printerCommands", () => ({ listPrinters: vi.fn() }));
vi.mock("../../documents/saveTextFileDialog", () => ({ saveTextFileDialog: vi.fn() }));

let t: TestDatabase | null = null;
let view: Rendered | null = null;

beforeEach(() => {
  // Failures are logged for the developer; the assertions read what the user sees.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser", "Werkstatt"]);
  vi.mocked(printListReport).mockResolvedValue("Auftrags-ID Büro-Laser-17");
  vi.mocked(saveListReportPdf).mockResolvedValue(true);
  vi.mocked(saveTextFileDialog).mockResolvedValue(true);
  // Room for every row of the largest list here (2,000 customers), so the
  // assertions see the whole filtered list; the windowing itself is tested
  // with the table.
  sizeListScrollBoxes(2000 * 60);
});

afterEach(() => {
  view?.unmount();
  view = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
  vi.clearAllMocks();
});

// A blank record as the page creates one, with a fixed id and time stamps.
function customer(fields: Partial<Customer>): Customer {
  return {
    ...newCustomerRecord([]),
    id: "c-0",
    customerNumber: 10001,
    lastName: "Muster",
    createdAt: FIXTURE_STAMP,
    updatedAt: FIXTURE_STAMP,
    ...fields,
  };
}

const SMALL_LIST: Customer[] = [
  customer({ id: "a", customerNumber: 10001, firstName: "Erika", lastName: "Muster", city: "Göttingen", email: "erika@muster.de", goodCustomer: true }),
  customer({ id: "b", customerNumber: 10002, type: "company", company: "Malerbedarf Nord GmbH", lastName: "", city: "Kassel", phone: "0561 1234" }),
  customer({ id: "c", customerNumber: 11000, firstName: "Hans", lastName: "Pinsel", city: "Hamburg", mobile: "0151 777", email: "hans.pinsel@farbe.example" }),
  customer({ id: "d", customerNumber: 12345, firstName: "Jana", lastName: "Roller", city: "Berlin", goodCustomer: true, company: 'Alt "Firma"' }),
];

function pageProps(overrides: Partial<CustomersPageProps> = {}): CustomersPageProps {
  return {
    customers: SMALL_LIST,
    onSave: vi.fn().mockResolvedValue(undefined),
    onDelete: vi.fn().mockResolvedValue(undefined),
    onOpenProject: vi.fn(),
    ...overrides,
  };
}

// Stands in for the application root: owns the list and saves and deletes
// through the repository, writing the history entry the way the root does.
function RootStandIn({ initial, onOpenProject = () => {} }: { initial: Customer[]; onOpenProject?: (id: string) => void }) {
  const [customers, setCustomers] = useState(initial);
  async function onSave(record: Customer) {
    const isNew = !customers.some((entry) => entry.id === record.id);
    await saveCustomer(record);
    await addCustomerHistory(
      record.id,
      "customer",
      isNew ? "Kunde angelegt" : "Kundendaten geändert",
      isNew ? "Kundenakte wurde erstellt." : "Stammdaten wurden aktualisiert.",
    );
    setCustomers(await listCustomers());
  }
  async function onDelete(id: string) {
    await deleteCustomer(id);
    setCustomers(await listCustomers());
  }
  return <CustomersPage customers={customers} onSave={onSave} onDelete={onDelete} onOpenProject={onOpenProject} />;
}

function shownNumbers(container: HTMLElement): number[] {
  return [...container.querySelectorAll(".table-card tbody tr")].map((row) => Number(row.querySelector("td")?.textContent));
}

function searchField(container: HTMLElement): HTMLInputElement {
  return container.querySelector(".customer-search input") as HTMLInputElement;
}

function fileDialog(): HTMLElement {
  return document.querySelector(".customer-file") as HTMLElement;
}

function tabButton(tab: string): HTMLButtonElement {
  return fileDialog().querySelector(`[data-tab="${tab}"]`) as HTMLButtonElement;
}

async function openFileOf(container: HTMLElement, customerId: string) {
  await click(container.querySelector(`tr[data-customer-id="${customerId}"] button[title="Kundenakte öffnen"]`));
  await settle();
}

describe("search", () => {
  it.each([
    ["", [10001, 10002, 11000, 12345]],
    ["1000", [10001, 10002, 11000]],
    ["  GÖTTINGEN ", [10001]],
    ["pinsel@farbe", [11000]],
    ["malerbedarf", [10002]],
    ["0151 777", [11000]],
    ["0561", [10002]],
    // The firm name counts for every customer, also when it is a private one.
    ['alt "firma"', [12345]],
    ["nirgendwo", []],
  ])("the search %j shows customers %j", async (text, expected) => {
    view = await render(<CustomersPage {...pageProps()} />);
    await typeInto(searchField(view.container), text);
    expect(shownNumbers(view.container)).toEqual(expected);
    expect(view.container.querySelector(".table-toolbar .muted")?.textContent).toBe(`${expected.length} Kunde(n)`);
    if (expected.length === 0) {
      expect(view.container.querySelector(".empty-state")?.textContent).toBe("Noch keine Kunden vorhanden.");
      expect(buttonByText(view.container, "Liste drucken")?.disabled).toBe(true);
    }
  });

  it("finds customers among 2,000 by city and keeps them in number order", async () => {
    const crowd = generateCustomers(2000);
    // Shuffled on purpose: the page orders by number itself.
    const shuffled = [...crowd].reverse();
    view = await render(<CustomersPage {...pageProps({ customers: shuffled })} />);
    expect(shownNumbers(view.container)).toHaveLength(2000);
    await typeInto(searchField(view.container), "köln");
    const expected = crowd.filter((entry) => entry.city === "Köln").map((entry) => entry.customerNumber);
    expect(expected.length).toBeGreaterThan(50);
    expect(shownNumbers(view.container)).toEqual(expected);
    // jsdom draws two thousand rows twice: a minute and more on a busy machine.
  }, 120000);

  it("shows each column's fallback", async () => {
    view = await render(<CustomersPage {...pageProps()} />);
    const cells = (id: string) =>
      [...view!.container.querySelectorAll(`tr[data-customer-id="${id}"] td`)].slice(0, 5).map((cell) => cell.textContent);
    expect(cells("b")).toEqual(["10002", "Malerbedarf Nord GmbH", "Kassel", "0561 1234", "—"]);
    expect(cells("c")).toEqual(["11000", "Hans Pinsel", "Hamburg", "0151 777", "hans.pinsel@farbe.example"]);
    expect(cells("d")).toEqual(["12345", "Jana Roller", "Berlin", "—", "—"]);
  });
});

describe("customer file", () => {
  it("keeps the other tabs closed until a new customer is saved, then writes its history", async () => {
    t = await openTestDatabase({ migrate: true });
    view = await render(<RootStandIn initial={[]} />);
    await click(buttonByText(view.container, "Neuer Kunde"));
    expect(fileDialog().querySelector("h2")?.textContent).toBe("Neuer Kunde");
    expect(fileDialog().querySelector(".customer-number")?.textContent).toBe("Kunde Nr. 10001");
    for (const tab of ["contacts", "addresses", "history", "projects"]) expect(tabButton(tab).disabled).toBe(true);

    await typeInto(fieldByLabel(fileDialog(), "Vorname")!, "Erika");
    await typeInto(fieldByLabel(fileDialog(), "Nachname")!, "Muster");
    await typeInto(fieldByLabel(fileDialog(), "Ort")!, "Göttingen");
    await click(buttonByText(fileDialog(), "Speichern"));
    await waitFor(() => !tabButton("history").disabled);
    expect(fileDialog().querySelector("h2")?.textContent).toBe("Erika Muster");

    await typeInto(fieldByLabel(fileDialog(), "Telefon")!, "0551 4711");
    await click(buttonByText(fileDialog(), "Speichern"));
    await settle();
    await click(tabButton("history"));
    await waitFor(() => fileDialog().querySelectorAll(".history-entry").length === 2);
    const titles = [...fileDialog().querySelectorAll(".history-entry strong")].map((node) => node.textContent);
    expect(titles).toEqual(["Kundendaten geändert", "Kunde angelegt"]);
    expect(fileDialog().querySelector(".history-entry div")?.textContent).toBe("Stammdaten wurden aktualisiert.");

    const stored = await listCustomers();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ customerNumber: 10001, firstName: "Erika", lastName: "Muster", city: "Göttingen", phone: "0551 4711" });
  });

  it.each([
    [{ type: "company", company: "   " }, "Bei einer Firma ist der Firmenname erforderlich."],
    [{ type: "private", lastName: " " }, "Bei einer Privatperson ist der Nachname erforderlich."],
    [{ email: "erika@muster" }, "Bitte geben Sie eine gültige E-Mail-Adresse ein."],
    [{ email: "   " }, "Bitte geben Sie eine gültige E-Mail-Adresse ein."],
    [{ email: "erika muster@x.de" }, "Bitte geben Sie eine gültige E-Mail-Adresse ein."],
    [{ email: "a@b@c.de" }, "Bitte geben Sie eine gültige E-Mail-Adresse ein."],
    [{ email: "erika@mail.muster.de" }, ""],
    [{ email: "" }, ""],
    [{ type: "company", company: "Farben AG", lastName: "" }, ""],
  ] as [Partial<Customer>, string][])("validates %j as %j", (fields, message) => {
    expect(validateCustomer(customer(fields))).toBe(message);
  });

  it("shows a validation text in the file and does not save", async () => {
    const props = pageProps();
    view = await render(<CustomersPage {...props} />);
    await openFileOf(view.container, "b");
    await typeInto(fieldByLabel(fileDialog(), "Firma")!, "  ");
    await click(buttonByText(fileDialog(), "Speichern"));
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe("Bei einer Firma ist der Firmenname erforderlich.");
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it("loads contacts, addresses, history and projects, and saving one contact drops an unsaved card", async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("cust-1", 10001, { first_name: "Erika", last_name: "Muster" });
    await insertCustomerRow("cust-2", 10002, { first_name: "Otto", last_name: "Anders" });
    await insertAddressRow("addr-other", "cust-1", { kind: "other", label: "Lager" });
    await insertAddressRow("addr-main", "cust-1", { kind: "main", city: "Göttingen" });
    await insertQuoteRow("q-1", 1004, "cust-1");
    await insertProjectRow("p-1", 1000, "cust-1", { title: "Treppenhaus", status: "active", quote_id: "q-1" });
    await insertProjectRow("p-2", 1001, "cust-1", { title: "", status: "paused" });
    await insertProjectRow("p-3", 1002, "cust-2", { title: "Fremdes Projekt" });
    await insertInvoiceRow("i-1", 1000, "cust-1", { project_id: "p-1" });
    await insertInvoiceRow("i-2", 1003, "cust-1", { project_id: "p-1" });
    await insertInvoiceRow("i-3", 1005, "cust-2", { project_id: "p-3" });
    const customers = await listCustomers();
    const openProject = vi.fn();
    view = await render(<RootStandIn initial={customers} onOpenProject={openProject} />);
    await openFileOf(view.container, "cust-1");

    await click(tabButton("projects"));
    await waitFor(() => fileDialog().querySelectorAll("tbody tr").length === 2);
    const rows = [...fileDialog().querySelectorAll("tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].slice(0, 5).map((cell) => cell.textContent),
    );
    expect(rows).toEqual([
      ["1001", "—", "—", "—", "Pausiert"],
      ["1000", "Treppenhaus", "Angebot 1004", "Rechnung 1003, Rechnung 1000", "Aktiv"],
    ]);
    expect(fileDialog().querySelector(".submodule-head .muted")?.textContent).toBe("2 Projekt(e)");
    await click(buttonByText(fileDialog().querySelectorAll("tbody tr")[1], "Öffnen"));
    expect(openProject).toHaveBeenCalledWith("p-1");

    await click(tabButton("addresses"));
    const kinds = [...fileDialog().querySelectorAll(".nested-card select")].map((select) => (select as HTMLSelectElement).value);
    expect(kinds).toEqual(["main", "other"]);

    await click(tabButton("contacts"));
    expect(fileDialog().querySelector(".empty-state")?.textContent).toBe("Noch keine Ansprechpartner vorhanden.");
    await click(fileDialog().querySelector(".submodule-head button"));
    await click(fileDialog().querySelector(".submodule-head button"));
    const cards = fileDialog().querySelectorAll(".nested-card");
    expect(cards).toHaveLength(2);
    await click(buttonByText(cards[0], "Speichern"));
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe("Beim Ansprechpartner ist der Nachname erforderlich.");
    await typeInto(fieldByLabel(cards[0], "Vorname")!, "Klaus");
    await typeInto(fieldByLabel(cards[0], "Nachname")!, "Kelle");
    await typeInto(fieldByLabel(cards[0], "Funktion")!, "Bauleiter");
    await click(buttonByText(cards[0], "Speichern"));
    await waitFor(() => fileDialog().querySelectorAll(".nested-card").length === 1);
    expect(fileDialog().querySelector(".error-box")).toBeNull();
    expect((fieldByLabel(fileDialog(), "Funktion") as HTMLInputElement).value).toBe("Bauleiter");

    await click(tabButton("history"));
    expect(fileDialog().querySelector(".history-entry strong")?.textContent).toBe("Ansprechpartner gespeichert: Klaus Kelle");
  });

  // A new contact "Kelle" typed into customer 10001's file, not yet saved.
  async function typeNewContactKelle(): Promise<TestDatabase> {
    const opened = await openTestDatabase({ migrate: true });
    t = opened;
    await insertCustomerRow("cust-1", 10001);
    view = await render(<RootStandIn initial={await listCustomers()} />);
    await openFileOf(view.container, "cust-1");
    await click(tabButton("contacts"));
    await click(fileDialog().querySelector(".submodule-head button"));
    await typeInto(fieldByLabel(fileDialog(), "Nachname")!, "Kelle");
    return opened;
  }

  it("shows a failed contact save behind its prefix and keeps the card", async () => {
    const opened = await typeNewContactKelle();
    opened.hook = (command, args, next) =>
      (command === "plugin:sql|execute" || command === "plugin:sql|batch") && JSON.stringify(args).includes("customer_contacts")
        ? Promise.reject("database is locked")
        : next();
    await click(buttonByText(fileDialog(), "Speichern"));
    await settle();
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe(
      "Ansprechpartner konnte nicht gespeichert werden: database is locked",
    );
    expect((fieldByLabel(fileDialog(), "Nachname") as HTMLInputElement).value).toBe("Kelle");
    opened.hook = null;
    expect(await listCustomerHistory("cust-1")).toEqual([]);
  });

  it("does not call a stored contact unsaved when only reading the file afresh fails", async () => {
    const opened = await typeNewContactKelle();
    opened.hook = (command, args, next) =>
      command === "plugin:sql|select" && JSON.stringify(args).includes("customer_contacts")
        ? Promise.reject("database is locked")
        : next();
    await click(buttonByText(fileDialog(), "Speichern"));
    await settle();
    opened.hook = null;
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe(
      "Gespeichert, aber die Kundenakte konnte nicht neu geladen werden: database is locked",
    );
    expect((await listCustomerContacts("cust-1")).map((contact) => contact.lastName)).toEqual(["Kelle"]);
  });

  it("clears an earlier failure once an address is saved", async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("cust-1", 10001);
    view = await render(<RootStandIn initial={await listCustomers()} />);
    await openFileOf(view.container, "cust-1");
    await click(tabButton("contacts"));
    await click(fileDialog().querySelector(".submodule-head button"));
    await click(buttonByText(fileDialog(), "Speichern"));
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe("Beim Ansprechpartner ist der Nachname erforderlich.");

    await click(tabButton("addresses"));
    await click(fileDialog().querySelector(".submodule-head button"));
    await typeInto(fieldByLabel(fileDialog(), "Ort")!, "Kassel");
    await click(buttonByText(fileDialog(), "Speichern"));
    await waitFor(() => fileDialog().querySelector(".error-box") === null);
    expect((await listCustomerHistory("cust-1")).map((entry) => [entry.title, entry.details])).toEqual([["Adresse gespeichert", "other"]]);
  });

  it("asks before closing with changed master data or cards, and stores both through Speichern", async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("cust-1", 10001, { first_name: "Erika", last_name: "Muster" });
    await insertAddressRow("addr-main", "cust-1", { kind: "main", city: "Göttingen" });
    view = await render(<RootStandIn initial={await listCustomers()} />);
    const question = () => document.querySelector('[role="alertdialog"]');
    const closeFile = async () => {
      await click(fileDialog().querySelector('.modal-header button[aria-label="Schließen"]'));
      await settle();
    };

    await openFileOf(view.container, "cust-1");
    await closeFile();
    expect(question()).toBeNull();
    expect(fileDialog()).toBeNull();

    await openFileOf(view.container, "cust-1");
    await typeInto(fieldByLabel(fileDialog(), "Nachname")!, "Musterfrau");
    await closeFile();
    expect(question()?.textContent).toContain("Die Änderungen an Kunde Nr. 10001 sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect((fieldByLabel(fileDialog(), "Nachname") as HTMLInputElement).value).toBe("Musterfrau");
    await closeFile();
    await click(buttonByText(question()!, "Verwerfen"));
    await settle();
    expect(fileDialog()).toBeNull();
    expect((await listCustomers()).map((entry) => entry.lastName)).toEqual(["Muster"]);

    await openFileOf(view.container, "cust-1");
    await typeInto(fieldByLabel(fileDialog(), "Nachname")!, "Musterfrau");
    await click(tabButton("addresses"));
    await typeInto(fieldByLabel(fileDialog().querySelector(".nested-card")!, "Ort")!, "Kassel");
    await closeFile();
    await click(buttonByText(question()!, "Speichern"));
    await waitFor(() => fileDialog() === null);
    expect((await listCustomers()).map((entry) => entry.lastName)).toEqual(["Musterfrau"]);
    expect((await listCustomerAddresses("cust-1")).map((address) => address.city)).toEqual(["Kassel"]);
  });

  it("shows a failed customer save behind its prefix", async () => {
    const props = pageProps({ onSave: vi.fn().mockRejectedValue(new Error("UNIQUE constraint failed: customers.customer_number")) });
    view = await render(<CustomersPage {...props} />);
    await openFileOf(view.container, "a");
    await click(buttonByText(fileDialog(), "Speichern"));
    await settle();
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe(
      "Kunde konnte nicht gespeichert werden: UNIQUE constraint failed: customers.customer_number",
    );
    expect(props.onSave).toHaveBeenCalledTimes(1);
  });
});

describe("a write whose list could not be read afterwards", () => {
  it("says the customer was saved or deleted, and a saved file closes without asking", async () => {
    const listFailure = () => new CustomerListNotReloadedError("database is locked");
    const props = pageProps({ onSave: vi.fn().mockRejectedValue(listFailure()), onDelete: vi.fn().mockRejectedValue(listFailure()) });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    view = await render(<CustomersPage {...props} />);

    await openFileOf(view.container, "a");
    await typeInto(fieldByLabel(fileDialog(), "Nachname")!, "Musterfrau");
    await click(buttonByText(fileDialog(), "Speichern"));
    await settle();
    expect(fileDialog().querySelector(".error-box")?.textContent).toBe(
      "Gespeichert, aber die Kundenliste konnte nicht neu geladen werden: database is locked",
    );
    await click(fileDialog().querySelector('.modal-header button[aria-label="Schließen"]'));
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(fileDialog()).toBeNull();

    await click(view.container.querySelector('tr[data-customer-id="c"] button[title="Löschen"]'));
    await settle();
    expect(view.container.querySelector(".error-box")?.textContent).toBe(
      "Kunde gelöscht, aber die Kundenliste konnte nicht neu geladen werden: database is locked",
    );
  });
});

describe("deleting", () => {
  it("refuses a customer with a project with a German message and keeps the customer", async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("cust-1", 10001, { last_name: "Mitprojekt" });
    await insertCustomerRow("cust-2", 10002, { last_name: "Ohneprojekt" });
    await insertProjectRow("p-1", 1000, "cust-1");
    await saveCustomerContact({
      id: "k-1", customerId: "cust-1", firstName: "Klaus", lastName: "Kelle", role: "", phone: "", mobile: "", email: "", notes: "",
      createdAt: "2026-03-02T08:15:00.000Z", updatedAt: "2026-03-02T08:15:00.000Z",
    });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    view = await render(<RootStandIn initial={await listCustomers()} />);

    await click(view.container.querySelector('tr[data-customer-id="cust-1"] button[title="Löschen"]'));
    await settle();
    expect(confirm).toHaveBeenCalledWith("Kunden wirklich löschen?");
    expect(view.container.querySelector(".error-box")?.textContent).toBe(
      "Kunde konnte nicht gelöscht werden: Auf diesen Kunden verweisen noch Angebote, Projekte oder Rechnungen. Der Kunde und seine Akte bleiben unverändert.",
    );
    expect(shownNumbers(view.container)).toEqual([10001, 10002]);

    await click(view.container.querySelector('tr[data-customer-id="cust-2"] button[title="Löschen"]'));
    await waitFor(() => shownNumbers(view!.container).length === 1);
    expect(view.container.querySelector(".error-box")).toBeNull();
    expect((await listCustomers()).map((entry) => entry.id)).toEqual(["cust-1"]);
  });

  it("passes other failures on behind the prefix, and a declined confirmation deletes nothing", async () => {
    const onDelete = vi.fn().mockRejectedValue("Nach der Datenwiederherstellung ist ein Neustart von Lasuro-Ruvuva erforderlich.");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValue(true);
    view = await render(<CustomersPage {...pageProps({ onDelete })} />);
    const bin = view.container.querySelector('tr[data-customer-id="c"] button[title="Löschen"]');
    await click(bin);
    expect(onDelete).not.toHaveBeenCalled();
    await click(bin);
    await settle();
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(onDelete).toHaveBeenCalledWith("c");
    expect(view.container.querySelector(".error-box")?.textContent).toBe(
      "Kunde konnte nicht gelöscht werden: Nach der Datenwiederherstellung ist ein Neustart von Lasuro-Ruvuva erforderlich.",
    );
  });
});

describe("list printout and PDF", () => {
  async function openPrintDialogAfterSearch(text: string) {
    view = await render(<CustomersPage {...pageProps()} />);
    await typeInto(searchField(view.container), text);
    await click(buttonByText(view.container, "Liste drucken"));
    await settle();
    return document.querySelector(".modal") as HTMLElement;
  }

  it("prints exactly the search matches with the chosen copies and orientation", async () => {
    const dialog = await openPrintDialogAfterSearch("1000");
    expect(dialog.querySelector(".customer-number")?.textContent).toBe("3 Kunde(n)");
    expect((fieldByLabel(dialog, "Drucker") as HTMLSelectElement).value).toBe("Büro-Laser");
    await typeInto(fieldByLabel(dialog, "Drucker")!, "Werkstatt");
    await typeInto(fieldByLabel(dialog, "Exemplare")!, "3");
    await typeInto(fieldByLabel(dialog, "Ausrichtung")!, "portrait");
    await click(buttonByText(dialog, "Drucken"));
    await settle();
    expect(printListReport).toHaveBeenCalledTimes(1);
    const [printer, title, rows, columns, copies, orientation] = vi.mocked(printListReport).mock.calls[0];
    expect([printer, title, copies, orientation]).toEqual(["Werkstatt", "Kundenliste", 3, "portrait"]);
    expect((rows as Customer[]).map((row) => row.customerNumber)).toEqual([10001, 10002, 11000]);
    const header = columns.map((column) => column.label);
    expect(header).toEqual(["Nr.", "Name / Firma", "Ort", "Telefon", "E-Mail"]);
    expect(columns.map((column) => column.value(SMALL_LIST[1]))).toEqual([10002, "Malerbedarf Nord GmbH", "Kassel", "0561 1234", "—"]);
    expect(dialog.querySelector(".info-box")?.textContent).toBe("Kundenliste wurde an Werkstatt gesendet. Auftrags-ID Büro-Laser-17");
  });

  it.each([
    ["0", "„Exemplare“ muss mindestens 1 sein."],
    ["150", "„Exemplare“ darf höchstens 99 sein."],
    ["2,5", "„Exemplare“ muss eine ganze Zahl sein."],
    ["zwei", "„Exemplare“ ist keine gültige Zahl: „zwei“."],
    ["", "Bitte „Exemplare“ ausfüllen."],
  ])("refuses the copies entry %j with its message and prints nothing", async (entry, expected) => {
    const dialog = await openPrintDialogAfterSearch("1000");
    await typeInto(fieldByLabel(dialog, "Exemplare")!, entry);
    expect(dialog.querySelector(".field-problem")?.textContent).toBe(expected);
    await click(buttonByText(dialog, "Drucken"));
    await settle();
    expect(printListReport).not.toHaveBeenCalled();
    expect(dialog.querySelector(".info-box")?.textContent).toBe(expected);
  });

  it("saves the search matches as kundenliste.pdf", async () => {
    const dialog = await openPrintDialogAfterSearch("hamburg");
    await click(buttonByText(dialog, "Als PDF speichern"));
    await settle();
    const [fileName, title, rows] = vi.mocked(saveListReportPdf).mock.calls[0];
    expect([fileName, title]).toEqual(["kundenliste.pdf", "Kundenliste"]);
    expect((rows as Customer[]).map((row) => row.id)).toEqual(["c"]);
    expect(dialog.querySelector(".info-box")?.textContent).toBe("Kundenliste wurde als PDF gespeichert.");

    vi.mocked(saveListReportPdf).mockResolvedValueOnce(false);
    await click(buttonByText(dialog, "Als PDF speichern"));
    await settle();
    expect(dialog.querySelector(".info-box")).toBeNull();

    vi.mocked(saveListReportPdf).mockRejectedValueOnce("Das Ausgabeziel muss eine PDF-Datei sein.");
    await click(buttonByText(dialog, "Als PDF speichern"));
    await settle();
    expect(dialog.querySelector(".info-box")?.textContent).toBe("PDF konnte nicht gespeichert werden: Das Ausgabeziel muss eine PDF-Datei sein.");
  });

  it.each([
    [[], "Keine Drucker gefunden."],
    ["lpstat fehlt", "Drucker konnten nicht geladen werden: lpstat fehlt"],
  ])("reports a printer list of %j", async (answer, message) => {
    if (Array.isArray(answer)) vi.mocked(listPrinters).mockResolvedValue(answer);
    else vi.mocked(listPrinters).mockRejectedValue(answer);
    const dialog = await openPrintDialogAfterSearch("");
    expect(dialog.querySelector(".info-box")?.textContent).toBe(message);
    expect([...dialog.querySelectorAll("select")[0].options].map((option) => option.textContent)).toEqual(["Kein Drucker verfügbar"]);
    expect(buttonByText(dialog, "Drucken")?.disabled).toBe(true);
    expect(buttonByText(dialog, "Als PDF speichern")?.disabled).toBe(false);
  });

  it("reports a failed print job behind its prefix", async () => {
    vi.mocked(printListReport).mockRejectedValueOnce("Der Drucker 'Büro-Laser' ist in CUPS nicht verfügbar.");
    const dialog = await openPrintDialogAfterSearch("");
    await click(buttonByText(dialog, "Drucken"));
    await settle();
    expect(dialog.querySelector(".info-box")?.textContent).toBe(
      "Kundenliste konnte nicht gedruckt werden: Der Drucker 'Büro-Laser' ist in CUPS nicht verfügbar.",
    );
  });

  it.each([
    ["0", 1],
    ["", 1],
    ["abc", 1],
    ["150", 99],
    ["-4", 1],
    ["7", 7],
    ["2.9", 2],
  ])("clamps the copies entry %j to %i", (entry, copies) => {
    expect(clampCopies(entry)).toBe(copies);
  });
});

describe("good customers export", () => {
  it("writes every good customer, whatever the search, through the text-file dialog", async () => {
    view = await render(<CustomersPage {...pageProps()} />);
    await typeInto(searchField(view.container), "hamburg");
    const button = buttonByText(view.container, "Gute Kunden als CSV")!;
    expect(button.title).toBe("2 gute(n) Kunde(n) exportieren");
    await click(button);
    await settle();
    expect(saveTextFileDialog).toHaveBeenCalledWith(
      "gute-kunden.csv",
      "\uFEFF" +
        [
          '"Kundennummer";"Kundenart";"Firma";"Vorname";"Nachname";"Straße";"Hausnummer";"PLZ";"Ort";"E-Mail"',
          '"10001";"Privat";"";"Erika";"Muster";"";"";"";"Göttingen";"erika@muster.de"',
          '"12345";"Privat";"Alt ""Firma""";"Jana";"Roller";"";"";"";"Berlin";""',
        ].join("\r\n"),
      "csv",
      "CSV-Datei",
    );
    expect(view.container.querySelector(".error-box")).toBeNull();
  });

  it("is disabled without good customers and shows a failed write", async () => {
    view = await render(<CustomersPage {...pageProps({ customers: [SMALL_LIST[1]] })} />);
    expect(buttonByText(view.container, "Gute Kunden als CSV")?.disabled).toBe(true);
    await view.rerender(<CustomersPage {...pageProps()} />);
    vi.mocked(saveTextFileDialog).mockRejectedValueOnce("Permission denied (os error 13)");
    await click(buttonByText(view.container, "Gute Kunden als CSV"));
    await settle();
    expect(view.container.querySelector(".error-box")?.textContent).toBe(
      "Gute Kunden konnten nicht exportiert werden: Permission denied (os error 13)",
    );
  });
});

describe("search helper", () => {
  it("matches the joined fields, not across them", () => {
    // "Muster Göttingen" spans last name and city only through the joining blank.
    expect(searchCustomers(SMALL_LIST, "muster göttingen").map((entry) => entry.id)).toEqual(["a"]);
    expect(searchCustomers(SMALL_LIST, "musterg").map((entry) => entry.id)).toEqual([]);
  });
});
