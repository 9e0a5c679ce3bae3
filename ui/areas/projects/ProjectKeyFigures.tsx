import { centsToEuros, eurosToCents } from "../../lib/money";
import type { ListedMaterialUsage } from "../materials/materialUsages";
import type { LaborRateProfile } from "../services/laborRates";
import type { Employee } from "./employees";
import type { InvoiceMaterial, ProjectEditorData } from "./projectEditor";
import { projectCostCents, timeEntryFigures } from "./projectReports";
import type { TimeEntry } from "./timeEntries";

// The key figures the editor shows beside time entries and material usage:
// hours planned against worked, material invoiced against used, labour cost
// and revenue. Summed in cents, shown in euros.

export interface ProjectKeyFigures {
  actualHours: number;
  deviation: number;
  actualMaterialCost: number;
  invoiceMaterialCost: number;
  materialDeviation: number;
  laborCost: number;
  revenue: number;
}

export interface ProjectKeyFigureInputs {
  timeEntries: readonly TimeEntry[];
  usages: readonly ListedMaterialUsage[];
  invoiceItems: ProjectEditorData["invoiceItems"];
  invoiceMaterials: readonly InvoiceMaterial[];
  employees: readonly Employee[];
  profiles: readonly LaborRateProfile[];
  plannedHours: number;
}

export function projectKeyFigures(inputs: ProjectKeyFigureInputs): ProjectKeyFigures {
  const { timeEntries, usages, invoiceItems, invoiceMaterials, employees, profiles, plannedHours } = inputs;
  const entryFigures = timeEntryFigures(timeEntries, employees, profiles);
  const actualMinutes = entryFigures.reduce((sum, entry) => sum + entry.workMinutes, 0);
  const { usageCents, laborCents, revenueCents } = projectCostCents({ materialUsages: usages, timeEntries: entryFigures, invoiceItems });
  const invoiceMaterialCents = invoiceMaterials.reduce((sum, material) => sum + eurosToCents(material.cost), 0);
  const actualHours = actualMinutes / 60;
  return {
    actualHours,
    deviation: plannedHours - actualHours,
    actualMaterialCost: centsToEuros(usageCents),
    invoiceMaterialCost: centsToEuros(invoiceMaterialCents),
    materialDeviation: centsToEuros(invoiceMaterialCents - usageCents),
    laborCost: centsToEuros(laborCents),
    revenue: centsToEuros(revenueCents),
  };
}

// A material quantity as the editor lists it: German decimals, no trailing zeros.
export function quantityText(value: number, maximumFractionDigits: 2 | 3): string {
  return value.toLocaleString("de-DE", { maximumFractionDigits });
}

export function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="editor-figure">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}
