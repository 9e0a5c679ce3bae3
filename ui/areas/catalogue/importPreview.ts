import { nowIso } from "../../lib/format";
import { listMaterials } from "../materials/materials";
import type { Material } from "../materials/materialRecord";
import { nextArticleNumber } from "../materials/newMaterialRecords";
import { BulkUpsertStopped, bulkUpsertMaterials } from "../materials/materialBulkUpsert";
import { calculateService, listServices, saveService, type CatalogService } from "../services/services";
import type { ImportedMaterial, ImportedService } from "./catalogueRecords";
import type { TenderPosition } from "./gaebTender";

// What a catalogue file or a tender would change, row by row, before anything
// is written; and the takeover of the rows the user keeps. Writes no SQL of
// its own: materials go through the material repository, services through
// saveService.

export type ImportSource = "DATANORM" | "GAEB";
export type ImportKind = "material" | "service";
export type ImportDecision = "new" | "update" | "duplicate";

export interface ImportPreviewRow {
  id: string;
  kind: ImportKind;
  source: ImportSource;
  externalNumber: string;
  name: string;
  description: string;
  unit: string;
  purchasePrice: number;
  salePrice: number;
  timePerUnit: number;
  hourlyRate: number;
  // Delimited material lists name the supplier; new articles keep it.
  supplier: string;
  existingId: string | null;
  decision: ImportDecision;
  selected: boolean;
}

export interface ImportProgress {
  processed: number;
  total: number;
  created: number;
  updated: number;
  skipped: number;
}

export interface ImportSummary {
  created: number;
  updated: number;
  skipped: number;
  total: number;
}

export type ImportProgressCallback = (progress: ImportProgress) => void;

const DEFAULT_IMPORT_UNIT = "Stk.";

export function normalizeImportKey(value: unknown): string {
  return String(value ?? "").trim().toLowerCase();
}

const PLAIN_NUMBER = /^(\d+)(?:\.(\d+))?$/;

// On the text, never through Number: supplier numbers of twenty digits would
// round onto each other, and "1e3" is an article number, not a thousand.
export function normalizeImportNumber(value: unknown): string {
  const text = String(value ?? "").trim();
  const match = PLAIN_NUMBER.exec(text);
  if (!match) return text.toLowerCase();
  const whole = match[1].replace(/^0+/, "") || "0";
  const fraction = (match[2] ?? "").replace(/0+$/, "");
  return fraction === "" ? whole : `${whole}.${fraction}`;
}

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function amount(...candidates: unknown[]): number {
  for (const candidate of candidates) {
    if (candidate === null || candidate === undefined) continue;
    const value = Number(candidate);
    return Number.isFinite(value) ? value : 0;
  }
  return 0;
}

// The first record per key, built once: a file of 20,000 rows against a
// catalogue of 20,000 must not compare every row with every record. Blank
// keys identify nothing and are left out.
function firstByKey<T>(records: readonly T[], key: (record: T) => string): Map<string, T> {
  const map = new Map<string, T>();
  for (const record of records) {
    const value = key(record);
    if (value !== "" && !map.has(value)) map.set(value, record);
  }
  return map;
}

// The fields both kinds of row share; the kinds add their own figures.
function previewRow(
  source: ImportSource,
  kind: ImportKind,
  index: number,
  externalNumber: string,
  record: { name?: string; description?: string; unit?: string; salePrice?: number; unitPrice?: number },
  match: { id: string } | null,
  decision: ImportDecision,
): ImportPreviewRow {
  return {
    id: `${source}-${kind}-${index}`,
    kind,
    source,
    externalNumber,
    name: text(record.name),
    description: text(record.description),
    unit: text(record.unit) || DEFAULT_IMPORT_UNIT,
    purchasePrice: 0,
    salePrice: amount(record.salePrice, record.unitPrice),
    timePerUnit: 0,
    hourlyRate: 0,
    supplier: "",
    existingId: match?.id ?? null,
    decision,
    selected: decision !== "duplicate",
  };
}

