import type { Dispatch, SetStateAction } from "react";
import { ListPrintDialog, initialListPrintSettings, type ListPrintSettings } from "../../documents/listPrintDialog";
import type { Customer } from "./customers";
import { CUSTOMER_LIST_PDF_NAME, CUSTOMER_LIST_TITLE, customerReportColumns } from "./customersList";

export type CustomerPrintSettings = ListPrintSettings;
export const initialCustomerPrintSettings: CustomerPrintSettings = initialListPrintSettings;

export interface CustomersPrintDialogProps {
  // The search matches, ordered by number: exactly what is printed.
  customers: readonly Customer[];
  settings: CustomerPrintSettings;
  onSettingsChange: Dispatch<SetStateAction<CustomerPrintSettings>>;
  onClose: () => void;
}

export function CustomersPrintDialog({ customers, settings, onSettingsChange, onClose }: CustomersPrintDialogProps) {
  return (
    <ListPrintDialog
      rows={customers}
      columns={customerReportColumns}
      reportTitle={CUSTOMER_LIST_TITLE}
      dialogTitle="Kundenliste drucken"
      pdfFileName={CUSTOMER_LIST_PDF_NAME}
      count={`${customers.length} Kunde(n)`}
      texts={{
        logName: "Kundenliste",
        emptySave: "Es sind keine Kunden zum Speichern vorhanden.",
        emptyPrint: "Es sind keine Kunden zum Drucken vorhanden.",
        saved: "Kundenliste wurde als PDF gespeichert.",
        sent: (printer, answer) => `Kundenliste wurde an ${printer} gesendet. ${answer}`,
        saveFailed: "PDF konnte nicht gespeichert werden",
        printFailed: "Kundenliste konnte nicht gedruckt werden",
      }}
      modalClassName="customer-modal"
      titleId="customer-print-title"
      settings={settings}
      onSettingsChange={onSettingsChange}
      onClose={onClose}
    />
  );
}
