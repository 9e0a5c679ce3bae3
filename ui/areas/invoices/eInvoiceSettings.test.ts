import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { getEInvoiceSettings, saveEInvoiceSettings, type EInvoiceSettings } from "./eInvoiceSettings";

const EMPTY: EInvoiceSettings = {
  companyName: "",
  street: "",
  postalCode: "",
  city: "",
  countryCode: "DE",
  taxNumber: "",
  vatId: "",
  iban: "",
  bic: "",
  bankName: "",
  email: "",
  paymentTerms: "Zahlbar ohne Abzug.",
  buyerReferenceDefault: "",
};

describe("e-invoice settings", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase();
  });
  afterEach(() => t.dispose());

  it("creates the row with its defaults on a database that has none", async () => {
    expect(await getEInvoiceSettings()).toEqual(EMPTY);
  });

  it("stores every field as entered, in one statement", async () => {
    const entered: EInvoiceSettings = {
      companyName: "Maler & Söhne",
      street: "Hauptstraße 1",
      postalCode: "50667",
      city: "Köln",
      countryCode: "de",
      taxNumber: "214/5678/9012",
      vatId: "DE123456789",
      iban: "DE89 3704 0044 0532 0130 00",
      bic: "COBADEFFXXX",
      bankName: "Commerzbank",
      email: "info@maler.de",
      paymentTerms: "",
      buyerReferenceDefault: "04011000-1234512345-06",
    };
    await getEInvoiceSettings();
    const before = t.calls.length;
    await saveEInvoiceSettings(entered);
    const writes = t.calls.slice(before).filter((call) => /^\s*UPDATE/i.test(callQuery(call)));
    expect(writes).toHaveLength(1);
    expect(await getEInvoiceSettings()).toEqual(entered);
  });

  it("stores missing fields empty and a missing country as DE", async () => {
    await saveEInvoiceSettings({ companyName: "Nur Name", countryCode: "" });
    expect(await getEInvoiceSettings()).toEqual({ ...EMPTY, companyName: "Nur Name", paymentTerms: "" });
  });

  it("reads an empty stored country as DE", async () => {
    await getEInvoiceSettings();
    await dbExecute(await getDb(), "UPDATE einvoice_settings SET country_code = '' WHERE id = 1");
    expect((await getEInvoiceSettings()).countryCode).toBe("DE");
  });

  it("passes a failed write on to the caller", async () => {
    await getEInvoiceSettings();
    t.hook = async (command, args, next) => {
      if (/^\s*UPDATE einvoice_settings/.test(callQuery({ command, args }))) throw "disk I/O error";
      return next();
    };
    await expect(saveEInvoiceSettings(EMPTY)).rejects.toBe("disk I/O error");
  });
});
