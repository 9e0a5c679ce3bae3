import { STAMP } from "../../test/repositoryFixtures";
import type { LaborRateProfile } from "./laborRates";
import type { CatalogService } from "./services";

// Services and profiles for the tests of this area.

export function service(id: string, fields: Partial<CatalogService> = {}): CatalogService {
  return {
    id,
    serviceNumber: id.replace(/\D/g, "") || "1000",
    name: `Leistung ${id}`,
    description: "",
    unit: "m²",
    timePerUnit: 0,
    laborRateProfileId: null,
    hourlyRate: 0,
    laborCost: 0,
    equipmentCost: 0,
    otherCost: 0,
    materialCost: 0,
    baseCost: 0,
    markupPercent: 0,
    calculatedPrice: 0,
    salePrice: 0,
    active: true,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function profile(id: string, fields: Partial<LaborRateProfile> = {}): LaborRateProfile {
  return {
    id,
    name: `Ansatz ${id}`,
    baseHourlyWage: 0,
    laborBurdenPercent: 0,
    overheadPercent: 0,
    profitPercent: 0,
    laborCostHourly: 0,
    overheadCostHourly: 0,
    calculatedHourlyRate: 0,
    active: true,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}
