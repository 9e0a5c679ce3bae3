import type { Customer, CustomerAddress } from "../customers/customers";
import { customerDisplayName } from "../customers/customers";
import type { Material } from "../materials/materialRecord";
import type { MaterialUsage } from "../materials/materialUsages";
import { documentHead, germanQuantity } from "../documentPrint/documentHtmlHelpers";
import { savePdfDialog } from "../../documents/pdfExportBridge";
import { centsToEuros, documentTotals, eurosToCents, lineCents, type MoneyItem } from "../../lib/money";
import { escapeHtml, formatEuro, formatHoursText } from "../../lib/format";
import { finiteOrZero, timeEntryLaborCost, workMinutes, type LaborCostRates } from "./hourRules";
import type { Project, ProjectTask } from "./projects";
import type { TimeEntry } from "./timeEntries";

// The two printable reports of a project: the post-calculation (planned
// against actual hours and material, priced, set against the invoiced
// revenue) and the work plan for the site team. Both are self-contained HTML
// documents; the native converter makes the PDF and the print job.
//
// The figures are exact in their own unit before anything is subtracted:
// hours in whole minutes, money in cents, quantities in hundredths. Binary
// sums (0.1 + 0.2 planned against 0.3 actual) would otherwise print a
// difference of "-0.00" or "-0 Std. 00 Min.".

export interface PostCalculationMaterialRow {
  materialId: string;
  name: string;
  unit: string;
  planned: number;
  actual: number;
  price: number;
}

export interface PostCalculationFigures {
  projectNumber: string;
  title: string;
  customerName: string;
  quoteNumber?: string;
  plannedHours: number;
  actualHours: number;
  materials: PostCalculationMaterialRow[];
  materialCost: number;
  laborCost: number;
  totalCost: number;
  revenue: number;
  profit: number;
  margin: number;
}

// One planned material of the linked quote, as the project editor derives it.
export interface PlannedMaterialQuantity {
  materialId: string;
  plannedQuantity: number;
}

// A time entry reduced to what the post-calculation needs: its working
// minutes and its labour cost in euros, both from the hour rules.
export interface TimeEntryFigures {
  workMinutes: number;
  laborCost: number;
}

// The project's time entries as the post-calculation counts them, each at
// the labour-rate profile its employee names.
export function timeEntryFigures(
  entries: readonly Pick<TimeEntry, "employeeId" | "startTime" | "endTime" | "breakMinutes">[],
  employees: readonly { id: string; laborRateProfileId: string | null | undefined }[],
  profiles: readonly LaborCostRates[],
): TimeEntryFigures[] {
  return entries.map((entry) => ({
    workMinutes: workMinutes(entry.startTime, entry.endTime, entry.breakMinutes),
    laborCost: timeEntryLaborCost(entry, employees.find((employee) => employee.id === entry.employeeId), profiles),
  }));
}

export interface PostCalculationInput {
  project: Pick<Project, "projectNumber" | "title"> & { quoteNumber?: number | null };
  customer: Pick<Customer, "company" | "firstName" | "lastName"> | null | undefined;
  // The editor variant of the calculated hours of the linked quote.
  plannedHours: number;
  plannedMaterials: readonly PlannedMaterialQuantity[];
  // Newest first, as the usage list reads them.
  materialUsages: readonly Pick<MaterialUsage, "materialId" | "quantity" | "costPrice">[];
  materials: readonly Pick<Material, "id" | "name" | "unit">[];
  timeEntries: readonly TimeEntryFigures[];
  // The items of every invoice of the project, whatever its kind and status.
  invoiceItems: readonly MoneyItem[];
}

export interface WorkPlanData {
  projectNumber: string;
  title: string;
  customerName: string;
  siteAddress: string;
  tasks: { title: string; description: string; plannedHours: number; done: boolean }[];
}

export interface WorkPlanInput {
  project: Pick<Project, "projectNumber" | "title" | "siteAddressId">;
  customer: (Pick<Customer, "company" | "firstName" | "lastName"> & Partial<AddressParts>) | null | undefined;
  customerAddresses: readonly Pick<CustomerAddress, "id" | keyof AddressParts>[];
  // The editor's current tasks, unsaved changes included.
  tasks: readonly Pick<ProjectTask, "title" | "description" | "plannedHours" | "done">[];
}

interface AddressParts {
  street: string;
  houseNumber: string;
  postalCode: string;
  city: string;
}

const NO_NAME = "\u2014";


// No "-0" survives into a figure.
function noNegativeZero(value: number): number {
  return value === 0 ? 0 : value;
}

function hundredths(value: unknown): number {
  return noNegativeZero(Math.round(finiteOrZero(value) * 100));
}

