import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { material, seedMaterials } from "../materials/materialFixtures";
import { listMaterials } from "../materials/materials";
import { saveLaborRateProfile } from "../services/laborRates";
import { profile, service } from "../services/serviceFixtures";
import { listServices, saveService } from "../services/services";
import type { ImportedMaterial, ImportedService } from "./catalogueRecords";
import type { TenderPosition } from "./gaebTender";
import {
  applyImportPreview,
  classifyMaterialImport,
  classifyServiceImport,
  normalizeImportKey,
  normalizeImportNumber,
  type ImportPreviewRow,
  type ImportProgress,
  TakeoverStopped,
} from "./importPreview";
import { takeoverErrorText } from "./dataExchange";

function imported(articleNumber: string, name: string, fields: Partial<ImportedMaterial> = {}): ImportedMaterial {
  return { articleNumber, name, description: "", unit: "l", purchasePrice: 2, salePrice: 3, supplier: "", ...fields };
}

function importedService(serviceNumber: string, name: string, fields: Partial<ImportedService> = {}): ImportedService {
  return { serviceNumber, name, description: "", unit: "m2", timePerUnit: 0, hourlyRate: 0, salePrice: 0, ...fields };
}

function tenderPosition(ordinal: string, name: string, unitPrice = 0): TenderPosition {
  return {
    id: `p-${ordinal}`,
    ordinal,
    name,
    description: "Langtext",
    unit: "",
    quantity: 2,
    unitPrice,
    totalPrice: 2 * unitPrice,
    selectedForServiceCatalog: true,
  };
}

const byNumber = <T extends { articleNumber?: string; serviceNumber?: string }>(list: T[]) =>
  new Map(list.map((entry) => [entry.articleNumber ?? entry.serviceNumber, entry]));

describe("comparison keys", () => {
  it.each<[string, string]>([
    ["0100", "100"],
    ["100", "100"],
    ["1.50", "1.5"],
    ["1.0", "1"],
    ["000", "0"],
    ["0.50", "0.5"],
    ["  0042  ", "42"],
    ["", ""],
    ["   ", ""],
    ["L-10", "l-10"],
    ["1e3", "1e3"],
    ["1.", "1."],
    ["-5", "-5"],
    // Through Number both would become 12345678901234567000.
    ["12345678901234567890", "12345678901234567890"],
    ["012345678901234567891", "12345678901234567891"],
  ])("number %j compares as %j", (input, expected) => {
    expect(normalizeImportNumber(input)).toBe(expected);
  });

  it("compares names trimmed and lower-cased", () => {
    expect(normalizeImportKey("  Wand STREICHEN ")).toBe("wand streichen");
    expect(normalizeImportKey(null)).toBe("");
  });
});

describe("import preview against the database", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });
  afterEach(() => t.dispose());

  it("marks materials found by exact number or by name as duplicates, the rest as new", async () => {
    await seedMaterials(
      material("m1", { articleNumber: "100200", name: "Dispersionsfarbe" }),
      material("m2", { articleNumber: "5000", name: "Abdeckvlies" }),
      material("m3", { articleNumber: "5001", name: "Abdeckvlies" }),
    );
    const rows = await classifyMaterialImport("DATANORM", [
      imported("100200", "Anderer Name"),
      imported("0100200", "Tiefgrund"),
      imported("777", "  ABDECKVLIES "),
      { ...imported("778", "Pinsel", { unit: "", supplier: " Malerbedarf Nord " }) },
    ]);
    expect(rows.map((row) => [row.id, row.decision, row.selected, row.existingId])).toEqual([
      ["DATANORM-material-0", "duplicate", false, "m1"],
      // Materials have no update: a number in another spelling is another article.
      ["DATANORM-material-1", "new", true, null],
      ["DATANORM-material-2", "duplicate", false, "m2"],
      ["DATANORM-material-3", "new", true, null],
    ]);
    expect(rows[3]).toMatchObject({ unit: "Stk.", supplier: "Malerbedarf Nord", purchasePrice: 2, salePrice: 3 });
  });

  it("decides services by exact number, number spelling and name; only the database counts", async () => {
    await saveService(service("s100", { serviceNumber: "100", name: "Wand streichen" }));
    await saveService(service("s200", { serviceNumber: "200", name: "Decke spachteln" }));
    const rows = await classifyServiceImport("DATANORM", [
      importedService("0100", "Neu benannt"),
      importedService("200", "Anderer Name"),
      importedService("L7", "  decke SPACHTELN "),
      importedService("300", "Neu"),
      importedService("300", "Neu, zweite Fassung"),
    ]);
    expect(rows.map((row) => [row.externalNumber, row.decision, row.selected, row.existingId])).toEqual([
      ["0100", "update", true, "s100"],
      ["200", "duplicate", false, "s200"],
      ["L7", "duplicate", false, "s200"],
      ["300", "new", true, null],
      ["300", "new", true, null],
    ]);
  });

  it("takes a tender position's ordinal as number and its entered price as sale price", async () => {
    const rows = await classifyServiceImport("GAEB", [tenderPosition("01.0010", "Wand", 12.5)]);
    expect(rows[0]).toMatchObject({
      id: "GAEB-service-0",
      source: "GAEB",
      kind: "service",
      externalNumber: "01.0010",
      unit: "Stk.",
      salePrice: 12.5,
      timePerUnit: 0,
      decision: "new",
    });
  });
});

