import { useCallback, useEffect, useRef, useState } from "react";
import type { OpenRequest } from "../pageContext";
import { errorText } from "../../lib/errorText";
import type { Customer } from "../customers/customers";
import { listProjects, type Project } from "../projects/projects";
import { newInvoiceRecord, projectInvoiceDraft } from "./invoiceDrafts";
import { InvoiceEditor } from "./InvoiceEditor";
import { listInvoiceItems } from "./invoiceItems";
import { InvoiceListView } from "./InvoiceListView";
import { deleteDraftInvoice, getListedInvoice, listInvoiceEntries, type Invoice, type InvoiceListEntry } from "./invoices";
import { failureText, nextListedInvoiceNumber } from "./invoicesList";
import { useInvoiceNotices } from "./useInvoiceNotices";
import { useOpenedInvoice } from "./useOpenedInvoice";

// The page "Rechnungen": the invoice list, or the editor of the opened
// invoice, and the requests the rest of the program sends it (open this
// invoice, start one for that project).

export interface InvoicesPageProps {
  customers: readonly Customer[];
  standardVatRate: number;
  invoiceFromProject: Project | null;
  invoiceToOpen: OpenRequest<Invoice> | null;
  letterheadMode: string;
  // Replaceable in tests.
  confirm?: (text: string) => boolean;
  alert?: (text: string) => void;
  now?: () => Date;
}

// The root hands its last requests to the page on every visit, and the page is
// built afresh each time; those already acted on are remembered here.
const handledOpenRequests = new Set<string>();
const handledProjects = new WeakSet<Project>();

export function InvoicesPage({
  customers,
  standardVatRate,
  invoiceFromProject,
  invoiceToOpen,
  letterheadMode,
  confirm = (text: string) => window.confirm(text),
  alert = (text: string) => window.alert(text),
  now = () => new Date(),
}: InvoicesPageProps) {
  const [invoices, setInvoices] = useState<InvoiceListEntry[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  const [search, setSearch] = useState("");
  const [listPrinter, setListPrinter] = useState("");
  const mounted = useRef(true);
  const loaded = useRef<Promise<void> | null>(null);
  const opened = useOpenedInvoice(mounted, now);
  const notices = useInvoiceNotices(customers, letterheadMode);
  const draftDefaults = { customers, standardVatRate };

  const reloadInvoices = useCallback(async () => {
    const list = await listInvoiceEntries();
    if (mounted.current) setInvoices(list);
    return list;
  }, []);

  useEffect(() => {
    mounted.current = true;
    // A failed load is named: an empty list would read as "no invoices", and
    // an empty project choice as "no projects".
    const loadStep = async (load: () => Promise<unknown>, prefix: string) => {
      try {
        await load();
        return true;
      } catch (failure) {
        console.error(`${prefix}:`, failure);
        if (mounted.current) notices.setError(`${prefix}: ${errorText(failure)}`);
        return false;
      }
    };
    // The projects are read while the invoices load; they are taken, and a
    // failure of theirs named, only once the invoices are in.
    const projectsRead = listProjects();
    projectsRead.catch(() => undefined);
    loaded.current = (async () => {
      if (!(await loadStep(reloadInvoices, "Rechnungen konnten nicht geladen werden"))) return;
      await loadStep(async () => {
        const list = await projectsRead;
        if (mounted.current) setProjects(list);
      }, "Projekte konnten nicht geladen werden");
    })();
    return () => {
      mounted.current = false;
    };
  }, [reloadInvoices]);

  async function startNewInvoice() {
    opened.supersedeOpenings();
    if (customers.length === 0) {
      notices.setError("Bitte zuerst mindestens einen Kunden anlegen.");
      return;
    }
    try {
      // The number follows the stored invoices, not a list still loading
      // after the page opened: that one would offer a number already taken.
      await loaded.current;
      const fresh = await reloadInvoices();
      const invoice = await newInvoiceRecord({}, nextListedInvoiceNumber(fresh), draftDefaults);
      if (!mounted.current) return;
      opened.showDraft(invoice, []);
      notices.clear();
    } catch (failure) {
      console.error("Neue Rechnung fehlgeschlagen:", failure);
      notices.setError(errorText(failure));
    }
  }

  async function openInvoice(invoice: Invoice | InvoiceListEntry) {
    try {
      if (await opened.open(invoice)) notices.clear();
    } catch (failure) {
      notices.setError(failureText(failure, "Rechnung konnte nicht geöffnet werden."));
    }
  }

  useEffect(() => {
    const request = invoiceToOpen;
    if (!request || handledOpenRequests.has(request.openRequestId)) return;
    handledOpenRequests.add(request.openRequestId);
    const { openRequestId: _id, ...invoice } = request;
    void openInvoice(invoice as Invoice);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [invoiceToOpen?.openRequestId]);

  useEffect(() => {
    const project = invoiceFromProject;
    if (!project || handledProjects.has(project)) return;
    handledProjects.add(project);
    void (async () => {
      try {
        await loaded.current;
        const fresh = await reloadInvoices();
        const draft = await projectInvoiceDraft(project, nextListedInvoiceNumber(fresh), draftDefaults);
        if (!mounted.current) return;
        opened.showDraft(draft.invoice, draft.items, draft.pendingRows);
        notices.clear();
      } catch (failure) {
        console.error("Rechnung zum Projekt fehlgeschlagen:", failure);
        if (mounted.current) notices.setError(errorText(failure));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [invoiceFromProject]);

  async function printRow(listed: InvoiceListEntry) {
    notices.clear();
    try {
      const [invoice, items] = await Promise.all([getListedInvoice(listed.id), listInvoiceItems(listed.id)]);
      if (!invoice) throw new Error(`Rechnung Nr. ${listed.invoiceNumber} ist nicht mehr vorhanden.`);
      notices.openPrintDialog(invoice, items);
    } catch (failure) {
      console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
      notices.setError(`Druckoptionen konnten nicht geöffnet werden: ${errorText(failure)}`);
    }
  }

  async function deleteRow(invoice: InvoiceListEntry) {
    if (!confirm("Rechnung wirklich löschen?")) return;
    try {
      await deleteDraftInvoice(invoice.id);
      await reloadInvoices();
    } catch (failure) {
      console.error("Rechnung löschen fehlgeschlagen:", failure);
      notices.setError(failureText(failure, "Rechnung konnte nicht gelöscht werden."));
      reloadInvoices().catch(() => undefined);
    }
  }

  if (opened.invoice) {
    return (
      <InvoiceEditor
        opened={opened}
        customers={customers}
        projects={projects}
        letterheadMode={letterheadMode}
        notices={notices}
        reloadInvoices={reloadInvoices}
        confirm={confirm}
        alert={alert}
        now={now}
      />
    );
  }

  return (
    <InvoiceListView
      invoices={invoices}
      search={search}
      onSearch={(text) => {
        setSearch(text);
        notices.setInfo("");
      }}
      listPrinter={listPrinter}
      onListPrinterChange={setListPrinter}
      notices={notices.view}
      onNew={() => void startNewInvoice()}
      onPrint={(invoice) => void printRow(invoice)}
      onOpen={(invoice) => void openInvoice(invoice)}
      onDelete={(invoice) => void deleteRow(invoice)}
    />
  );
}