function reportCustomerName(customer: PostCalculationInput["customer"]): string {
  if (!customer) return NO_NAME;
  const name = customerDisplayName(customer);
  return name === "" ? NO_NAME : name;
}

function numberText(value: number | null | undefined): string {
  return value === null || value === undefined ? "" : String(value);
}

// A sum of decimal quantities without the binary noise of repeated additions
// (0.1 + 0.2), so the product with a price is taken from the intended value.
function cleanSum(values: readonly number[]): number {
  const sum = values.reduce((total, value) => total + finiteOrZero(value), 0);
  return noNegativeZero(Number(sum.toPrecision(12)));
}

export function postCalculationMaterialRows(input: Pick<PostCalculationInput, "plannedMaterials" | "materialUsages" | "materials">): PostCalculationMaterialRow[] {
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const id of [...input.plannedMaterials.map((entry) => entry.materialId), ...input.materialUsages.map((usage) => usage.materialId)]) {
    if (seen.has(id)) continue;
    seen.add(id);
    ids.push(id);
  }
  return ids.map((id) => {
    const material = input.materials.find((entry) => entry.id === id);
    const usages = input.materialUsages.filter((usage) => usage.materialId === id);
    return {
      materialId: id,
      name: material ? material.name : "Unbekannt",
      unit: material ? material.unit : "",
      planned: cleanSum(input.plannedMaterials.filter((entry) => entry.materialId === id).map((entry) => entry.plannedQuantity)),
      actual: cleanSum(usages.map((usage) => usage.quantity)),
      price: usages.length > 0 ? finiteOrZero(usages[0].costPrice) : 0,
    };
  });
}

export interface ProjectCostCents {
  // Each usage at its own cost price, each time entry at its own labour
  // cost, rounded to the cent one by one before they are added.
  usageCents: number;
  laborCents: number;
  // The invoices' net, line by line as the invoices themselves round it.
  revenueCents: number;
}

export function usageCostCents(usages: PostCalculationInput["materialUsages"]): number {
  return usages.reduce((sum, usage) => sum + lineCents(finiteOrZero(usage.quantity), finiteOrZero(usage.costPrice)), 0);
}

// The actual costs and the revenue in whole cents: the editor's figures and
// the printed post-calculation show the same amounts.
export function projectCostCents(
  input: Pick<PostCalculationInput, "materialUsages" | "timeEntries" | "invoiceItems">,
): ProjectCostCents {
  return {
    usageCents: usageCostCents(input.materialUsages),
    laborCents: input.timeEntries.reduce((sum, entry) => sum + eurosToCents(finiteOrZero(entry.laborCost)), 0),
    revenueCents: documentTotals(
      input.invoiceItems.map((item) => ({ quantity: finiteOrZero(item.quantity), unitPrice: finiteOrZero(item.unitPrice) })),
      0,
    ).netCents,
  };
}

export function buildPostCalculationFigures(input: PostCalculationInput): PostCalculationFigures {
  const materials = postCalculationMaterialRows(input);
  const materialCents = materials.reduce((sum, row) => sum + lineCents(row.actual, row.price), 0);
  const { usageCents, laborCents, revenueCents } = projectCostCents(input);
  const totalCents = usageCents + laborCents;
  const profitCents = revenueCents - totalCents;
  const actualMinutes = input.timeEntries.reduce((sum, entry) => sum + Math.round(finiteOrZero(entry.workMinutes)), 0);
  const figures: PostCalculationFigures = {
    projectNumber: numberText(input.project.projectNumber),
    title: String(input.project.title ?? ""),
    customerName: reportCustomerName(input.customer),
    plannedHours: noNegativeZero(Math.round(finiteOrZero(input.plannedHours) * 60)) / 60,
    actualHours: actualMinutes / 60,
    materials,
    materialCost: centsToEuros(materialCents),
    laborCost: centsToEuros(laborCents),
    totalCost: centsToEuros(totalCents),
    revenue: centsToEuros(revenueCents),
    profit: centsToEuros(profitCents),
    margin: revenueCents > 0 ? noNegativeZero((profitCents / revenueCents) * 100) : 0,
  };
  if (input.project.quoteNumber !== null && input.project.quoteNumber !== undefined) {
    figures.quoteNumber = String(input.project.quoteNumber);
  }
  return figures;
}

// Differences of the printed figures, each in its exact unit.
function hoursDifferenceText(planned: number, actual: number): string {
  const minutes = Math.round(planned * 60) - Math.round(actual * 60);
  return formatHoursText(noNegativeZero(minutes) / 60);
}

// Exactly two decimals and a decimal point, without grouping (1234.50).
function pointTwoDecimals(hundredthsValue: number): string {
  return (noNegativeZero(hundredthsValue) / 100).toFixed(2);
}

