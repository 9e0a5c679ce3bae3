import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { roundCents } from "../../lib/money";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { material, seedMaterials } from "../materials/materialFixtures";
import { profile, service } from "./serviceFixtures";
import {
  bulkUpdateServices,
  calculateService,
  defaultLaborRateProfile,
  deleteService,
  deleteServiceMaterial,
  listServiceMaterials,
  listServices,
  nextServiceNumber,
  prepareNewService,
  recalculateServiceCosts,
  saveService,
  saveServiceMaterial,
  serviceSaveErrorText,
} from "./services";

describe("unit calculation and rules", () => {
  it("follows the formula literally, unrounded", () => {
    const figures = calculateService({ timePerUnit: 12, hourlyRate: 48, materialCost: 2.4, equipmentCost: 0.5, markupPercent: 10 });
    expect(figures.laborCost).toBe(12 * (48 / 60));
    expect(figures.laborCost).not.toBe(9.6);
    expect(figures.laborCost).toBeCloseTo(9.6, 10);
    expect(figures.baseCost).toBeCloseTo(12.5, 10);
    expect(figures.calculatedPrice).toBeCloseTo(13.75, 10);
  });

  it.each<[number, number]>([
    [12.345, 12.35],
    [13.745, 13.75],
    [2.135, 2.13],
    [0, 0],
  ])("sale price %s rounds to %s", (input, expected) => {
    expect(roundCents(input)).toBe(expected);
  });

  it.each<[string, string[], string]>([
    ["empty catalogue", [], "1000"],
    ["letters count as 0", ["1000", "1003", "12a"], "1004"],
    ["numbers below the start", ["12", "950"], "1000"],
    ["fraction dropped", ["1200.7"], "1201"],
    ["text order does not decide", ["10000", "1000", "1001"], "10001"],
    // Through Number the "+1" is lost above 2^53, and the number handed out
    // would be the stored one again.
    ["beyond 2^53", ["10000000000000000"], "10000000000000001"],
    ["twenty digits", ["12345678901234567890", "1000"], "12345678901234567891"],
    ["written with an exponent", ["1e21"], "1000000000000000000001"],
  ])("next number: %s", (_, numbers, expected) => {
    expect(nextServiceNumber(numbers.map((serviceNumber) => ({ serviceNumber })))).toBe(expected);
  });

  it("takes the first active profile named geselle in any case as default", () => {
    const profiles = [
      profile("p0", { name: "geselle", active: false }),
      profile("p1", { name: "Meister" }),
      profile("p2", { name: " GeSelle ", calculatedHourlyRate: 49.5 }),
      profile("p3", { name: "Geselle" }),
    ];
    expect(defaultLaborRateProfile(profiles)?.id).toBe("p2");
    expect(defaultLaborRateProfile(profiles.slice(0, 2))).toBeNull();
    const record = prepareNewService([{ serviceNumber: "1000" }], profiles);
    expect(record).toMatchObject({ serviceNumber: "1001", laborRateProfileId: "p2", hourlyRate: 49.5, unit: "m²", active: true });
    expect(prepareNewService([], [])).toMatchObject({ serviceNumber: "1000", laborRateProfileId: null, hourlyRate: 0 });
  });
});

