import type { Dispatch, SetStateAction } from "react";
import { PrinterSelect } from "../../documents/PrinterSelect";
import { ListPrintActions, ListPrintHeader, useListPrint } from "../../documents/listPrint";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { NumberField } from "./calculationFields";
import { ModalHeader, StatusNote } from "../../components/pageParts";
import type { FieldProblems } from "../../components/fieldProblems";
import type { CatalogService, ServiceBulkChange } from "./services";
import { SERVICE_LIST_PDF_NAME, SERVICE_LIST_TITLE, serviceReportColumns } from "./servicesList";

// The print window and the mass-change window of the services page.

export interface ServicesPrintWindowProps {
  rows: readonly CatalogService[];
  markedCount: number;
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function ServicesPrintWindow({ rows, markedCount, printer, onPrinterChange, onClose }: ServicesPrintWindowProps) {
  const hasRows = rows.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer,
    choose: onPrinterChange,
    hasRows,
    texts: {
      logName: "Leistungsliste",
      emptySave: "Es sind keine Leistungen zum Speichern vorhanden.",
      emptyPrint: "Es sind keine Leistungen zum Drucken vorhanden.",
      saved: "Leistungsliste wurde als PDF gespeichert.",
      sent: (target, answer) => `Leistungsliste wurde an ${target} gesendet. ${answer}`,
      saveFailed: "PDF konnte nicht gespeichert werden",
      printFailed: "Druckfehler",
    },
    savePdf: () => saveListReportPdf(SERVICE_LIST_PDF_NAME, SERVICE_LIST_TITLE, rows, serviceReportColumns),
    print: (target) => printListReport(target, SERVICE_LIST_TITLE, rows, serviceReportColumns, 1, "landscape"),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-label="Leistungsliste drucken">
        <ListPrintHeader title="Leistungsliste drucken" count={`${rows.length} Leistung(en)`} closeDisabled={busy} onClose={onClose} />
        <div className="modal-body form-body">
          <p className="muted">
            {markedCount > 0
              ? `Gedruckt werden die ${markedCount} markierten Leistungen.`
              : "Gedruckt werden alle aktuell gefilterten Leistungen."}
          </p>
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <PrinterSelect printers={printers} value={printer} onChange={onPrinterChange} disabled={busy} />
            </label>
          </div>
          <ListPrintActions
            message={message}
            messageClassName="info-box"
            className="modal-footer"
            busy={busy}
            printer={printer}
            hasRows={hasRows}
            onClose={onClose}
            onSave={() => void save()}
            onPrint={() => void send()}
          />
        </div>
      </div>
    </div>
  );
}

// --- mass change --------------------------------------------------------------

export type BulkField = keyof ServiceBulkChange;

export interface BulkValues {
  timePerUnit: number;
  hourlyRate: number;
  equipmentCost: number;
  otherCost: number;
  markupPercent: number;
  salePrice: number;
  unit: string;
  active: boolean;
}

export const initialBulkValues: BulkValues = {
  timePerUnit: 0,
  hourlyRate: 0,
  equipmentCost: 0,
  otherCost: 0,
  markupPercent: 0,
  salePrice: 0,
  unit: "m²",
  active: true,
};

const NUMBER_FIELDS: Array<[Exclude<BulkField, "unit" | "active">, string]> = [
  ["timePerUnit", "Zeitansatz je Einheit (Min.)"],
  ["hourlyRate", "Stunden-Verrechnungssatz (€)"],
  ["equipmentCost", "Betriebsmittelkosten (€)"],
  ["otherCost", "Sonstige Kosten (€)"],
  ["markupPercent", "Zuschlag (%)"],
  ["salePrice", "Verkaufspreis (€)"],
];

// Only the ticked fields.
export function bulkChangeOf(ticked: ReadonlySet<BulkField>, values: BulkValues): ServiceBulkChange {
  const change: ServiceBulkChange = {};
  for (const [field] of NUMBER_FIELDS) if (ticked.has(field)) change[field] = values[field];
  if (ticked.has("unit")) change.unit = values.unit;
  if (ticked.has("active")) change.active = values.active;
  return change;
}

export interface ServicesBulkWindowProps {
  count: number;
  ticked: ReadonlySet<BulkField>;
  values: BulkValues;
  // The page's message: a refused or failed apply is read here, where the
  // window covers the page.
  message: string;
  onTick: (field: BulkField, on: boolean) => void;
  onValues: (values: BulkValues) => void;
  onApply: () => void;
  onClose: () => void;
  problems: FieldProblems;
}

export function ServicesBulkWindow({ count, ticked, values, message, onTick, onValues, onApply, onClose, problems }: ServicesBulkWindowProps) {
  const tick = (field: BulkField, label: string) => (
    <input type="checkbox" aria-label={`${label} ändern`} checked={ticked.has(field)} onChange={(e) => onTick(field, e.target.checked)} />
  );
  return (
    <div className="modal-backdrop">
      <div className="modal service-bulk-modal" role="dialog" aria-modal="true" aria-label="Massenänderung Leistungen">
        <ModalHeader title="Massenänderung Leistungen" subtitle={`${count} Leistungen ausgewählt`} onClose={onClose} />
        <div className="modal-body form-body">
          <StatusNote message={message} />
          <p className="muted">Nur aktivierte Felder werden geändert. Alle anderen Werte bleiben unverändert.</p>
          <div className="service-bulk-fields">
            {NUMBER_FIELDS.map(([field, label]) => (
              <div key={field} className="service-bulk-row">
                {tick(field, label)}
                {/* An unticked field is not applied, so its entry holds nothing up
                    until it is ticked again. */}
                <NumberField
                  label={label}
                  disabled={!ticked.has(field)}
                  unread={!ticked.has(field)}
                  problems={problems}
                  value={values[field]}
                  onChange={(value) => onValues({ ...values, [field]: value })}
                />
              </div>
            ))}
            <div className="service-bulk-row">
              {tick("unit", "Einheit")}
              <label>
                Einheit
                <input type="text" disabled={!ticked.has("unit")} value={values.unit} onChange={(e) => onValues({ ...values, unit: e.target.value })} />
              </label>
            </div>
            <div className="service-bulk-row">
              {tick("active", "Aktiv")}
              <label>
                Aktiv
                <select
                  disabled={!ticked.has("active")}
                  value={values.active ? "yes" : "no"}
                  onChange={(e) => onValues({ ...values, active: e.target.value === "yes" })}
                >
                  <option value="yes">Ja</option>
                  <option value="no">Nein</option>
                </select>
              </label>
            </div>
          </div>
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={onApply}>
              {`${count} Leistungen ändern`}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
