import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { isValidBic, isValidIban, normalizeBic } from "./iban";
import {
  listSepaProfiles,
  listSepaValidationReports,
  saveSepaProfile,
  type SepaPayment,
  validateSepaBatch,
  validateSepaPayment,
  validateSepaXmlAgainstProfile,
} from "./sepaValidation";

describe("isValidIban", () => {
  it.each([
    ["DE89 3704 0044 0532 0130 00", true],
    ["GB82 WEST 1234 5698 7654 32", true],
    ["NO93 8601 1117 947", true],
    ["de89370400440532013000", true],
    ["  DE89\t3704 0044 0532 0130 00 ", true],
    ["DE89370400440532013001", false],
    ["DE88370400440532013000", false],
    ["NO93 8601 1117 94", false], // 14 characters
    ["XX00" + "1".repeat(31), false], // 35 characters
    ["89DE370400440532013000", false],
    ["DE89-3704-0044-0532-0130-00", false],
    ["", false],
    [null, false],
  ])("%s → %s", (iban, expected) => {
    expect(isValidIban(iban)).toBe(expected);
  });

  it("computes the remainder without losing digits on the longest IBANs", () => {
    // 34 characters; as one number far beyond 2^53, so a float check fails.
    const body = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5";
    const numeric = (text: string) => [...text].map((ch) => (/[A-Z]/.test(ch) ? String(ch.charCodeAt(0) - 55) : ch)).join("");
    const check = 98n - (BigInt(numeric(body + "LC00")) % 97n);
    const iban = `LC${String(check).padStart(2, "0")}${body}`;
    expect(iban).toHaveLength(34);
    expect(isValidIban(iban)).toBe(true);
    expect(isValidIban(iban.slice(0, 33) + (iban[33] === "0" ? "1" : "0"))).toBe(false);
  });
});

describe("BIC", () => {
  it.each([
    ["COBADEFFXXX", true],
    ["cobadeff", true],
    [" COBA DE FF ", true],
    ["COBADEF", false],
    ["COBADE1F", false], // location: no 1 in the first place
    ["COBADEFO", false], // location: no O in the second place
    ["COBADEFFXX", false],
  ])("%s → %s", (bic, expected) => {
    expect(isValidBic(normalizeBic(bic))).toBe(expected);
  });
});

const goodPayment: SepaPayment = {
  supplier: "Farbenhaus Nord GmbH",
  invoiceNumber: "ER-1",
  amount: 119,
  iban: "DE89 3704 0044 0532 0130 00",
  purpose: "Rechnung ER-1",
  status: "approved",
};

describe("validateSepaPayment", () => {
  it.each<[string, Partial<SepaPayment>, string[], string[]]>([
    ["a sound payment", {}, [], []],
    ["blank supplier", { supplier: "  " }, ["Empfängername fehlt."], []],
    ["supplier of 141 characters", { supplier: "ä".repeat(141) }, ["Empfängername ist länger als 140 Zeichen."], []],
    ["supplier of 140 characters", { supplier: "ä".repeat(140) }, [], []],
    ["bad IBAN", { iban: "DE89370400440532013001" }, ["Empfänger-IBAN fehlt oder ist unplausibel."], []],
    ["lower-case IBAN", { iban: "de89370400440532013000" }, [], []],
    ["bad BIC", { bic: "COBADEF" }, ["Empfänger-BIC ist ungültig."], []],
    ["spaced lower-case BIC", { bic: " coba de ff " }, [], []],
    ["amount 0", { amount: 0 }, ["Zahlbetrag muss größer als 0 sein."], []],
    ["amount rounding to 0.00", { amount: 0.004 }, ["Zahlbetrag muss größer als 0 sein."], []],
    ["amount rounding to 0.01", { amount: 0.005 }, [], []],
    ["negative amount", { amount: -5 }, ["Zahlbetrag muss größer als 0 sein."], []],
    ["no number", { amount: Number.NaN }, ["Zahlbetrag muss größer als 0 sein."], []],
    ["blank purpose warns only", { purpose: " " }, [], ["Verwendungszweck fehlt."]],
    ["purpose of 140 characters", { purpose: "x".repeat(140) }, [], []],
    ["purpose of 141 characters", { purpose: "x".repeat(141) }, ["Verwendungszweck ist länger als 140 Zeichen."], []],
    ["not yet approved", { status: "reviewed" }, ["Vier-Augen-Freigabe ist nicht vollständig."], []],
    [
      "everything wrong, in order",
      { supplier: "", iban: "", amount: 0, purpose: "", status: "draft" },
      [
        "Empfängername fehlt.",
        "Empfänger-IBAN fehlt oder ist unplausibel.",
        "Zahlbetrag muss größer als 0 sein.",
        "Vier-Augen-Freigabe ist nicht vollständig.",
      ],
      ["Verwendungszweck fehlt."],
    ],
  ])("%s", (_label, change, errors, warnings) => {
    const result = validateSepaPayment({ ...goodPayment, ...change });
    expect(result).toEqual({ ok: errors.length === 0, errors, warnings });
  });
});