describe("service catalogue repository", () => {
  let t: TestDatabase | undefined;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });
  afterEach(() => t?.dispose());

  it("derives labour, base and calculated price on save, keeps material cost and sale price as given", async () => {
    await saveService(
      service("s1", {
        serviceNumber: "1000",
        name: "  Anstrich ",
        timePerUnit: 12,
        hourlyRate: 48,
        materialCost: 2.4,
        equipmentCost: 0.5,
        markupPercent: 10,
        salePrice: 14.99,
        laborCost: 77,
        baseCost: 77,
        calculatedPrice: 77,
      }),
    );
    const [stored] = await listServices();
    expect(stored.name).toBe("Anstrich");
    expect(stored.laborCost).toBeCloseTo(9.6, 10);
    expect(stored.baseCost).toBeCloseTo(12.5, 10);
    expect(stored.calculatedPrice).toBeCloseTo(13.75, 10);
    expect(stored.materialCost).toBe(2.4);
    expect(stored.salePrice).toBe(14.99);
  });

  it("stores zeros for an empty calculation and keeps the given sale price", async () => {
    await saveService(service("s1", { salePrice: 7.5 }));
    const [stored] = await listServices();
    expect([stored.laborCost, stored.baseCost, stored.calculatedPrice, stored.salePrice]).toEqual([0, 0, 0, 7.5]);
    expect(stored.laborRateProfileId).toBeNull();
  });

  it("rewrites the number on update, keeps the creation time, lists in plain text order", async () => {
    await saveService(service("a", { serviceNumber: "1001", createdAt: "2020-01-01T00:00:00.000Z" }));
    await saveService(service("b", { serviceNumber: "1000" }));
    await saveService(service("c", { serviceNumber: "10000" }));
    await saveService(service("a", { serviceNumber: "1002", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2031-01-01T00:00:00.000Z" }));
    const services = await listServices();
    expect(services.map((s) => s.serviceNumber)).toEqual(["1000", "10000", "1002"]);
    expect(services[2]).toMatchObject({ id: "a", createdAt: "2020-01-01T00:00:00.000Z", updatedAt: "2031-01-01T00:00:00.000Z" });
  });

  it("refuses a number another service has and says which", async () => {
    await saveService(service("a", { serviceNumber: "1000" }));
    const failure = await saveService(service("b", { serviceNumber: "1000" })).catch((error: unknown) => error);
    expect(serviceSaveErrorText(failure, { serviceNumber: "1000" })).toBe("Die Leistungsnummer 1000 ist bereits vergeben.");
    expect(serviceSaveErrorText(new Error("disk full"), { serviceNumber: "1" })).toBe("Leistung konnte nicht gespeichert werden: disk full");
    expect(await listServices()).toHaveLength(1);
  });

  it("prices lines at the calculated cost price when above 0, else the purchase price, ordered by article number", async () => {
    await seedMaterials(
      material("m2000", { calculationPurchasePrice: 0, purchasePrice: 8 }),
      material("m1000", { calculationPurchasePrice: 12, purchasePrice: 10, name: "Dispersion", unit: "l" }),
    );
    await saveService(service("s1", { timePerUnit: 10, hourlyRate: 60, markupPercent: 20, salePrice: 3 }));
    await saveServiceMaterial({ serviceId: "s1", materialId: "m2000", quantityPerUnit: 0.5 });
    await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 0.25 });
    const lines = await listServiceMaterials("s1");
    expect(lines.map((l) => [l.materialId, l.materialPrice, l.calculatedCost])).toEqual([
      ["m1000", 12, 3],
      ["m2000", 8, 4],
    ]);
    expect(lines[0]).toMatchObject({ materialName: "Dispersion", materialUnit: "l", quantityPerUnit: 0.25 });
    const [stored] = await listServices();
    expect(stored.materialCost).toBeCloseTo(7, 10);
    expect(stored.laborCost).toBeCloseTo(10, 10);
    expect(stored.baseCost).toBeCloseTo(17, 10);
    expect(stored.calculatedPrice).toBeCloseTo(20.4, 10);
    expect(stored.salePrice).toBe(3);
  });

  it("upserts a line on service and material, keeping its id; removing it recalculates", async () => {
    await seedMaterials(material("m1000"));
    await saveService(service("s1"));
    const first = await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 1 });
    const second = await saveServiceMaterial({ id: "other-id", serviceId: "s1", materialId: "m1000", quantityPerUnit: 2 });
    expect(second).toBe("other-id");
    const lines = await listServiceMaterials("s1");
    expect(lines.map((l) => [l.id, l.quantityPerUnit])).toEqual([[first, 2]]);
    expect((await listServices())[0].materialCost).toBeCloseTo(20, 10);
    await deleteServiceMaterial(first, "s1");
    expect(await listServiceMaterials("s1")).toEqual([]);
    expect((await listServices())[0]).toMatchObject({ materialCost: 0, baseCost: 0, calculatedPrice: 0 });
  });

  it("keeps line and service costs together when the cost update is refused", async () => {
    await seedMaterials(material("m1000", { calculationPurchasePrice: 4 }));
    await saveService(service("s1"));
    const line = await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 1 });
    const before = await listServices();
    t!.hook = async (command, args, next) => {
      const { query, statements } = args as { query?: string; statements?: Array<{ query: string }> };
      const queries = statements ? statements.map((statement) => statement.query) : [query ?? ""];
      if (queries.some((text) => /^\s*UPDATE service_catalog/.test(text))) throw new Error("database is locked");
      return next();
    };
    await expect(saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 3 })).rejects.toThrow();
    await expect(deleteServiceMaterial(line, "s1")).rejects.toThrow();
    t!.hook = null;
    expect((await listServiceMaterials("s1")).map((l) => [l.id, l.quantityPerUnit])).toEqual([[line, 1]]);
    expect(await listServices()).toEqual(before);
  });

  it("refuses a line for a service that is not stored and writes nothing for a missing service", async () => {
    await seedMaterials(material("m1000"));
    await expect(saveServiceMaterial({ serviceId: "nope", materialId: "m1000", quantityPerUnit: 1 })).rejects.toThrow();
    const before = t!.calls.length;
    await recalculateServiceCosts("nope");
    expect(t!.calls.slice(before).filter((call) => /^\s*UPDATE/i.test(callQuery(call)))).toEqual([]);
  });

  it("mass change: stored material cost, profile untouched, sale price kept unless changed, unit m² when empty", async () => {
    await seedMaterials(material("m1000", { calculationPurchasePrice: 4 }));
    await saveService(service("s1", { timePerUnit: 12, hourlyRate: 40, laborRateProfileId: "p1", salePrice: 11, unit: "" }));
    await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 0.5 });
    await saveService(service("s2", { serviceNumber: "2000", salePrice: 5, unit: "Stk.", markupPercent: 10 }));
    expect(await bulkUpdateServices(["s1", "gone", "s2"], { hourlyRate: 48 })).toBe(3);
    const [s1, s2] = await listServices();
    expect(s1).toMatchObject({ hourlyRate: 48, laborRateProfileId: "p1", salePrice: 11, materialCost: 2, unit: "m²" });
    expect(s1.laborCost).toBeCloseTo(9.6, 10);
    expect(s1.calculatedPrice).toBeCloseTo(11.6, 10);
    expect(s2).toMatchObject({ hourlyRate: 48, salePrice: 5, unit: "Stk." });

    await bulkUpdateServices(["s2"], { active: false, salePrice: 6.5 });
    expect((await listServices())[1]).toMatchObject({ active: false, salePrice: 6.5, hourlyRate: 48 });
    expect(await bulkUpdateServices([], { active: false })).toBe(0);
  });

  it("mass change reads the selection in one query and changes every service or none", async () => {
    await saveService(service("s1", { hourlyRate: 40 }));
    await saveService(service("s2", { serviceNumber: "2000", hourlyRate: 40 }));
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_s2 BEFORE UPDATE ON service_catalog WHEN NEW.id = 's2' BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    const before = await listServices();
    const calls = t!.calls.length;
    await expect(bulkUpdateServices(["s1", "s2"], { hourlyRate: 48 })).rejects.toThrow(/refused/);
    expect(t!.calls.slice(calls).map((c) => c.command)).toEqual(["plugin:sql|select", "plugin:sql|batch"]);
    expect(await listServices()).toEqual(before);
  });

  it("deletes in one statement: lines cascade, quote items keep the service id and snapshot", async () => {
    await seedMaterials(material("m1000"));
    await saveService(service("s1"));
    await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 1 });
    await insertCustomerRow("c1", 1);
    await insertQuoteRow("q1", 1, "c1");
    const db = await getDb();
    await db.execute(
      "INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, service_id, service_snapshot, created_at, updated_at) VALUES ('i1', 'q1', 1, 'x', 1, 'm²', 1, 's1', '{\"name\":\"x\"}', $1, $1)",
      [STAMP],
    );
    const before = t!.calls.length;
    await deleteService("s1");
    const writes = t!.calls.slice(before).map(callQuery).filter((q) => /DELETE/i.test(q));
    expect(writes).toEqual(["DELETE FROM service_catalog WHERE id = $1"]);
    expect(await tableRows("service_materials")).toEqual([]);
    expect(await listServices()).toEqual([]);
    expect(await tableRows("quote_items")).toMatchObject([{ service_id: "s1", service_snapshot: '{"name":"x"}' }]);
  });
});