type MaterialRecord = Partial<ImportedMaterial> & { unitPrice?: number };

export async function classifyMaterialImport(
  source: ImportSource,
  records: readonly MaterialRecord[],
): Promise<ImportPreviewRow[]> {
  const materials = await listMaterials();
  const byNumber = firstByKey(materials, (material) => text(material.articleNumber));
  const byName = firstByKey(materials, (material) => normalizeImportKey(material.name));

  return records.map((record, index) => {
    const externalNumber = text(record.articleNumber);
    const name = text(record.name);
    const match =
      (externalNumber !== "" ? byNumber.get(externalNumber) : undefined) ?? byName.get(normalizeImportKey(name));
    return {
      ...previewRow(source, "material", index, externalNumber, record, match ?? null, match ? "duplicate" : "new"),
      purchasePrice: amount(record.purchasePrice, record.unitPrice),
      supplier: text(record.supplier).trim(),
    };
  });
}

type ServiceRecord = Partial<ImportedService> & Partial<Pick<TenderPosition, "ordinal" | "unitPrice">>;

function serviceExternalNumber(record: ServiceRecord): string {
  if (record.serviceNumber !== undefined && record.serviceNumber !== null) return text(record.serviceNumber);
  return text(record.ordinal);
}

export async function classifyServiceImport(
  source: ImportSource,
  records: readonly ServiceRecord[],
): Promise<ImportPreviewRow[]> {
  const services = await listServices();
  const byNumber = firstByKey(services, (service) => text(service.serviceNumber));
  const byNormalNumber = firstByKey(services, (service) => normalizeImportNumber(service.serviceNumber));
  const byName = firstByKey(services, (service) => normalizeImportKey(service.name));

  return records.map((record, index) => {
    const externalNumber = serviceExternalNumber(record);
    const name = text(record.name);
    const exact = externalNumber !== "" ? byNumber.get(externalNumber) : undefined;
    // Only a number that differs in its spelling alone (0100 for 100) marks
    // the same service to be brought up to date.
    const renumbered = exact ? undefined : byNormalNumber.get(normalizeImportNumber(externalNumber));
    const match = exact ?? renumbered ?? byName.get(normalizeImportKey(name));
    const decision: ImportDecision = !match ? "new" : renumbered ? "update" : "duplicate";
    return {
      ...previewRow(source, "service", index, externalNumber, record, match ?? null, decision),
      timePerUnit: amount(record.timePerUnit),
      hourlyRate: amount(record.hourlyRate),
    };
  });
}

// Hands out the numbers of rows that bring none: one above the largest number
// stored and the largest number the same run will write itself, so a row
// without number never takes the number a later row of the file carries.
function numberSequence(stored: readonly string[], work: readonly ImportPreviewRow[], kind: ImportKind) {
  const taken = [...stored, ...work.filter((row) => row.kind === kind).map((row) => row.externalNumber)];
  let next = nextArticleNumber(taken.map((articleNumber) => ({ articleNumber })));
  return () => {
    const number = next;
    next = nextArticleNumber([{ articleNumber: number }]);
    return number;
  };
}

