import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "./database";
import { callQuery, openTestDatabase, type TestDatabase } from "../test/testDatabase";
import {
  getCompanySettings,
  getPdfOutputFolder,
  saveCompanySettings,
  setPdfOutputFolder,
  type CompanySettings,
} from "./companySettings";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

const EMPTY: CompanySettings = {
  companyName: "", owner: "", street: "", houseNumber: "", postalCode: "", city: "", phone: "", email: "",
  website: "", taxNumber: "", vatId: "", standardVatRate: 19, bankName: "", iban: "", bic: "",
};

const KRAUSE: CompanySettings = {
  companyName: "Malerbetrieb Krause GmbH", owner: "Jana Krause", street: "Ahornweg", houseNumber: "7a",
  postalCode: "34117", city: "Kassel", phone: "0561 123456", email: "info@krause-maler.de",
  website: "krause-maler.de", taxNumber: "026 123 45678", vatId: "DE123456789", standardVatRate: 0,
  bankName: "Kasseler Sparkasse", iban: "DE02 5205 0353 0000 1234 56", bic: "HELADEF1KAS",
};

async function storeVatRate(text: string): Promise<void> {
  await (await getDb()).execute("INSERT INTO settings (key, value) VALUES ('company_standard_vat_rate', $1) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [text]);
}

describe("company settings", () => {
  it("reads a new database as all fields empty and a standard VAT rate of 19", async () => {
    t = await openTestDatabase({ migrate: true });
    expect(await getCompanySettings()).toEqual(EMPTY);
  });

  it("saves all fifteen keys in order, one upsert each, and reads them back (a rate of 0 stays 0)", async () => {
    t = await openTestDatabase({ migrate: true });
    t.calls.length = 0;
    await saveCompanySettings(KRAUSE);
    const saved = t.calls.filter((c) => c.command === "plugin:sql|execute");
    expect(saved.map((c) => (c.args as { values: string[] }).values)).toEqual([
      ["company_name", "Malerbetrieb Krause GmbH"], ["company_owner", "Jana Krause"], ["company_street", "Ahornweg"],
      ["company_house_number", "7a"], ["company_postal_code", "34117"], ["company_city", "Kassel"],
      ["company_phone", "0561 123456"], ["company_email", "info@krause-maler.de"], ["company_website", "krause-maler.de"],
      ["company_tax_number", "026 123 45678"], ["company_vat_id", "DE123456789"], ["company_standard_vat_rate", "0"],
      ["company_bank_name", "Kasseler Sparkasse"], ["company_iban", "DE02 5205 0353 0000 1234 56"], ["company_bic", "HELADEF1KAS"],
    ]);
    expect(new Set(saved.map(callQuery)).size).toBe(1);
    expect(callQuery(saved[0])).toContain("ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    expect(await getCompanySettings()).toEqual(KRAUSE);

    // The letterhead graphic shares the key prefix but is no company field.
    await (await getDb()).execute("UPDATE settings SET value = 'data:image/png;base64,AA' WHERE key = 'company_logo_path'");
    expect(await getCompanySettings()).toEqual(KRAUSE);
  });

  it.each([
    ["7.5", 7.5],
    ["0", 0],
    ["", 19],
    ["7,5", 7.5],
    ["keine Angabe", 19],
  ])("reads a stored VAT rate of %j as %d", async (stored, rate) => {
    t = await openTestDatabase({ migrate: true });
    await storeVatRate(stored);
    expect((await getCompanySettings()).standardVatRate).toBe(rate);
  });

  it("stops at the first failed write and keeps the keys written before it", async () => {
    t = await openTestDatabase({ migrate: true });
    t.hook = (command, args, next) =>
      (args as { values?: unknown[] }).values?.[0] === "company_city" ? Promise.reject("database is locked") : next();
    await expect(saveCompanySettings(KRAUSE)).rejects.toBe("database is locked");
    t.hook = null;
    const stored = await getCompanySettings();
    expect(stored).toEqual({ ...EMPTY, companyName: KRAUSE.companyName, owner: KRAUSE.owner, street: KRAUSE.street, houseNumber: KRAUSE.houseNumber, postalCode: KRAUSE.postalCode });
  });

  it("answers the PDF folder, or the empty text when the row is absent or empty", async () => {
    t = await openTestDatabase({ migrate: true });
    expect(await getPdfOutputFolder()).toBe("");
    await setPdfOutputFolder("/home/maler/Dokumente/PDF");
    expect(await getPdfOutputFolder()).toBe("/home/maler/Dokumente/PDF");
    await setPdfOutputFolder("");
    expect(await getPdfOutputFolder()).toBe("");
  });
});
