import { useState } from "react";
import type { FieldProblems } from "../../components/fieldProblems";
import { ErrorAlert, StatusNote, usePageAnswer } from "../../components/pageParts";
import type { Customer } from "../customers/customers";
import type { DocumentItem } from "../quotes/documentItems";
import { DEFAULT_QUOTE_PRINT_SETTINGS, DocumentPrintDialog, type QuotePrintSettings } from "../quotes/PrintOptionsModal";
import type { Invoice } from "./invoices";
import { invoicePrintAdapter } from "./invoicePrinting";

// The page's messages and its print dialog, shown above the list and in the
// editor alike: one answer at a time, the last action's. The print settings
// chosen last stay for the next printout.

export type InvoiceNotices = ReturnType<typeof useInvoiceNotices>;

export function useInvoiceNotices(customers: readonly Customer[], letterheadMode: string) {
  const { info, error, setInfo, setError, clear } = usePageAnswer();
  const [printRequest, setPrintRequest] = useState<{ invoice: Invoice; items: DocumentItem[] } | null>(null);
  const [printSettings, setPrintSettings] = useState<QuotePrintSettings>(DEFAULT_QUOTE_PRINT_SETTINGS);

  function openPrintDialog(invoice: Invoice, items: DocumentItem[]) {
    clear();
    setPrintRequest({ invoice, items });
  }

  // In the editor, a refusal of one of its fields leaves once the field reads.
  const viewFor = (problems?: readonly FieldProblems[]) => (
    <>
      <StatusNote message={info} />
      <ErrorAlert message={error} problems={problems} />
      {printRequest && (
        <DocumentPrintDialog
          adapter={invoicePrintAdapter(printRequest.invoice, printRequest.items.length, customers, letterheadMode)}
          onClose={() => setPrintRequest(null)}
          onInfo={setInfo}
          onError={setError}
          printSettings={printSettings}
          onPrintSettingsChange={setPrintSettings}
        />
      )}
    </>
  );

  return { view: viewFor(), viewFor, setError, setInfo, clear, openPrintDialog };
}
