import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildCiiXml, type EInvoiceBuyer, type EInvoiceInvoice, type EInvoiceItem, type EInvoiceSeller } from "./eInvoiceCii";
import { baseInvoice, baseItems, fullBuyer, fullSeller } from "./eInvoiceFixtures";

// Every document this module builds must pass the official Factur-X EN 16931
// schema (xmllint) and Schematron (Saxon-HE) with no failed assertion at all,
// warnings included. Saxon needs seconds per start, so the whole table goes
// through one JVM run over a folder.

const RESOURCES = resolve(__dirname, "../../../resources/zugferd/2.5.2/EN16931");
const XSD = join(RESOURCES, "Factur-X_1.09.2_EN16931.xsd");
const XSLT = join(RESOURCES, "_XSLT_EN16931/FACTUR-X_EN16931.xslt");
const SAXON = "/usr/share/java/Saxon-HE.jar";

interface Case {
  name: string;
  invoice?: Partial<EInvoiceInvoice>;
  items?: EInvoiceItem[];
  buyer?: EInvoiceBuyer;
  seller?: Partial<EInvoiceSeller>;
}

const priced = (pairs: Array<[number, number]>): EInvoiceItem[] =>
  pairs.map(([quantity, unitPrice], index) => ({ description: `Leistung ${index + 1}`, quantity, unitPrice }));

const CASES: Case[] = [
  { name: "19 % with a text row", items: [baseItems[0], { description: "Hinweis", quantity: 0, unitPrice: 0 }, baseItems[1]] },
  { name: "7 %", invoice: { vatRate: 7 } },
  { name: "7.5 %", invoice: { vatRate: 7.5 } },
  { name: "0 % (Z)", invoice: { vatRate: 0 } },
  { name: "a discount typed -1 x 10", items: [...baseItems, { description: "Rabatt", quantity: -1, unitPrice: 10 }] },
  { name: "a discount typed 1 x -10", items: [...baseItems, { description: "Rabatt", quantity: 1, unitPrice: -10 }] },
  { name: "a cancellation", items: baseItems.map((item) => ({ ...item, quantity: -(item.quantity ?? 0) })) },
  { name: "a correction", items: [...baseItems.map((item) => ({ ...item, quantity: -(item.quantity ?? 0) })), { description: "Korrektur", quantity: 40, unitPrice: 8.4 }] },
  { name: "sub-cent products", items: priced([[1.5, 3.33], [2.5, 1.11], [1.5, 2.21]]) },
  { name: "1 x 10.005 twice", items: priced([[1, 10.005], [1, 10.005]]) },
  { name: "12.345 x 8.15", items: priced([[12.345, 8.15]]) },
  { name: "a buyer without address", buyer: { company: "", name: "Erika Muster", street: "", houseNumber: "", postalCode: " ", city: "" } },
  { name: "no IBAN", seller: { iban: "", bic: "" } },
  { name: "an IBAN in groups", seller: { iban: "DE02 1203 0000 0000 2020 51", bic: "" } },
  { name: "a due date only", invoice: { paymentTerms: "" } },
  { name: "terms only", invoice: { dueDate: "" } },
  {
    name: "control characters pasted into names and texts",
    items: [{ description: "Wand\u000Bstreichen\u0001", quantity: 2, unitPrice: 19.99 }, { description: "\u0001Decke", quantity: 1, unitPrice: 5 }],
    buyer: { ...fullBuyer, company: "Müller\u000B GmbH\u0001" },
    seller: { companyName: "Farbe\u0008 & Form" },
  },
  {
    name: "every unit the firm types",
    items: ["m²", "m", "m³", "l", "kg", "t", "Std.", "h", "Tag", "Stk.", "psch", "pauschal", "Rolle"].map((unit, index) => ({
      description: `Leistung ${index + 1}`,
      quantity: 47.26,
      unit,
      unitPrice: 1.5,
    })),
  },
  { name: "ampersand and less-than", items: [{ description: "Lack & Farbe <matt>", quantity: 2, unitPrice: 19.99 }], buyer: { ...fullBuyer, company: "Müller & <Söhne>" } },
];

function failedAsserts(svrl: string): string[] {
  return Array.from(svrl.matchAll(/<svrl:failed-assert\b([^>]*)>/g), (match) => /\bid="([^"]*)"/.exec(match[1])?.[1] ?? match[0]);
}

describe("built XML against the official Factur-X 1.09.2 EN 16931 rules", () => {
  let work = "";
  let xsdOutput = "";
  let xsdStatus: number | null = null;

  beforeAll(() => {
    work = mkdtempSync(join(tmpdir(), "einvoice-official-"));
    mkdirSync(join(work, "in"));
    mkdirSync(join(work, "out"));
    CASES.forEach((testCase, index) => {
      const xml = buildCiiXml(
        { ...baseInvoice, ...testCase.invoice },
        testCase.items ?? baseItems,
        testCase.buyer ?? fullBuyer,
        { ...fullSeller, ...testCase.seller },
      );
      writeFileSync(join(work, "in", `case${index}.xml`), xml);
    });
    const files = CASES.map((_c, index) => join(work, "in", `case${index}.xml`));
    const xsd = spawnSync("xmllint", ["--noout", "--schema", XSD, ...files], { encoding: "utf8" });
    xsdOutput = xsd.stdout + xsd.stderr;
    xsdStatus = xsd.status;
    execFileSync("java", ["-jar", SAXON, `-s:${join(work, "in")}`, `-xsl:${XSLT}`, `-o:${join(work, "out")}`], {
      stdio: "pipe",
    });
  }, 120_000);

  afterAll(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("passes the schema", () => {
    expect(xsdOutput).not.toMatch(/fails to validate|error/i);
    expect(xsdStatus).toBe(0);
  });

  it.each(CASES.map((testCase, index) => [testCase.name, index] as const))("%s: no failed assertion", (_name, index) => {
    const svrl = readFileSync(join(work, "out", `case${index}.xml`), "utf8");
    expect(svrl).toContain("svrl:schematron-output");
    expect(failedAsserts(svrl)).toEqual([]);
  });

  it("writes due date and terms, which EN 16931 wants for an amount due", () => {
    // The 1.09.2 Schematron lacks BR-CO-25, so ask for the elements themselves.
    const dueDate = execFileSync(
      "xmllint",
      ["--xpath", "string(//*[local-name()='SpecifiedTradePaymentTerms']/*[local-name()='DueDateDateTime'])", join(work, "in", "case0.xml")],
      { encoding: "utf8" },
    );
    expect(dueDate.trim()).toBe("20250214");
  });
});

describe("the official artefacts", () => {
  it("catch what the rules forbid: empty address elements and a tax number alone", () => {
    const work = mkdtempSync(join(tmpdir(), "einvoice-negative-"));
    try {
      const xml = buildCiiXml(baseInvoice, baseItems, fullBuyer, { ...fullSeller, vatId: "" })
        // What a writer that keeps empty values would produce.
        .replace("<ram:CityName>Hamburg</ram:CityName>", "<ram:CityName></ram:CityName>");
      writeFileSync(join(work, "bad.xml"), xml);
      const svrl = execFileSync("java", ["-jar", SAXON, `-s:${join(work, "bad.xml")}`, `-xsl:${XSLT}`], { encoding: "utf8" });
      expect(failedAsserts(svrl)).toEqual(expect.arrayContaining(["PEPPOL-EN16931-R008", "BR-CO-26"]));
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  }, 60_000);
});