function newImportedMaterial(row: ImportPreviewRow, articleNumber: string, stamp: string): Material {
  return {
    id: crypto.randomUUID(),
    articleNumber,
    name: row.name,
    description: row.description,
    unit: row.unit,
    purchasePrice: row.purchasePrice,
    freightPercent: 0,
    calculationPurchasePrice: row.purchasePrice,
    materialMarkupPercent: 0,
    calculatedSalePrice: row.salePrice,
    salePrice: row.salePrice,
    stockQuantity: 0,
    minimumStock: 0,
    isStockItem: false,
    supplier: row.supplier ?? "",
    active: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

// An update takes over what the file says of the work (time, rate, price,
// even 0 when it says nothing, and its spelling of the number) and keeps the
// firm's own calculation around it.
function importedService(
  row: ImportPreviewRow,
  existing: CatalogService | undefined,
  serviceNumber: string,
  stamp: string,
): CatalogService {
  const record = {
    timePerUnit: amount(row.timePerUnit),
    hourlyRate: amount(row.hourlyRate),
    equipmentCost: existing?.equipmentCost ?? 0,
    otherCost: existing?.otherCost ?? 0,
    materialCost: existing?.materialCost ?? 0,
    markupPercent: existing?.markupPercent ?? 0,
  };
  return {
    ...record,
    ...calculateService(record),
    id: existing?.id ?? crypto.randomUUID(),
    serviceNumber,
    name: row.name,
    description: row.description,
    unit: row.unit,
    laborRateProfileId: existing?.laborRateProfileId ?? null,
    salePrice: amount(row.salePrice),
    active: true,
    createdAt: existing?.createdAt ?? stamp,
    updatedAt: stamp,
  };
}

// A takeover that failed part way, with how many rows it had stored by then.
export class TakeoverStopped extends Error {
  constructor(
    readonly stored: number,
    readonly toStore: number,
    readonly failure: unknown,
  ) {
    super(failure instanceof Error ? failure.message : String(failure));
    this.name = "TakeoverStopped";
  }
}

// No transaction around the whole, by design: a takeover of thousands of rows
// keeps what it wrote when a later row fails, and the caller hears how much
// that was. Services are written one by one while the loop runs, the
// materials in batches after it.
export async function applyImportPreview(
  rows: readonly ImportPreviewRow[],
  onProgress?: ImportProgressCallback,
): Promise<ImportSummary> {
  const [materials, services] = await Promise.all([listMaterials(), listServices()]);
  const servicesById = new Map(services.map((service) => [service.id, service]));
  const work = rows.filter((row) => row.selected);
  const nextMaterialNumber = numberSequence(
    materials.map((material) => material.articleNumber),
    work,
    "material",
  );
  const nextServiceNumber = numberSequence(
    services.map((service) => service.serviceNumber),
    work,
    "service",
  );

  const progress: ImportProgress = { processed: 0, total: work.length, created: 0, updated: 0, skipped: 0 };
  const report = () => onProgress?.({ ...progress });
  report();

  const stamp = nowIso();
  const toStore = work.filter((row) => row.decision !== "duplicate").length;
  const collected: Material[] = [];
  for (const row of work) {
    if (row.decision === "duplicate") {
      progress.skipped += 1;
      progress.processed += 1;
      report();
      continue;
    }
    const number = text(row.externalNumber).trim();
    if (row.kind === "material") {
      collected.push(newImportedMaterial(row, number || nextMaterialNumber(), stamp));
      continue;
    }
    const existing = row.decision === "update" && row.existingId ? servicesById.get(row.existingId) : undefined;
    try {
      await saveService(importedService(row, existing, number || nextServiceNumber(), nowIso()));
    } catch (failure) {
      throw new TakeoverStopped(progress.created + progress.updated, toStore, failure);
    }
    if (existing) progress.updated += 1;
    else progress.created += 1;
    progress.processed += 1;
    report();
  }

  if (collected.length > 0) {
    // Every collected material is new, so the written ones are the created.
    try {
      await bulkUpsertMaterials(collected, (written) => {
        onProgress?.({ ...progress, processed: progress.processed + written, created: progress.created + written });
      });
    } catch (failure) {
      const written = failure instanceof BulkUpsertStopped ? failure.written : 0;
      const cause = failure instanceof BulkUpsertStopped ? failure.failure : failure;
      throw new TakeoverStopped(progress.created + progress.updated + written, toStore, cause);
    }
    progress.processed += collected.length;
    progress.created += collected.length;
    report();
  }

  return { created: progress.created, updated: progress.updated, skipped: progress.skipped, total: rows.length };
}
