import { describe, expect, it } from "vitest";
import { documentTotals, eurosToCents } from "../../lib/money";
import { STAMP } from "../../test/repositoryFixtures";
import { material } from "../materials/materialFixtures";
import { service } from "../services/serviceFixtures";
import type { ServiceMaterialLine } from "../services/services";
import { item } from "./quoteFixtures";
import { materialItem, prepareItemsForStore, serviceItem, setServiceLineConsumption } from "./itemEditing";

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

// Catalogue prices may carry more than two decimals (a supplier's price per
// unit, a calculated sale price); the price field and the printed document
// show whole cents, so the line must charge the price they show.
describe("taking catalogue prices into a document", () => {
  it.each([
    { what: "calculated sale price of a supplier list", item: () => materialItem(material("m1", { calculatedSalePrice: 1.2345 })), price: 1.23 },
    { what: "sale price without calculation", item: () => materialItem(material("m1", { calculatedSalePrice: 0, salePrice: 12.285 })), price: 12.29 },
    { what: "calculated price of purchase, freight and markup", item: () => materialItem(material("m1", { calculatedSalePrice: 10 * 1.05 * 1.17 })), price: 12.29 },
    { what: "imported service price", item: () => serviceItem(service("s1", { salePrice: 12.345 }), []), price: 12.35 },
    { what: "price in whole cents", item: () => serviceItem(service("s1", { salePrice: 8.5 }), []), price: 8.5 },
  ])("charges the shown price for a $what", ({ item: take, price }) => {
    const taken = { ...take(), quantity: 100 };
    expect(taken.unitPrice).toBe(price);
    expect(taken.materialSnapshot?.salePrice ?? taken.serviceSnapshot?.salePrice).toBe(price);
    expect(documentTotals([taken], 19).lineCents[0]).toBe(100 * eurosToCents(price));
  });
});