describe("takeover", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });
  afterEach(() => t.dispose());

  it("updates a renumbered service with the file's figures and keeps the firm's calculation", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle" }));
    await saveService(
      service("s100", {
        serviceNumber: "100",
        name: "Wand streichen",
        laborRateProfileId: "p1",
        timePerUnit: 12,
        hourlyRate: 48,
        equipmentCost: 1.5,
        otherCost: 0.25,
        materialCost: 3,
        markupPercent: 10,
        salePrice: 20,
        createdAt: STAMP,
      }),
    );
    const rows = await classifyServiceImport("DATANORM", [importedService("0100", "Wände streichen", { unit: "m2" })]);
    const summary = await applyImportPreview(rows);

    expect(summary).toEqual({ created: 0, updated: 1, skipped: 0, total: 1 });
    const [stored] = await listServices();
    expect(stored).toMatchObject({
      id: "s100",
      serviceNumber: "0100",
      name: "Wände streichen",
      unit: "m2",
      timePerUnit: 0,
      hourlyRate: 0,
      salePrice: 0,
      laborRateProfileId: "p1",
      equipmentCost: 1.5,
      otherCost: 0.25,
      materialCost: 3,
      markupPercent: 10,
      createdAt: STAMP,
    });
    expect(stored.updatedAt).not.toBe(STAMP);
  });

  it("skips duplicates even when marked by hand and counts every row handed in", async () => {
    await seedMaterials(material("m1", { articleNumber: "100200", name: "Dispersionsfarbe" }));
    const rows = await classifyMaterialImport("DATANORM", [
      imported("100200", "Dispersionsfarbe"),
      imported("100300", "Abdeckvlies", { supplier: "Malerbedarf Nord" }),
      imported("100400", "Nicht gewählt"),
    ]);
    rows[0].selected = true;
    rows[2].selected = false;
    const summary = await applyImportPreview(rows);

    expect(summary).toEqual({ created: 1, updated: 0, skipped: 1, total: 3 });
    const stored = byNumber(await listMaterials());
    expect([...stored.keys()].sort()).toEqual(["100200", "100300"]);
    expect(stored.get("100200")?.name).toBe("Dispersionsfarbe");
    expect(stored.get("100300")).toMatchObject({
      supplier: "Malerbedarf Nord",
      purchasePrice: 2,
      calculationPurchasePrice: 2,
      salePrice: 3,
      calculatedSalePrice: 3,
      freightPercent: 0,
      stockQuantity: 0,
      isStockItem: false,
      active: true,
    });
  });

  // A row without number must not take the number a later row of the same run
  // carries, or the run stops half-written on the unique column.
  it.each<[string, string[], string[], Record<string, string>]>([
    ["later row's number", ["1005"], ["", "1006"], { "1006": "Zeile 2", "1007": "Zeile 1" }],
    ["no floor", ["1200.5"], ["", ""], { "1201.5": "Zeile 1", "1202.5": "Zeile 2" }],
    ["beyond 2^53", ["12345678901234567890"], [""], { "12345678901234567891": "Zeile 1" }],
    ["numbers below 999 and letters", ["12", "A-7"], ["", " "], { "1000": "Zeile 1", "1001": "Zeile 2" }],
  ])("numbers rows without one: %s", async (_label, stored, numbers, expected) => {
    for (const [index, articleNumber] of stored.entries()) {
      await seedMaterials(material(`m${index}`, { articleNumber, name: `Alt ${index}` }));
      await saveService(service(`s${index}`, { serviceNumber: articleNumber, name: `Alt ${index}` }));
    }
    const materialRows = await classifyMaterialImport(
      "DATANORM",
      numbers.map((number, index) => imported(number, `Zeile ${index + 1}`)),
    );
    const serviceRows = await classifyServiceImport(
      "DATANORM",
      numbers.map((number, index) => importedService(number, `Zeile ${index + 1}`)),
    );
    await applyImportPreview([...serviceRows, ...materialRows]);

    const newOnes = (list: { name: string; articleNumber?: string; serviceNumber?: string }[]) =>
      Object.fromEntries(
        list.filter((entry) => entry.name.startsWith("Zeile")).map((entry) => [entry.articleNumber ?? entry.serviceNumber, entry.name]),
      );
    expect(newOnes(await listMaterials())).toEqual(expected);
    expect(newOnes(await listServices())).toEqual(expected);
  });

  it("gives a tender position with a blank ordinal the next free service number", async () => {
    await saveService(service("s1", { serviceNumber: "1010", name: "Alt" }));
    const rows = await classifyServiceImport("GAEB", [tenderPosition("   ", "Ohne Ordnungszahl", 7)]);
    await applyImportPreview(rows);
    const created = (await listServices()).find((entry) => entry.name === "Ohne Ordnungszahl");
    expect(created).toMatchObject({ serviceNumber: "1011", salePrice: 7, unit: "Stk.", laborRateProfileId: null });
  });

  it("reports zeros first, services while they are written, materials after each batch", async () => {
    const serviceRows = await classifyServiceImport("DATANORM", [importedService("L1", "Leistung")]);
    const materialRows = await classifyMaterialImport(
      "DATANORM",
      Array.from({ length: 600 }, (_, index) => imported(String(20000 + index), `Artikel ${index}`)),
    );
    const reports: ImportProgress[] = [];
    const summary = await applyImportPreview([...materialRows, ...serviceRows], (progress) => reports.push(progress));

    const view = reports.map((r) => [r.processed, r.created, r.updated, r.skipped, r.total]);
    expect(view).toEqual([
      [0, 0, 0, 0, 601],
      [1, 1, 0, 0, 601],
      [251, 251, 0, 0, 601],
      [501, 501, 0, 0, 601],
      [601, 601, 0, 0, 601],
      [601, 601, 0, 0, 601],
    ]);
    expect(summary).toEqual({ created: 601, updated: 0, skipped: 0, total: 601 });
  });

  it("stops at the failing batch, keeps the services and batches before it and counts them", async () => {
    await saveService(service("s1", { serviceNumber: "900", name: "Alt" }));
    const rows: ImportPreviewRow[] = [
      ...(await classifyServiceImport("DATANORM", [importedService("901", "Geschrieben")])),
      ...(await classifyMaterialImport(
        "DATANORM",
        Array.from({ length: 600 }, (_, index) => imported(String(20000 + index), `Artikel ${index}`)),
      )),
    ];
    // The second batch of articles (251 to 500) is refused.
    let batches = 0;
    t.hook = (command, _args, next) =>
      command === "plugin:sql|batch" && ++batches === 2 ? Promise.reject("database or disk is full") : next();
    const failure = await applyImportPreview(rows).then(
      () => undefined,
      (error: unknown) => error,
    );

    expect(failure).toBeInstanceOf(TakeoverStopped);
    expect(failure).toMatchObject({ stored: 251, toStore: 601 });
    expect(takeoverErrorText(failure)).toBe(
      "Die Übernahme wurde abgebrochen; gespeichert wurden 251 von 601 Einträgen, die übrigen nicht. Für die übrigen Zeilen die Datei bitte erneut einlesen. (Ursache: database or disk is full)",
    );
    expect((await listServices()).map((entry) => entry.serviceNumber).sort()).toEqual(["900", "901"]);
    const names = (await listMaterials()).map((entry) => entry.name);
    expect(names).toHaveLength(250);
    expect(names).toContain("Artikel 249");
    expect(names).not.toContain("Artikel 250");
  });
});
