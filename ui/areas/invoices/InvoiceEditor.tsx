import { FileText, Printer } from "lucide-react";
import { useRef, useState } from "react";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { eurosToCents } from "../../lib/money";
import { useFieldProblems } from "../../components/fieldProblems";
import { useUnsavedChanges } from "../../components/unsavedChanges";
import type { Customer } from "../customers/customers";
import { invoiceStockSyncStatements } from "../materials/invoiceStock";
import { getPaidAmount } from "../payments/paymentMaintenance";
import type { Project } from "../projects/projects";
import { DocumentEditorHead } from "../quotes/documentEditorParts";
import { materialSnapshotToColumn, serviceSnapshotToColumn, type MeasurementRow } from "../quotes/documentItems";
import { DocumentItemEditor } from "../quotes/DocumentItemEditor";
import { checkedItemTotals, prepareItemsForStore, type CheckedTotals } from "../quotes/itemEditing";
import { listQuotes, type Quote } from "../quotes/quotes";
import { listInvoiceAudit } from "./invoiceAudit";
import { invoiceDocumentKind, pendingInvoiceKind } from "./invoiceDocumentKind";
import { InvoiceHeadFields } from "./InvoiceHeadFields";
import { InvoiceHistorySection } from "./InvoiceHistorySection";
import { listInvoiceItems } from "./invoiceItems";
import { isReplacedInvoice, listInvoiceLinks } from "./invoiceLinks";
import { InvoicePaymentsSection } from "./InvoicePaymentsSection";
import { exportEditorMeasurementSheet } from "./invoicePrinting";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import { saveInvoiceWithItems, takeOverQuoteIntoInvoice, type Invoice } from "./invoices";
import { editorInvoiceStatus, failureText, isStornoSourceIn } from "./invoicesList";
import { QuoteTakeOverDialog } from "./QuoteTakeOverDialog";
import type { InvoiceNotices } from "./useInvoiceNotices";
import type { OpenedInvoice } from "./useOpenedInvoice";

// The invoice editor: head fields, items, payments and history, and the
// actions that store, print, cancel, correct and fill the opened invoice.

export interface InvoiceEditorProps {
  opened: OpenedInvoice;
  customers: readonly Customer[];
  projects: readonly Project[];
  letterheadMode: string;
  notices: InvoiceNotices;
  reloadInvoices: () => Promise<unknown>;
  confirm: (text: string) => boolean;
  alert: (text: string) => void;
  now: () => Date;
}

