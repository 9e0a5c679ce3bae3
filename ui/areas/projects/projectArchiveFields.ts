import { formatGermanNumber } from "../../lib/germanNumber";

// The fields of each kind of row the project archive's restore writes, with
// the kind of value each must hold and the name the screens give it. The
// restore binds these values as they are: a list of numbers where a text
// belongs would be stored as a BLOB, which no list of the program can read
// back, and a text where a number belongs would be kept as text by SQLite.
// Keys a row carries besides these are never written and are not checked.

export type ValueKind = "text" | "number" | "flag";

interface ValueField {
  kind: ValueKind;
  label: string;
}

// A snapshot: an object whose own fields are checked in turn; `place` says
// where it sits, given the place of the row holding it.
interface RecordField {
  kind: "record";
  label: string;
  fields: RowFields;
  place: (outer: string) => string;
}

// A list of objects inside a snapshot; `place` names its n-th entry (from 1).
interface ListField {
  kind: "list";
  label: string;
  fields: RowFields;
  place: (outer: string, n: number) => string;
}

type Field = ValueField | RecordField | ListField;
export type RowFields = Readonly<Record<string, Field>>;

const text = (label: string): ValueField => ({ kind: "text", label });
const number = (label: string): ValueField => ({ kind: "number", label });
const flag = (label: string): ValueField => ({ kind: "flag", label });

const STAMPS = { createdAt: text("Angelegt am"), updatedAt: text("Zuletzt geändert") };

export const PROJECT_FIELDS: RowFields = {
  id: text("ID"),
  projectNumber: number("Projektnummer"),
  customerId: text("Kunde"),
  quoteId: text("Aus Angebot"),
  siteAddressId: text("Baustelle"),
  status: text("Status"),
  title: text("Projektbezeichnung"),
  description: text("Projektbeschreibung"),
  startDate: text("Beginn"),
  endDate: text("Geplantes Ende"),
  completedAt: text("Abgeschlossen am"),
  ...STAMPS,
};

export const TASK_FIELDS: RowFields = {
  id: text("ID"),
  title: text("Aufgabe"),
  description: text("Beschreibung / Hinweise"),
  plannedHours: number("Std."),
  done: flag("Erledigt"),
  ...STAMPS,
};

export const ASSIGNMENT_FIELDS: RowFields = {
  id: text("ID"),
  employeeId: text("Mitarbeiter"),
  workDate: text("Datum"),
  plannedHours: number("Geplante Stunden"),
  note: text("Hinweis"),
  ...STAMPS,
};

export const TIME_ENTRY_FIELDS: RowFields = {
  id: text("ID"),
  employeeId: text("Mitarbeiter"),
  projectAssignmentId: text("Einsatz"),
  workDate: text("Datum"),
  startTime: text("Beginn"),
  endTime: text("Ende"),
  breakMinutes: number("Pause (Minuten)"),
  note: text("Hinweis / Tätigkeit"),
  ...STAMPS,
};

export const MATERIAL_USAGE_FIELDS: RowFields = {
  id: text("ID"),
  materialId: text("Material"),
  usageDate: text("Datum"),
  quantity: number("Menge"),
  costPrice: number("Kalkulatorischer Einstandspreis (€)"),
  note: text("Hinweis"),
  ...STAMPS,
};

const DOCUMENT_HEAD_FIELDS: RowFields = {
  id: text("ID"),
  customerId: text("Kunde"),
  status: text("Status"),
  headerText: text("Kopftext"),
  closingText: text("Abschlusstext"),
  vatRate: number("Mehrwertsteuer (%)"),
  ...STAMPS,
};

export const QUOTE_FIELDS: RowFields = {
  ...DOCUMENT_HEAD_FIELDS,
  quoteNumber: number("Angebotsnummer"),
  siteAddressId: text("Baustelle"),
  title: text("Bezeichnung"),
  description: text("Beschreibung"),
  validUntil: text("Gültig bis"),
};

export const INVOICE_FIELDS: RowFields = {
  ...DOCUMENT_HEAD_FIELDS,
  invoiceNumber: number("Rechnungsnummer"),
  projectId: text("Projekt"),
  invoiceType: text("Rechnungsart"),
  title: text("Rechnungsbezeichnung"),
  description: text("Hinweis / Beschreibung"),
  invoiceDate: text("Rechnungsdatum"),
  dueDate: text("Fälligkeitsdatum"),
  paymentTerms: text("Zahlungsbedingungen"),
};

const MATERIAL_SNAPSHOT_FIELDS: RowFields = {
  materialId: text("Material"),
  articleNumber: text("Art.-Nr."),
  name: text("Materialbezeichnung"),
  description: text("Beschreibung"),
  unit: text("Einheit"),
  purchasePrice: number("Einkaufspreis (€)"),
  freightPercent: number("Bezugskosten (%)"),
  calculationPurchasePrice: number("Kalkulatorischer Einstandspreis (€)"),
  materialMarkupPercent: number("Materialaufschlag (%)"),
  calculatedSalePrice: number("Kalkulierter Verkaufspreis (€)"),
  salePrice: number("Verkaufspreis (€)"),
};

const SERVICE_MATERIAL_FIELDS: RowFields = {
  materialId: text("Material"),
  name: text("Material"),
  unit: text("Einheit"),
  quantityPerUnit: number("Verbrauch"),
  price: number("Preis"),
};