function pad(value: number): string {
  return String(value).padStart(2, "0");
}

// "05.03.25, 14:07", laid out by hand: ICU versions disagree on the comma.
export function shortDateTimeText(moment: Date): string {
  return `${pad(moment.getDate())}.${pad(moment.getMonth() + 1)}.${pad(moment.getFullYear() % 100)}, ${pad(moment.getHours())}:${pad(moment.getMinutes())}`;
}

function shortDateText(moment: Date): string {
  return `${pad(moment.getDate())}.${pad(moment.getMonth() + 1)}.${pad(moment.getFullYear() % 100)}`;
}

const POST_CALCULATION_CSS = `
@page { size: A4 portrait; margin: 15mm; }
body { font-family: Arial, sans-serif; font-size: 10pt; color: #111827; }
h1 { font-size: 20pt; border-bottom: 2px solid #2563eb; padding-bottom: 8px; margin: 0 0 8px; }
h2 { font-size: 13pt; margin: 20px 0 8px; }
table { width: 100%; border-collapse: collapse; }
th { background: #f3f4f6; text-align: left; }
th, td { border-bottom: 1px solid #d1d5db; padding: 6px; }
.box { border: 1px solid #d1d5db; padding: 10px; margin-top: 10px; }
.notes { height: 70px; }
.signatures { display: flex; justify-content: space-between; margin-top: 50px; }
.signatures div { width: 40%; border-top: 1px solid #111827; padding-top: 4px; }
`;

export function buildPostCalculationHtml(figures: PostCalculationFigures, now: Date = new Date()): string {
  const rows = figures.materials
    .map((row) => {
      const planned = hundredths(row.planned);
      const actual = hundredths(row.actual);
      return `<tr><td>${escapeHtml(row.name)}</td><td>${escapeHtml(row.unit)}</td><td>${pointTwoDecimals(planned)}</td><td>${pointTwoDecimals(actual)}</td><td>${pointTwoDecimals(planned - actual)}</td><td>${escapeHtml(formatEuro(centsToEuros(lineCents(row.actual, row.price))))}</td></tr>`;
    })
    .join("");
  const euro = (value: number) => escapeHtml(formatEuro(value));
  return `${documentHead(`Nachkalkulation ${figures.projectNumber}`, POST_CALCULATION_CSS)}<body>
<h1>Nachkalkulation</h1>
<div class="info">
<div>Projekt: ${escapeHtml(figures.projectNumber)}</div>
<div>${escapeHtml(figures.title)}</div>
<div>Kunde: ${escapeHtml(figures.customerName)}</div>
<div>Angebot: ${escapeHtml(figures.quoteNumber ?? "-")}</div>
<div>Erstellt: ${escapeHtml(shortDateTimeText(now))}</div>
</div>
<h2>Arbeitszeit</h2>
<table><thead><tr><th>Soll Stunden</th><th>Ist Stunden</th><th>Differenz</th></tr></thead>
<tbody><tr><td>${escapeHtml(formatHoursText(figures.plannedHours))}</td><td>${escapeHtml(formatHoursText(figures.actualHours))}</td><td>${escapeHtml(hoursDifferenceText(figures.plannedHours, figures.actualHours))}</td></tr></tbody></table>
<h2>Materialverbrauch</h2>
<table><thead><tr><th>Material</th><th>Einheit</th><th>Soll</th><th>Ist</th><th>Differenz</th><th>Kosten</th></tr></thead>
<tbody>${rows}</tbody></table>
<h2>Kosten</h2>
<div class="box">
<div>Materialkosten Ist: ${euro(figures.materialCost)}</div>
<div>Lohnkosten Ist: ${euro(figures.laborCost)}</div>
<div><strong>Gesamtkosten: ${euro(figures.totalCost)}</strong></div>
</div>
<h2>Ergebnis</h2>
<div class="box">
<div>Rechnungsumsatz: ${euro(figures.revenue)}</div>
<div>Gesamtkosten: ${euro(figures.totalCost)}</div>
<div><strong>Rohergebnis: ${euro(figures.profit)}</strong></div>
<div>Marge: ${pointTwoDecimals(hundredths(figures.margin))} %</div>
</div>
<div class="box notes">Bemerkungen:</div>
<div class="signatures"><div>Auftragnehmer</div><div>Kunde</div></div>
</body></html>`;
}

export function postCalculationFileName(projectNumber: string): string {
  return `Nachkalkulation-${projectNumber}.pdf`;
}

export function workPlanFileName(projectNumber: string): string {
  return `Arbeitsplan-${projectNumber}.pdf`;
}

export function savePostCalculationPdf(fileName: string, html: string): Promise<boolean> {
  return savePdfDialog(fileName, html);
}

