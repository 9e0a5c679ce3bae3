import { useRef, useState, type MutableRefObject } from "react";
import { sameEntries } from "../../components/unsavedChanges";
import { getPaidAmount } from "../payments/paymentMaintenance";
import { listInvoicePaymentHistory, type PaymentHistoryEntry } from "../payments/payments";
import { useBusyRun } from "../quotes/documentEditorParts";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { listInvoiceAudit, type InvoiceAuditEntry } from "./invoiceAudit";
import { listInvoiceItems } from "./invoiceItems";
import { isReplacedInvoice, listInvoiceLinks, type InvoiceLinkRow } from "./invoiceLinks";
import { getListedInvoice, type Invoice, type InvoiceListEntry } from "./invoices";
import { editorInvoiceStatus } from "./invoicesList";

// The invoice in the editor and what is loaded with it: items, payments,
// history and links, and the measurement rows taken over from a project's
// quote, which are stored only with the invoice's first save. It outlives the
// editor's view, so an action still running when the editor closes lands here.

export interface PendingRows {
  invoiceId: string;
  rows: Map<string, MeasurementRow[]>;
}

export type OpenedInvoice = ReturnType<typeof useOpenedInvoice>;

export function useOpenedInvoice(mounted: MutableRefObject<boolean>, now: () => Date) {
  const [invoice, setInvoice] = useState<Invoice | null>(null);
  const [items, setItems] = useState<DocumentItem[]>([]);
  const [history, setHistory] = useState<PaymentHistoryEntry[]>([]);
  const [paidAmount, setPaidAmount] = useState(0);
  const [audit, setAudit] = useState<InvoiceAuditEntry[]>([]);
  const [links, setLinks] = useState<InvoiceLinkRow[]>([]);
  const [pending, setPending] = useState<PendingRows | null>(null);
  // The invoice and items as last loaded or stored: what leaving compares.
  const [stored, setStored] = useState<{ invoice: Invoice; items: DocumentItem[] } | null>(null);
  const { busy, run } = useBusyRun(mounted);
  const openCounter = useRef(0);

  // An opening still loading is dropped when it finishes.
  function supersedeOpenings() {
    openCounter.current += 1;
  }

  // A record not yet stored: nothing paid, logged or linked.
  function showDraft(draft: Invoice, draftItems: DocumentItem[], pendingRows?: Map<string, MeasurementRow[]>) {
    setInvoice(draft);
    setItems(draftItems);
    setStored({ invoice: draft, items: draftItems });
    setHistory([]);
    setPaidAmount(0);
    setAudit([]);
    setLinks([]);
    if (pendingRows) setPending({ invoiceId: draft.id, rows: pendingRows });
  }

  // Four loads at once plus the paid amount and the stored head (a list
  // entry carries no texts); a later opening or a new invoice wins over this
  // one. True when the invoice is shown; a failed load of the opening still
  // wanted is thrown for the page to name.
  async function open(listed: Invoice | InvoiceListEntry): Promise<boolean> {
    openCounter.current += 1;
    const ticket = openCounter.current;
    let loadedData;
    try {
      loadedData = await Promise.all([
        listInvoiceItems(listed.id),
        listInvoicePaymentHistory(listed.id),
        listInvoiceAudit(listed.id),
        listInvoiceLinks(listed.id),
        getPaidAmount(listed.id, "outgoing"),
        storedHead(listed),
        isReplacedInvoice(listed.id),
      ]);
    } catch (failure) {
      console.error("Rechnung konnte nicht geöffnet werden:", failure);
      if (ticket !== openCounter.current || !mounted.current) return false;
      throw failure;
    }
    if (ticket !== openCounter.current || !mounted.current) return false;
    const [invoiceItems, paymentHistory, auditEntries, invoiceLinks, paid, head, replaced] = loadedData;
    const shown = { ...head, status: editorInvoiceStatus(head, invoiceItems, paid, replaced, now()) };
    setInvoice(shown);
    setItems(invoiceItems);
    setStored({ invoice: shown, items: invoiceItems });
    setHistory(paymentHistory);
    setPaidAmount(paid);
    setAudit(auditEntries);
    setLinks(invoiceLinks);
    return true;
  }

  return {
    invoice,
    items,
    history,
    paidAmount,
    audit,
    links,
    busy,
    run,
    supersedeOpenings,
    showDraft,
    open,
    close: () => setInvoice(null),
    change: (fields: Partial<Invoice>) => setInvoice((current) => (current ? { ...current, ...fields } : current)),
    setItems,
    // As stored: the invoice and items written, the paid amount when it was read again.
    showStored: (stored: Invoice, storedItems: DocumentItem[], paid?: number) => {
      setInvoice(stored);
      setItems(storedItems);
      setStored({ invoice: stored, items: storedItems });
      if (paid !== undefined) setPaidAmount(paid);
    },
    showPayments: (paymentHistory: PaymentHistoryEntry[], paid: number) => {
      setHistory(paymentHistory);
      setPaidAmount(paid);
    },
    showAuditAndLinks: (auditEntries: InvoiceAuditEntry[], invoiceLinks: InvoiceLinkRow[]) => {
      setAudit(auditEntries);
      setLinks(invoiceLinks);
    },
    // The rows handed over for this invoice, or null once stored or for another one.
    pendingRows: invoice && pending && pending.invoiceId === invoice.id ? pending.rows : null,
    setPendingRowsOf: (itemId: string, rows: MeasurementRow[]) =>
      setPending((current) => (current ? { ...current, rows: new Map(current.rows).set(itemId, rows) } : current)),
    dropPendingRows: () => setPending(null),
    // Written by an action that stores beside the save button.
    markStored: (storedInvoice: Invoice | null, storedItems: DocumentItem[]) =>
      setStored((current) => (current ? { invoice: storedInvoice ?? current.invoice, items: storedItems } : current)),
    unsaved: invoice !== null && !sameEntries(stored, { invoice, items }),
  };
}

// The whole head of a listed invoice as stored now; a full record given is
// kept when the invoice is no longer listed.
async function storedHead(listed: Invoice | InvoiceListEntry): Promise<Invoice> {
  const head = await getListedInvoice(listed.id);
  if (head) return head;
  if ("headerText" in listed) return listed;
  throw new Error(`Rechnung Nr. ${listed.invoiceNumber} ist nicht mehr vorhanden.`);
}
