import { STAMP } from "../../test/repositoryFixtures";
import { newLaborRateProfile, type LaborRateProfile } from "./laborRates";
import { newServiceRecord, type CatalogService } from "./services";

// Services and profiles for the tests of this area: the records the app
// makes, with a fixed id, number, name and time stamps.

export function service(id: string, fields: Partial<CatalogService> = {}): CatalogService {
  return {
    ...newServiceRecord(id.replace(/\D/g, "") || "1000"),
    id,
    name: `Leistung ${id}`,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function profile(id: string, fields: Partial<LaborRateProfile> = {}): LaborRateProfile {
  return { ...newLaborRateProfile(), id, name: `Ansatz ${id}`, createdAt: STAMP, updatedAt: STAMP, ...fields };
}