export function saveWorkPlanPdf(fileName: string, html: string): Promise<boolean> {
  return savePdfDialog(fileName, html);
}

function addressLine(address: Partial<AddressParts> | null | undefined): string {
  if (!address) return NO_NAME;
  const street = address.street ?? "";
  const houseNumber = address.houseNumber ?? "";
  const postalCode = address.postalCode ?? "";
  const city = address.city ?? "";
  if ([street, houseNumber, postalCode, city].every((part) => part.trim() === "")) return NO_NAME;
  return `${street} ${houseNumber}, ${postalCode} ${city}`.trim();
}

export function buildWorkPlanData(input: WorkPlanInput): WorkPlanData {
  const site = input.project.siteAddressId
    ? input.customerAddresses.find((address) => address.id === input.project.siteAddressId)
    : undefined;
  return {
    projectNumber: numberText(input.project.projectNumber),
    title: String(input.project.title ?? ""),
    customerName: reportCustomerName(input.customer),
    siteAddress: addressLine(site ?? input.customer),
    tasks: input.tasks.map((task) => ({
      title: task.title ?? "",
      description: task.description ?? "",
      plannedHours: finiteOrZero(task.plannedHours),
      done: Boolean(task.done),
    })),
  };
}

const WORK_PLAN_CSS = `
@page { size: A4 portrait; margin: 15mm; }
body { font-family: Arial, sans-serif; font-size: 10pt; color: #111827; }
h1 { font-size: 20pt; border-bottom: 2px solid #2563eb; padding-bottom: 8px; margin: 0 0 14px; }
h2 { font-size: 13pt; margin: 20px 0 8px; }
table.head { border-collapse: collapse; }
table.head td { padding: 2px 0; vertical-align: top; }
table.head td.label { width: 38mm; font-weight: bold; }
.task { border: 1px solid #d1d5db; padding: 8px; margin-bottom: 8px; page-break-inside: avoid; break-inside: avoid; }
.task-row { display: flex; align-items: flex-start; }
.check { width: 9mm; font-size: 15pt; font-family: "DejaVu Sans", sans-serif; line-height: 1; }
.task-title { flex: 1; font-weight: bold; }
.task-hours { width: 28mm; text-align: right; font-weight: bold; }
.task-description { margin: 4px 0 0 27px; white-space: pre-wrap; }
.total { text-align: right; font-weight: bold; font-size: 11pt; margin-top: 10px; }
.notes { page-break-inside: avoid; break-inside: avoid; }
.notes .line { height: 9mm; border-bottom: 1px solid #9ca3af; }
.footer { text-align: right; font-size: 8pt; color: #6b7280; margin-top: 16px; }
`;

function hoursNumberText(hours: number): string {
  return `${germanQuantity(hours)} Std.`;
}

export function buildWorkPlanHtml(data: WorkPlanData, now: Date = new Date()): string {
  const tasks =
    data.tasks.length === 0
      ? "<p>Keine Arbeitsschritte vorhanden.</p>"
      : data.tasks
          .map((task, index) => {
            const title = task.title.trim() === "" ? "Arbeitsschritt" : task.title;
            const description =
              task.description === "" ? "" : `<div class="task-description">${escapeHtml(task.description)}</div>`;
            return `<div class="task"><div class="task-row"><div class="check">${task.done ? "\u2611" : "\u2610"}</div><div class="task-title">${index + 1}. ${escapeHtml(title)}</div><div class="task-hours">${escapeHtml(hoursNumberText(task.plannedHours))}</div></div>${description}</div>`;
          })
          .join("\n");
  const totalHours = cleanSum(data.tasks.map((task) => task.plannedHours));
  const head = [
    ["Projekt-Nr.", data.projectNumber],
    ["Projekt", data.title],
    ["Kunde", data.customerName],
    ["Baustelle", data.siteAddress],
  ]
    .map(([label, value]) => `<tr><td class="label">${escapeHtml(label)}</td><td>${escapeHtml(value)}</td></tr>`)
    .join("");
  return `${documentHead(`Arbeitsplan ${data.projectNumber}`, WORK_PLAN_CSS)}<body>
<h1>Arbeitsplan</h1>
<table class="head">${head}</table>
<h2>Aufgaben &amp; Arbeitsschritte</h2>
${tasks}
<div class="total">Geplante Arbeitszeit gesamt: ${escapeHtml(hoursNumberText(totalHours))}</div>
<div class="notes"><h2>Notizen / Besonderheiten auf der Baustelle</h2><div class="line"></div><div class="line"></div><div class="line"></div><div class="line"></div></div>
<div class="footer">Arbeitsplan erstellt am ${escapeHtml(shortDateText(now))}</div>
</body></html>`;
}
