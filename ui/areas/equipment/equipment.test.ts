import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { deleteEquipment, listEquipment, newEquipmentRecord, saveEquipment, type EquipmentAsset } from "./equipment";
import { applyRestoreStatusResult } from "../../db/restoreGuard";

function asset(fields: Partial<EquipmentAsset>): EquipmentAsset {
  return { ...newEquipmentRecord, ...fields };
}

describe("equipment register", () => {
  let t: TestDatabase | null = null;

  // Not migrated: the register must make its own table on first use.
  beforeEach(async () => {
    t = await openTestDatabase();
  });

  afterEach(() => {
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    t?.dispose();
    t = null;
  });

  it("stores a new asset trimmed, with the defaults for empty category and status", async () => {
    const id = await saveEquipment(asset({ name: "  Hubsteiger  ", category: "", status: "", manufacturer: "Genie" }));
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    const [stored] = await listEquipment();
    expect(stored).toMatchObject({
      id,
      name: "Hubsteiger",
      category: "Gerät",
      status: "active",
      manufacturer: "Genie",
      model: "",
      inventoryNumber: "",
      licensePlate: "",
      notes: "",
    });
    expect(stored.createdAt).toBe(stored.updatedAt);
  });

  it("saving again keeps id and creation time and changes the fields", async () => {
    const id = await saveEquipment(asset({ name: "Transporter", category: "Fahrzeug" }));
    const [first] = await listEquipment();
    await new Promise((resolve) => setTimeout(resolve, 5));
    const again = await saveEquipment({ ...first, name: " Transporter 2 ", licensePlate: "GÖ-LR 12", status: "maintenance" });
    expect(again).toBe(id);
    const rows = await listEquipment();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id, name: "Transporter 2", licensePlate: "GÖ-LR 12", status: "maintenance", createdAt: first.createdAt });
    expect(rows[0].updatedAt > first.updatedAt).toBe(true);
  });

  it("lists by name in plain text order, capitals first", async () => {
    for (const name of ["bohrmaschine", "Schleifer", "Abdeckvlies", "leiter"]) await saveEquipment(asset({ name }));
    expect((await listEquipment()).map((entry) => entry.name)).toEqual(["Abdeckvlies", "Schleifer", "bohrmaschine", "leiter"]);
  });

  it("deletes one asset and leaves the others", async () => {
    const keep = await saveEquipment(asset({ name: "Gerüst" }));
    const drop = await saveEquipment(asset({ name: "Airless" }));
    await deleteEquipment(drop);
    expect((await tableRows("equipment_assets")).map((row) => row.id)).toEqual([keep]);
  });

  it.each([
    ["listEquipment", () => listEquipment()],
    ["saveEquipment", () => saveEquipment(asset({ name: "Leiter" }))],
    ["deleteEquipment", () => deleteEquipment("x")],
  ])("%s is refused while the restore guard blocks, reading included", async (_name, call) => {
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(call()).rejects.toThrow();
  });
});
