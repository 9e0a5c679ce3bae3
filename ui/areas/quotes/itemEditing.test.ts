import { describe, expect, it } from "vitest";
import { STAMP } from "../../test/repositoryFixtures";
import { service } from "../services/serviceFixtures";
import type { ServiceMaterialLine } from "../services/services";
import { item } from "./quoteFixtures";
import { prepareItemsForStore, serviceItem, setServiceLineConsumption } from "./itemEditing";

const line: ServiceMaterialLine = {
  id: "l1",
  serviceId: "s1",
  materialId: "m1",
  quantityPerUnit: 0.25,
  materialName: "Dispersion",
  materialUnit: "l",
  materialPrice: 4,
  calculatedCost: 1,
  createdAt: STAMP,
  updatedAt: STAMP,
};

describe("item list operations", () => {
  it("gives every item of a service its own material lines, apart from the picker's kept lines", () => {
    const kept = [{ ...line }];
    const first = serviceItem(service("s1"), kept);
    const second = serviceItem(service("s1"), kept);
    const changed = setServiceLineConsumption(first, 0, 0.5);
    expect(changed.serviceSnapshot!.materials[0].quantityPerUnit).toBe(0.5);
    expect(first.serviceSnapshot!.materials[0].quantityPerUnit).toBe(0.25);
    expect(second.serviceSnapshot!.materials[0].quantityPerUnit).toBe(0.25);
    expect(kept[0].quantityPerUnit).toBe(0.25);
    expect(changed.serviceSnapshot!.materials).not.toBe(first.serviceSnapshot!.materials);
  });

  it("prepares items for storing: places 1..n, creation kept or now, change now, no empty service id", () => {
    const stamp = "2026-05-01T10:00:00.000Z";
    const prepared = prepareItemsForStore([item("a", { position: 7, serviceId: "" }), item("b", { position: 2, createdAt: "" })], stamp);
    expect(prepared.map((entry) => [entry.id, entry.position, entry.serviceId, entry.createdAt, entry.updatedAt])).toEqual([
      ["a", 1, null, STAMP, stamp],
      ["b", 2, null, stamp, stamp],
    ]);
  });
});