const SERVICE_SNAPSHOT_FIELDS: RowFields = {
  serviceId: text("Leistung"),
  name: text("Bezeichnung"),
  unit: text("Einheit"),
  timePerUnit: number("Zeitansatz je Einheit (Min.)"),
  hourlyRate: number("Stunden-Verrechnungssatz (€)"),
  laborRateProfileId: text("Lohnkalkulationsansatz"),
  laborCost: number("Lohnkosten (€)"),
  equipmentCost: number("Betriebsmittelkosten (€)"),
  otherCost: number("Sonstige Kosten (€)"),
  materialCost: number("Materialkosten (€)"),
  baseCost: number("Kalkulationsbasis (€)"),
  markupPercent: number("Zuschlag (%)"),
  calculatedPrice: number("Kalkulierter Preis (€)"),
  salePrice: number("Verkaufspreis (€)"),
  materials: {
    kind: "list",
    label: "Hinterlegte Materialien",
    fields: SERVICE_MATERIAL_FIELDS,
    place: (outer, n) => `Material ${n} der ${outer}`,
  },
};

// Measurement rows go in through their own step; an item's fields stop there.
export const ITEM_FIELDS: RowFields = {
  id: text("ID"),
  position: number("Pos."),
  itemType: text("Positionsart"),
  description: text("Beschreibung"),
  quantity: number("Menge"),
  unit: text("Einheit"),
  unitPrice: number("Einzelpreis"),
  serviceId: text("Leistung"),
  serviceSnapshot: { kind: "record", label: "Leistung", fields: SERVICE_SNAPSHOT_FIELDS, place: (outer) => `Leistung der ${outer}` },
  materialSnapshot: { kind: "record", label: "Material", fields: MATERIAL_SNAPSHOT_FIELDS, place: (outer) => `Material der ${outer}` },
  ...STAMPS,
};

export const MEASUREMENT_FIELDS: RowFields = {
  id: text("ID"),
  sortOrder: number("Nr."),
  label: text("Beschreibung / Zweck"),
  calculationType: text("Berechnung"),
  formula: text("Freie Formel"),
  length: number("Länge"),
  width: number("Breite"),
  height: number("Höhe"),
  factor: number("Faktor"),
  sign: number("+ / -"),
  result: number("Ergebnis"),
  ...STAMPS,
};

// Nobody types a million characters into one field of the program; a file
// with such a text was made elsewhere, and the document holding it would take
// minutes to store and hang the window when opened.
export const MAX_RESTORED_TEXT_CHARS = 1_000_000;

// Counted in characters (code points): a text of at most the bound in UTF-16
// units is short enough and one of more than twice as many is too long for
// sure, so only a text in between is counted character by character.
function isOverlongText(value: string): boolean {
  if (value.length <= MAX_RESTORED_TEXT_CHARS) return false;
  if (value.length > 2 * MAX_RESTORED_TEXT_CHARS) return true;
  let count = 0;
  for (const _character of value) if (++count > MAX_RESTORED_TEXT_CHARS) return true;
  return false;
}

// What is wrong with a field: a value of another kind, or a text too long.
export interface FieldFault {
  label: string;
  place: string;
  fault: Field["kind"] | "overlong";
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function hasKind(value: unknown, kind: ValueKind): boolean {
  if (kind === "text") return typeof value === "string";
  if (kind === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === "boolean";
}

// What `judge` finds wrong with one value of the given kind, or null.
type ValueJudge = (value: unknown, kind: ValueKind) => FieldFault["fault"] | null;

// The first field of the row, snapshots included, that is not an object or
// list where one belongs or whose value `judge` finds wrong; null or absent is
// allowed everywhere, since the writes put their default in (or the table
// refuses a missing value with its own message).
function firstFault(row: Record<string, unknown>, fields: RowFields, place: string, judge: ValueJudge): FieldFault | null {
  for (const [key, field] of Object.entries(fields)) {
    const value = row[key];
    if (value === null || value === undefined) continue;
    if (field.kind === "record") {
      if (!isRecord(value)) return { label: field.label, place, fault: "record" };
      const inner = firstFault(value, field.fields, field.place(place), judge);
      if (inner) return inner;
    } else if (field.kind === "list") {
      if (!Array.isArray(value)) return { label: field.label, place, fault: "list" };
      for (const [index, entry] of value.entries()) {
        const entryPlace = field.place(place, index + 1);
        if (!isRecord(entry)) return { label: field.label, place: entryPlace, fault: "record" };
        const inner = firstFault(entry, field.fields, entryPlace, judge);
        if (inner) return inner;
      }
    } else {
      const fault = judge(value, field.kind);
      if (fault) return { label: field.label, place, fault };
    }
  }
  return null;
}

// The first field of the row that holds a value of the wrong kind.
export function wrongKindField(row: Record<string, unknown>, fields: RowFields, place: string): FieldFault | null {
  return firstFault(row, fields, place, (value, kind) => (hasKind(value, kind) ? null : kind));
}

// The first text of the row beyond the bound. The row's kinds were checked
// before.
export function overlongField(row: Record<string, unknown>, fields: RowFields, place: string): FieldFault | null {
  return firstFault(row, fields, place, (value, kind) =>
    kind === "text" && typeof value === "string" && isOverlongText(value) ? "overlong" : null,
  );
}

const FAULT_TEXTS: Record<FieldFault["fault"], string> = {
  overlong: `hat mehr als ${formatGermanNumber(MAX_RESTORED_TEXT_CHARS, 0)} Zeichen`,
  text: "ist kein Text",
  number: "ist keine Zahl",
  flag: "ist weder ja noch nein",
  record: "enthält keine lesbaren Angaben",
  list: "ist keine Liste",
};

export function fieldFaultText(document: string, { label, place, fault }: FieldFault): string {
  const where = place === "" ? "" : ` (${place})`;
  return `${document} kann nicht wiederhergestellt werden: das Feld „${label}“${where} ${FAULT_TEXTS[fault]}.`;
}
