import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ServiceSnapshot } from "../quotes/documentItems";
import { material, seedMaterials } from "../materials/materialFixtures";
import { service } from "../services/serviceFixtures";
import { deleteService, saveService, saveServiceMaterial } from "../services/services";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { buildDocumentAnnexData, loadDocumentMeasurements, resolveItemCalculationBasis, type BasisItem } from "./documentAnnexData";

// The calculation basis of positions against a real service catalogue.

let t: TestDatabase | null = null;
beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await seedMaterials(
    material("m1", { name: "Dispersionsfarbe", unit: "l", calculationPurchasePrice: 4 }),
    material("m2", { name: "Tiefgrund", unit: "l", calculationPurchasePrice: 2.5 }),
  );
  await saveService(service("s1", { name: "Wand streichen", unit: "m²", timePerUnit: 15, hourlyRate: 50 }));
  await saveService(service("s2", { name: "Decke streichen", unit: "", timePerUnit: 20, hourlyRate: 60, active: false }));
  await saveServiceMaterial({ serviceId: "s1", materialId: "m1", quantityPerUnit: 0.25 });
  await saveServiceMaterial({ serviceId: "s1", materialId: "m2", quantityPerUnit: 0.1 });
  await saveServiceMaterial({ serviceId: "s2", materialId: "m1", quantityPerUnit: 0.5 });
});
afterEach(() => {
  t?.dispose();
  t = null;
});

function position(fields: Partial<BasisItem>): BasisItem {
  return { quantity: 1, unit: "Stk", serviceId: null, serviceSnapshot: null, ...fields };
}

const SNAPSHOT = {
  serviceId: "weg",
  name: "Lackieren (Stand Angebot)",
  unit: "m",
  timePerUnit: "6" as unknown as number,
  hourlyRate: 40,
  materials: [{ materialId: "lack", name: "Lack", unit: "l", quantityPerUnit: 0.2, price: 20 }],
} as unknown as ServiceSnapshot;

const ALL = { showMaterialList: true, showCostSummary: true, showWorkTimeSummary: true };

describe("resolveItemCalculationBasis", () => {
  it("takes the snapshot first, its numbers read as numbers", async () => {
    expect(await resolveItemCalculationBasis(position({ serviceId: "s1", serviceSnapshot: SNAPSHOT }))).toEqual({
      name: "Lackieren (Stand Angebot)",
      unit: "m",
      timePerUnit: 6,
      hourlyRate: 40,
      materials: [{ materialId: "lack", name: "Lack", unit: "l", quantityPerUnit: 0.2, price: 20 }],
    });
  });

  it("falls back to the live service, inactive ones too, with its material lines", async () => {
    expect(await resolveItemCalculationBasis(position({ serviceId: "s2", unit: "m²" }))).toEqual({
      name: "Decke streichen",
      unit: "m²",
      timePerUnit: 20,
      hourlyRate: 60,
      materials: [{ materialId: "m1", name: "Dispersionsfarbe", unit: "l", quantityPerUnit: 0.5, price: 4 }],
    });
  });

  it.each([
    ["a position without service", position({})],
    ["a position whose service was deleted", position({ serviceId: "gone" })],
  ])("has no basis for %s", async (_name, item) => {
    expect(await resolveItemCalculationBasis(item)).toBeNull();
  });

  it("has none once the service is deleted from the catalogue", async () => {
    await deleteService("s2");
    expect(await resolveItemCalculationBasis(position({ serviceId: "s2" }))).toBeNull();
  });
});

describe("buildDocumentAnnexData", () => {
  it("12 m² at 15 minutes and 50 € per hour give 3 hours and 150 € labour; shared materials make one row", async () => {
    const data = await buildDocumentAnnexData(
      [
        position({ quantity: 12, unit: "m²", serviceId: "s1" }),
        position({ quantity: 100, serviceId: "gone" }),
        position({ quantity: 4, unit: "m²", serviceId: "s2" }),
      ],
      ALL,
    );
    expect(data.workTimeRows).toEqual([
      { description: "Wand streichen", quantity: 12, unit: "m²", hours: 3 },
      { description: "Decke streichen", quantity: 4, unit: "m²", hours: 4 / 3 },
    ]);
    expect(data.costSummary.laborTotal).toBeCloseTo(150 + 80, 9);
    // Paint: 12 × 0.25 + 4 × 0.5 = 5 l at 4 €; primer 1.2 l at 2.50 €.
    expect(data.materialRows).toEqual([
      { materialId: "m1", name: "Dispersionsfarbe", unit: "l", quantity: 5 },
      { materialId: "m2", name: "Tiefgrund", unit: "l", quantity: expect.closeTo(1.2, 9) },
    ]);
    expect(data.costSummary.materialTotal).toBeCloseTo(20 + 3, 9);
  });

  it("reads the catalogue once for a document, however many positions name a service", async () => {
    const items = Array.from({ length: 40 }, (_, index) => position({ quantity: 1, unit: "m²", serviceId: index % 2 ? "s1" : "s2" }));
    t!.calls.length = 0;
    const data = await buildDocumentAnnexData(items, ALL);
    expect(data.workTimeRows).toHaveLength(40);
    const reads = t!.calls.map((call) => JSON.stringify(call.args));
    expect(reads.filter((text) => /FROM service_catalog\b/.test(text))).toHaveLength(1);
    expect(reads.filter((text) => /FROM service_materials\b/.test(text))).toHaveLength(2);
  });

  it("computes nothing when no annex of its own is asked for", async () => {
    const data = await buildDocumentAnnexData([position({ quantity: 12, serviceId: "s1" })], { showMeasurements: true });
    expect(data).toEqual({ costSummary: { materialTotal: 0, laborTotal: 0 }, materialRows: [], workTimeRows: [] });
  });

  it("refuses the material list when no position has a material basis", async () => {
    const items = [position({ quantity: 3, serviceId: null }), position({ quantity: 2, serviceId: "gone" })];
    await expect(buildDocumentAnnexData(items, { showMaterialList: true })).rejects.toThrow(
      "Für die zugeordneten Leistungen ist kein Materialansatz vorhanden.",
    );
    await expect(buildDocumentAnnexData(items, { showCostSummary: true })).resolves.toMatchObject({ materialRows: [] });
  });
});

describe("loadDocumentMeasurements", () => {
  it("keeps only items with rows and fails when none has any", async () => {
    const rows = { a: [{ id: "1" }], b: [] } as unknown as Record<string, never[]>;
    const read = async (id: string) => rows[id] ?? [];
    expect(await loadDocumentMeasurements([{ id: "a" }, { id: "b" }], read)).toEqual({ a: [{ id: "1" }] });
    await expect(loadDocumentMeasurements([{ id: "b" }], read)).rejects.toThrow("Für dieses Angebot ist kein Aufmaß vorhanden.");
  });
});
