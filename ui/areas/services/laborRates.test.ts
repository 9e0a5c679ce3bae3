import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { tableRows } from "../../test/repositoryFixtures";
import { insertEmployeeRow } from "../../test/repositoryFixtures";
import {
  PROFILE_IN_USE_MESSAGE,
  PROFILE_NAME_TAKEN_MESSAGE,
  calculateLaborRate,
  deleteLaborRateProfile,
  laborRateSaveErrorText,
  listLaborRateProfiles,
  newLaborRateProfile,
  saveLaborRateProfile,
} from "./laborRates";
import { profile, service } from "./serviceFixtures";
import { saveService } from "./services";

describe("hourly-rate formula", () => {
  it.each<[string, [number, number, number, number], [number, number, number]]>([
    ["journeyman example", [20, 80, 25, 10], [36, 9, 49.5]],
    ["all zero", [0, 0, 0, 0], [0, 0, 0]],
    ["wage only", [18.5, 0, 0, 0], [18.5, 0, 18.5]],
  ])("%s", (_, [wage, burden, overhead, profit], [labor, over, rate]) => {
    const figures = calculateLaborRate({
      baseHourlyWage: wage,
      laborBurdenPercent: burden,
      overheadPercent: overhead,
      profitPercent: profit,
    });
    expect(figures.laborCostHourly).toBeCloseTo(labor, 10);
    expect(figures.overheadCostHourly).toBeCloseTo(over, 10);
    expect(figures.calculatedHourlyRate).toBeCloseTo(rate, 10);
  });
});

describe("labour-rate profile repository", () => {
  let t: TestDatabase | undefined;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });
  afterEach(() => t?.dispose());

  it("stores the trimmed name and derived values, ignoring the record's own", async () => {
    await saveLaborRateProfile(
      profile("p1", {
        name: "  Geselle ",
        baseHourlyWage: 20,
        laborBurdenPercent: 80,
        overheadPercent: 25,
        profitPercent: 10,
        calculatedHourlyRate: 999,
        laborCostHourly: 1,
      }),
    );
    const [stored] = await listLaborRateProfiles();
    expect(stored.name).toBe("Geselle");
    expect(stored.laborCostHourly).toBeCloseTo(36, 10);
    expect(stored.overheadCostHourly).toBeCloseTo(9, 10);
    expect(stored.calculatedHourlyRate).toBeCloseTo(49.5, 10);
  });

  it("updates on the id, keeps the creation time and the flag, orders by plain text", async () => {
    await saveLaborRateProfile(profile("p1", { name: "meister", createdAt: "2020-01-01T00:00:00.000Z" }));
    await saveLaborRateProfile(profile("p2", { name: "Azubi", active: false }));
    await saveLaborRateProfile(
      profile("p1", { name: "Meister", baseHourlyWage: 30, createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2031-01-01T00:00:00.000Z" }),
    );
    const profiles = await listLaborRateProfiles();
    expect(profiles.map((p) => [p.name, p.active])).toEqual([
      ["Azubi", false],
      ["Meister", true],
    ]);
    expect(profiles[1]).toMatchObject({ createdAt: "2020-01-01T00:00:00.000Z", updatedAt: "2031-01-01T00:00:00.000Z", calculatedHourlyRate: 30 });
  });

  it("refuses a name another profile has, reported in words", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle" }));
    const failure = await saveLaborRateProfile(profile("p2", { name: " Geselle" })).catch((error: unknown) => error);
    expect(laborRateSaveErrorText(failure)).toBe(PROFILE_NAME_TAKEN_MESSAGE);
    expect(laborRateSaveErrorText(new Error("disk I/O error"))).toBe(
      "Lohnkalkulationsansatz konnte nicht gespeichert werden: disk I/O error",
    );
    expect(await listLaborRateProfiles()).toHaveLength(1);
  });

  it("refuses to delete a profile a service names; one only employees name goes", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle" }));
    await saveLaborRateProfile(profile("p2", { name: "Helfer" }));
    await saveService(service("s1000", { laborRateProfileId: "p1" }));
    await insertEmployeeRow("e1", 1, { labor_rate_profile_id: "p2" });
    await expect(deleteLaborRateProfile("p1")).rejects.toThrow(PROFILE_IN_USE_MESSAGE);
    await deleteLaborRateProfile("p2");
    expect((await listLaborRateProfiles()).map((p) => p.id)).toEqual(["p1"]);
    expect((await tableRows("employees"))[0].labor_rate_profile_id).toBe("p2");
  });

  it("makes a fresh, active, empty record", () => {
    const a = newLaborRateProfile();
    const b = newLaborRateProfile();
    expect(a.id).not.toBe(b.id);
    expect(a).toMatchObject({ name: "", baseHourlyWage: 0, calculatedHourlyRate: 0, active: true });
    expect(a.createdAt).toBe(a.updatedAt);
  });
});
