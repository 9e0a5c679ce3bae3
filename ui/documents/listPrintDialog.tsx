import { useCallback, type Dispatch, type SetStateAction } from "react";
import { useFieldProblems, useFieldProblemsRevision } from "../components/fieldProblems";
import { NumberField } from "../components/NumberField";
import { ListPrintActions, ListPrintHeader, ListPrinterSelect, useListPrint, type ListPrintTexts } from "./listPrint";
import { printListReport, saveListReportPdf, type ListReportColumn } from "./listReport";
import type { PrintOrientation } from "./printerCommands";

// The print dialog of a list page that lets the user pick printer,
// orientation and copies: the customers' and the projects' lists. The choices
// outlive the dialog (the page keeps them), so opening it again keeps the
// printer, the orientation and the copies of the last time.

export interface ListPrintSettings {
  printer: string;
  orientation: PrintOrientation;
  copies: number;
}

export const initialListPrintSettings: ListPrintSettings = { printer: "", orientation: "landscape", copies: 1 };

export const COPIES_MAX = 99;

export function clampCopies(entry: string | number): number {
  const value = typeof entry === "number" ? entry : entry.trim() === "" ? Number.NaN : Number(entry);
  if (!Number.isFinite(value)) return 1;
  return Math.min(COPIES_MAX, Math.max(1, Math.trunc(value)));
}

export interface ListPrintDialogProps<Row> {
  // Exactly what is printed, in its order.
  rows: readonly Row[];
  columns: readonly ListReportColumn<Row>[];
  // The report's heading, and the dialog's title.
  reportTitle: string;
  dialogTitle: string;
  pdfFileName: string;
  count: string;
  texts: ListPrintTexts;
  modalClassName: string;
  titleId: string;
  settings: ListPrintSettings;
  onSettingsChange: Dispatch<SetStateAction<ListPrintSettings>>;
  onClose: () => void;
}

export function ListPrintDialog<Row>({
  rows,
  columns,
  reportTitle,
  dialogTitle,
  pdfFileName,
  count,
  texts,
  modalClassName,
  titleId,
  settings,
  onSettingsChange,
  onClose,
}: ListPrintDialogProps<Row>) {
  const choose = useCallback(
    (pick: (current: string) => string) =>
      onSettingsChange((current) => {
        const printer = pick(current.printer);
        return printer === current.printer ? current : { ...current, printer };
      }),
    [onSettingsChange],
  );
  const hasRows = rows.length > 0;
  const problems = useFieldProblems();
  useFieldProblemsRevision(problems);
  const { busy, printers, message, setMessage, save, send } = useListPrint({
    printer: settings.printer,
    choose,
    hasRows,
    texts,
    savePdf: () => saveListReportPdf(pdfFileName, reportTitle, rows, columns),
    print: (printer) => printListReport(printer, reportTitle, rows, columns, settings.copies, settings.orientation),
  });

  return (
    <div className="modal-backdrop">
      <div className={`modal ${modalClassName}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <ListPrintHeader title={dialogTitle} titleId={titleId} count={count} onClose={onClose} />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <ListPrinterSelect
                printers={printers}
                value={settings.printer}
                onChange={(printer) => onSettingsChange((current) => ({ ...current, printer }))}
              />
            </label>
            <label>
              Ausrichtung
              <select
                value={settings.orientation}
                onChange={(event) => {
                  const orientation: PrintOrientation = event.target.value === "portrait" ? "portrait" : "landscape";
                  onSettingsChange((current) => ({ ...current, orientation }));
                }}
              >
                <option value="portrait">Hochformat</option>
                <option value="landscape">Querformat</option>
              </select>
            </label>
            <label>
              Exemplare
              <NumberField
                label="Exemplare"
                min={1}
                max={COPIES_MAX}
                decimals={0}
                required
                problems={problems}
                value={settings.copies}
                onChange={(entered) => {
                  const copies = clampCopies(entered ?? 1);
                  onSettingsChange((current) => ({ ...current, copies }));
                }}
              />
            </label>
          </div>
          <ListPrintActions
            message={problems.stillShown(message)}
            messageClassName="info-box"
            className="modal-footer"
            busy={busy}
            printer={settings.printer}
            hasRows={hasRows}
            onClose={onClose}
            onSave={save}
            onPrint={() => {
              // A refused entry would otherwise print the last number that was read.
              const refusal = problems.showFirst();
              if (refusal) setMessage(refusal);
              else void send();
            }}
          />
        </div>
      </div>
    </div>
  );
}