describe("validateSepaBatch", () => {
  it("lists the debtor's errors first, then each payment's by its number", () => {
    const result = validateSepaBatch(
      [goodPayment, { ...goodPayment, invoiceNumber: "ER-2", iban: "DE00 1234", purpose: "" }],
      { name: " ", iban: "DE89370400440532013001", bic: "x" },
    );
    expect(result).toEqual({
      ok: false,
      errors: [
        "Auftraggebername fehlt.",
        "Auftraggeber-IBAN fehlt oder ist unplausibel.",
        "Auftraggeber-BIC ist ungültig.",
        "Zahlung 2 (ER-2): Empfänger-IBAN fehlt oder ist unplausibel.",
      ],
    });
  });

  it("refuses a debtor name over 140 characters and accepts a sound batch", () => {
    expect(validateSepaBatch([goodPayment], { name: "M".repeat(141), iban: goodPayment.iban }).errors).toEqual([
      "Auftraggebername ist länger als 140 Zeichen.",
    ]);
    expect(validateSepaBatch([goodPayment], { name: "Maler Müller", iban: goodPayment.iban, bic: "" })).toEqual({
      ok: true,
      errors: [],
    });
  });
});

describe("profiles and reports", () => {
  let t: TestDatabase;
  let work: string;

  beforeAll(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-sepa-xsd-"));
    fs.writeFileSync(
      path.join(work, "betrag.xsd"),
      '<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Betrag" type="xs:decimal"/></xs:schema>',
    );
  });
  afterAll(() => fs.rmSync(work, { recursive: true, force: true }));
  beforeEach(async () => {
    t = await openTestDatabase();
  });
  afterEach(() => t.dispose());

  it("saving under an existing name changes that profile; lists are ordered by name", async () => {
    const first = await saveSepaProfile({ name: "Volksbank", schemaVersion: "pain.001.001.03" });
    await saveSepaProfile({ name: "Hausbank", schemaVersion: "3", xsdPath: "/a.xsd", note: "alt" });
    const again = await saveSepaProfile({ name: "Volksbank", schemaVersion: "pain.001.001.09", xsdPath: "/v.xsd" });
    expect(again).not.toBe(first);
    const profiles = await listSepaProfiles();
    expect(profiles).toEqual([
      { id: expect.any(String), name: "Hausbank", messageType: "pain.001", schemaVersion: "3", xsdPath: "/a.xsd", active: true, note: "alt" },
      { id: first, name: "Volksbank", messageType: "pain.001", schemaVersion: "pain.001.001.09", xsdPath: "/v.xsd", active: true, note: "" },
    ]);
  });

  it("stores a report for a valid file, an invalid one and a check that cannot run", async () => {
    const xsd = path.join(work, "betrag.xsd");
    const id = await saveSepaProfile({ name: "Hausbank", schemaVersion: "3", xsdPath: xsd });
    const valid = await validateSepaXmlAgainstProfile("<Betrag>1.50</Betrag>", { id, xsdPath: xsd }, "gut.xml");
    expect(valid).toMatchObject({ valid: true, exit_code: 0 });
    const invalid = await validateSepaXmlAgainstProfile("<Betrag>eins</Betrag>", { id, xsdPath: xsd });
    expect(invalid).toMatchObject({ valid: false, exit_code: 3 });
    expect(invalid.stderr).toContain("fails to validate");
    const noPath = await validateSepaXmlAgainstProfile("<Betrag>1</Betrag>", { id, xsdPath: "  " });
    expect(noPath).toEqual({ valid: false, exit_code: -1, stdout: "", stderr: "Kein XSD-Pfad im SEPA-Profil hinterlegt." });

    const reports = await listSepaValidationReports();
    expect(reports.map((r) => [r.valid, r.errorCount, r.warningCount, r.xmlName, r.profileName])).toEqual([
      [false, 1, 0, "SEPA.xml", "Hausbank"],
      [false, 1, 0, "SEPA.xml", "Hausbank"],
      [true, 0, 0, "gut.xml", "Hausbank"],
    ]);
    expect(reports[0].report).toBe("Kein XSD-Pfad im SEPA-Profil hinterlegt.");
    expect(reports[1].report).toBe(invalid.stderr);
    expect(reports[2].report).toContain("validates");
  });

  it("a report without profile lists no profile name", async () => {
    await validateSepaXmlAgainstProfile("<Betrag>1</Betrag>", { id: "weg", xsdPath: "" });
    const [report] = await listSepaValidationReports();
    expect(report.profileName).toBeNull();
  });
});