export function InvoiceEditor({ opened, customers, projects, letterheadMode, notices, reloadInvoices, confirm, alert, now }: InvoiceEditorProps) {
  const [quotePicker, setQuotePicker] = useState<Quote[] | null>(null);
  const problems = useFieldProblems();
  // The payment's own: an unreadable payment amount holds no save of the invoice.
  const paymentProblems = useFieldProblems();
  const { invoice: editing, items, links, pendingRows, busy, run } = opened;
  const { setError, setInfo } = notices;
  const saveEdits = useRef<() => Promise<boolean>>(async () => true);
  const unsaved = useUnsavedChanges({
    dirty: () => editing !== null && (opened.unsaved || problems.first() !== null),
    save: () => saveEdits.current(),
    what: editing ? `Rechnung Nr. ${editing.invoiceNumber}` : "dieser Rechnung",
  });
  if (!editing) return null;

  // The invoice and its items as the storing actions write them; measurement
  // rows taken over from a quote go in the items' transaction.
  // With bookStock the stock the invoice takes out is booked in the same
  // transaction, so an issued invoice is never stored without it.
  async function storeInvoice(invoice: Invoice, rowsOfItems?: ReadonlyMap<string, MeasurementRow[]>, bookStock = false) {
    // An entry the fields could not read or an amount beyond the limit is never stored.
    const refusal = problems.showFirst() ?? checkedItemTotals(items, invoice.vatRate).problem;
    if (refusal) throw new Error(refusal);
    const stamp = nowIso();
    const stored: Invoice = { ...invoice, updatedAt: stamp };
    const prepared = prepareItemsForStore(items.map((item) => invoiceDocumentKind.withOwner(item, stored.id)), stamp);
    const stock = bookStock
      ? await invoiceStockSyncStatements(
          stored.id,
          prepared.map((item) => ({
            quantity: item.quantity,
            material_snapshot: materialSnapshotToColumn(item.materialSnapshot),
            service_snapshot: serviceSnapshotToColumn(item.serviceSnapshot),
          })),
          stamp,
        )
      : [];
    await saveInvoiceWithItems(stored, prepared, rowsOfItems, stock);
    return { invoice: stored, items: prepared };
  }

  // The open amount of the gross the item editor shows: none while an entry
  // it sums cannot be read; beyond the limit the editor shows its message and
  // nothing is open yet.
  const openCentsOf = (shown: CheckedTotals) =>
    shown.incomplete !== null ? null : Math.max(0, (shown.totals?.grossCents ?? 0) - eurosToCents(opened.paidAmount));

  // True once the invoice is stored; a refusal or failure leaves its message.
  saveEdits.current = async () => {
    const refused = (message: string) => {
      setError(message);
      return false;
    };
    if (editing.title.trim() === "") return refused("Bitte eine Rechnungsbezeichnung eingeben.");
    if (items.length === 0) return refused("Bitte mindestens eine Rechnungsposition anlegen.");
    const refusal = problems.showFirst() ?? checkedItemTotals(items, editing.vatRate).problem;
    if (refusal) return refused(refusal);
    try {
      const [paid, replaced] = await Promise.all([getPaidAmount(editing.id, "outgoing"), isReplacedInvoice(editing.id)]);
      const cancelledByStorno = isStornoSourceIn(links, editing.id);
      const status = editorInvoiceStatus(editing, items, paid, replaced, now());
      // A cancelled original is reversed by its cancellation invoice: its
      // material must not be booked out again.
      const bookStock = (status === "sent" || status === "paid" || status === "overdue") && !cancelledByStorno;
      const { invoice: stored, items: prepared } = await storeInvoice({ ...editing, status }, pendingRows ?? undefined, bookStock);
      if (pendingRows) opened.dropPendingRows();
      await reloadInvoices();
      opened.showStored(stored, prepared, paid);
      // What was refused before holds no longer: the form is stored.
      setError("");
      return true;
    } catch (failure) {
      console.error("Rechnung speichern fehlgeschlagen:", failure);
      setError(failureText(failure, "Rechnung konnte nicht gespeichert werden."));
      return false;
    }
  };

  const save = () =>
    run(async () => {
      await saveEdits.current();
    });

  const closeEditor = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) opened.close();
    });
  };

  const reverse = (kind: "storno" | "correction") =>
    run(async () => {
      const storno = kind === "storno";
      const question = storno
        ? `Stornorechnung zu Rechnung Nr. ${editing.invoiceNumber} erstellen?`
        : `Korrekturrechnung zu Rechnung Nr. ${editing.invoiceNumber} erstellen?`;
      if (!confirm(question)) return;
      try {
        const created = storno ? await createCancellationInvoice(editing) : await createCorrectionInvoice(editing);
        await reloadInvoices();
        const [auditEntries, invoiceLinks] = await Promise.all([listInvoiceAudit(editing.id), listInvoiceLinks(editing.id)]);
        opened.showAuditAndLinks(auditEntries, invoiceLinks);
        // A new document was made beside the open one: the user confirms
        // having seen its number before going on.
        alert(
          storno
            ? `Stornorechnung Nr. ${created.invoiceNumber} wurde erstellt.`
            : `Korrekturrechnung Nr. ${created.invoiceNumber} wurde als Entwurf angelegt.`,
        );
      } catch (failure) {
        console.error("Storno/Korrektur fehlgeschlagen:", failure);
        setError(failureText(failure, storno ? "Storno konnte nicht erstellt werden." : "Korrektur konnte nicht erstellt werden."));
      }
    });

  async function openQuotePicker() {
    try {
      setQuotePicker(await listQuotes());
    } catch (failure) {
      console.error("Angebote konnten nicht geladen werden:", failure);
      setError(failureText(failure, "Angebote konnten nicht geladen werden."));
    }
  }

  // A new invoice is stored together with the copied items, never alone.
  const takeOverQuote = (quote: Quote) =>
    run(async () => {
      try {
        await takeOverQuoteIntoInvoice(editing, quote.id);
        const takenOver = await listInvoiceItems(editing.id);
        opened.setItems(takenOver);
        opened.markStored(null, takenOver);
        await reloadInvoices();
        setQuotePicker(null);
        setInfo("Angebot übernommen.");
      } catch (failure) {
        console.error("Angebot übernehmen fehlgeschlagen:", failure);
        setError(failureText(failure, "Angebot konnte nicht übernommen werden."));
      }
    });

  const printFromEditor = () =>
    run(async () => {
      notices.clear();
      if (editing.title.trim() === "") return setError("Bitte geben Sie zuerst eine Rechnungsbezeichnung ein.");
      if (items.length === 0) return setError("Die Rechnung enthält keine Positionen.");
      try {
        // Stored as shown: no status rule, no stock booking, no pending rows.
        const { invoice: stored, items: prepared } = await storeInvoice(editing);
        opened.showStored(stored, prepared);
        await reloadInvoices();
        notices.openPrintDialog(stored, prepared);
      } catch (failure) {
        console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
        setError(`Druckoptionen konnten nicht geöffnet werden: ${errorText(failure)}`);
      }
    });

  const editorMeasurementSheet = async () => {
    notices.clear();
    try {
      if (await exportEditorMeasurementSheet(editing, items, customers, letterheadMode)) setInfo("Aufmaßblatt wurde als PDF gespeichert.");
    } catch (failure) {
      console.error("Aufmaßblatt fehlgeschlagen:", failure);
      setError(`Aufmaßblatt konnte nicht erstellt werden: ${errorText(failure)}`);
    }
  };

  const issued = editing.status !== "draft";
  const kind = pendingRows ? pendingInvoiceKind(pendingRows, opened.setPendingRowsOf) : invoiceDocumentKind;
  return (
    <div className="invoices-page">
      <div className="card quote-editor invoice-editor" role="dialog" aria-label="Rechnung bearbeiten">
        <DocumentEditorHead title={editing.title || "Neue Rechnung"} subtitle={`Rechnung Nr. ${editing.invoiceNumber}`} onClose={closeEditor} />
        {notices.viewFor([problems, paymentProblems])}
        <InvoiceHeadFields invoice={editing} customers={customers} projects={projects} onChange={opened.change} problems={problems} />
        <DocumentItemEditor
          kind={kind}
          document={editing}
          items={items}
          setItems={opened.setItems}
          onError={setError}
          problems={problems}
          quickBarDisabled={issued}
          measurementsReadOnly={issued}
          onMeasurementApplied={(takeOver, infoText) => {
            opened.change(takeOver.document);
            opened.setItems(takeOver.items);
            if (!pendingRows) opened.markStored(takeOver.document, takeOver.items);
            setInfo(infoText);
            if (!pendingRows) reloadInvoices().catch((failure: unknown) => console.error("Rechnungen konnten nicht geladen werden:", failure));
          }}
          followedBy={(shown) => (
            <InvoicePaymentsSection
              problems={paymentProblems}
              key={editing.id}
              invoiceId={editing.id}
              paidAmount={opened.paidAmount}
              openCents={openCentsOf(shown)}
              history={opened.history}
              busy={busy}
              run={run}
              onBooked={opened.showPayments}
              onError={setError}
            />
          )}
        />
        <InvoiceHistorySection audit={opened.audit} links={links} />
        {quotePicker && (
          <QuoteTakeOverDialog quotes={quotePicker} busy={busy} onPick={(quote) => void takeOverQuote(quote)} onClose={() => setQuotePicker(null)} />
        )}
        {unsaved.prompt}
        <div className="quote-editor-footer">
          <button type="button" className="secondary-button" onClick={closeEditor}>
            Schließen
          </button>
          {issued && (
            <>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => void reverse("storno")}>
                Stornieren
              </button>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => void reverse("correction")}>
                Korrektur
              </button>
            </>
          )}
          <button type="button" className="secondary-button" onClick={() => void editorMeasurementSheet()}>
            <FileText size={18} aria-hidden="true" /> Aufmaßblatt / Anlage
          </button>
          <button type="button" className="secondary-button" disabled={busy} onClick={() => void printFromEditor()}>
            <Printer size={18} aria-hidden="true" /> PDF / Drucken
          </button>
          <button type="button" className="secondary-button" disabled={busy} onClick={() => void openQuotePicker()}>
            Angebot übernehmen
          </button>
          <button type="button" className="primary-button" disabled={busy} onClick={() => void save()}>
            Rechnung speichern
          </button>
        </div>
      </div>
    </div>
  );
}
