import { Printer } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ErrorAlert, StatusNote, usePageAnswer } from "../../components/pageParts";
import { DocumentEditorHead, useBusyRun } from "./documentEditorParts";
import type { OpenRequest } from "../pageContext";
import { errorText, failureSentence } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import type { Customer } from "../customers/customers";
import { convertQuoteToInvoice } from "../invoices/invoiceConversion";
import { listProjects, projectQuoteLinkStatement, type Project } from "../projects/projects";
import { quoteDocumentKind } from "./documentKind";
import type { DocumentItem } from "./documentItems";
import { DocumentItemEditor } from "./DocumentItemEditor";
import { checkedItemTotals, prepareItemsForStore } from "./itemEditing";
import { useFieldProblems } from "../../components/fieldProblems";
import { DEFAULT_QUOTE_PRINT_SETTINGS, PrintOptionsModal, type QuotePrintSettings } from "./PrintOptionsModal";
import { useTextBlockPicker } from "./itemPickers";
import { listQuoteItems, saveQuoteItems, type QuoteItem, saveQuoteWithItems } from "./quoteItems";
import { deleteQuote, listQuotes, nextQuoteNumber, type Quote } from "./quotes";
import { validUntilProblem } from "./quotesList";
import { newQuoteRecord } from "./quoteDrafts";
import { QuoteHeadFields } from "./QuoteHeadFields";
import { QuoteListView } from "./QuoteListView";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";

// The page "Angebote": the quote list, or the editor of the opened quote with
// its items and storing actions, and the requests the rest of the program
// sends it (open this quote, start one for that project).

export interface QuotesPageProps {
  customers: readonly Customer[];
  standardVatRate: number;
  quoteFromProject: OpenRequest<Project> | null;
  quoteToOpen: OpenRequest<Quote> | null;
  letterheadMode: string;
  // Opens the print options for a stored quote and its stored items; the
  // page's own print options dialog unless a caller takes over.
  onOpenPrintOptions?: (quote: Quote, items: QuoteItem[]) => void;
  // Replaceable in tests.
  confirm?: (text: string) => boolean;
}

// The root hands its last request to the page on every visit, and the page is
// built afresh each time; the requests already acted on are remembered here,
// so a visit repeats neither an opening nor the preparation of a new quote.
const handledRequests = new Set<string>();

function failureText(error: unknown, fallback: string): string {
  return error instanceof Error || typeof error === "string" || (typeof error === "object" && error !== null)
    ? failureSentence(error, fallback)
    : fallback;
}

function linkedProjectId(projects: readonly Project[], quoteId: string): string | null {
  return projects.find((project) => project.quoteId === quoteId)?.id ?? null;
}

// What a storing action other than "Angebot speichern" leaves stored: the
// quote and its items, but no project link. A project chosen since the last
// save stays an unsaved change, or closing the editor would drop it unasked.
function storedWithoutProjectStep(
  before: { quote: Quote } | null,
  quote: Quote,
  items: DocumentItem[],
): { quote: Quote; items: DocumentItem[] } {
  return { quote: { ...quote, projectId: before?.quote.projectId ?? null }, items };
}

function withoutRequestId<T extends { openRequestId: string }>(request: T): Omit<T, "openRequestId"> {
  const { openRequestId: _id, ...rest } = request;
  return rest;
}

export function QuotesPage({
  customers,
  standardVatRate,
  quoteFromProject,
  quoteToOpen,
  letterheadMode,
  onOpenPrintOptions,
  confirm = (text: string) => window.confirm(text),
}: QuotesPageProps) {
  const [quotes, setQuotes] = useState<Quote[]>([]);
  // Until a read of the list succeeds, an empty list means nothing.
  const [quotesRead, setQuotesRead] = useState(false);
  const [projects, setProjects] = useState<Project[]>([]);
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Quote | null>(null);
  const [items, setItems] = useState<DocumentItem[]>([]);
  // The quote and its items as last loaded or stored: what leaving compares.
  const [stored, setStored] = useState<{ quote: Quote; items: DocumentItem[] } | null>(null);
  const { info, error, setInfo, setError, clear: clearAnswer } = usePageAnswer();
  const problems = useFieldProblems();
  const [printOpen, setPrintOpen] = useState(false);
  const [printer, setPrinter] = useState("");
  const [printRequest, setPrintRequest] = useState<{ quote: Quote; items: QuoteItem[] } | null>(null);
  const [printSettings, setPrintSettings] = useState<QuotePrintSettings>(DEFAULT_QUOTE_PRINT_SETTINGS);
  const openPrintOptions = onOpenPrintOptions ?? ((quote: Quote, items: QuoteItem[]) => setPrintRequest({ quote, items }));
  const mounted = useRef(true);
  const { busy, run } = useBusyRun(mounted);
  const loadedProjects = useRef<Promise<Project[]> | null>(null);
  // The quote the editor shows now: a save that ends after the editor was
  // closed, or another quote opened, must not bring its own quote back.
  const shownQuoteId = useRef<string | null>(null);
  shownQuoteId.current = editing?.id ?? null;

  const reloadQuotes = useCallback(async () => {
    const list = await listQuotes();
    if (mounted.current) {
      setQuotes(list);
      setQuotesRead(true);
    }
    return list;
  }, []);

  const reloadProjects = useCallback(async () => {
    const list = await listProjects();
    if (mounted.current) setProjects(list);
    return list;
  }, []);

  useEffect(() => {
    mounted.current = true;
    // A list that could not be read is named: shown empty, it would claim
    // there are no quotes. The projects load even so.
    loadedProjects.current = (async () => {
      let quotesFailed = false;
      try {
        await reloadQuotes();
      } catch (failure) {
        quotesFailed = true;
        console.error("Angebote konnten nicht geladen werden:", failure);
        if (mounted.current) setError(`Angebote konnten nicht geladen werden: ${errorText(failure)}`);
      }
      try {
        return await reloadProjects();
      } catch (failure) {
        console.error("Projekte konnten nicht geladen werden:", failure);
        if (mounted.current && !quotesFailed) setError(`Projekte konnten nicht geladen werden: ${errorText(failure)}`);
        return [];
      }
    })();
    return () => {
      mounted.current = false;
    };
  }, [reloadQuotes, reloadProjects]);

  function openInEditor(quote: Quote, quoteItems: DocumentItem[], projectId: string | null) {
    setEditing({ ...quote, projectId });
    setItems(quoteItems);
    setStored({ quote: { ...quote, projectId }, items: quoteItems });
    clearAnswer();
  }

  async function startNewQuote() {
    if (customers.length === 0) {
      setError("Bitte legen Sie zuerst mindestens einen Kunden an.");
      return;
    }
    try {
      // The number follows the stored quotes, not a list still loading after
      // the page opened: that one would offer a number already taken.
      const fresh = await reloadQuotes();
      const quote = await newQuoteRecord({ customerId: customers[0].id }, nextQuoteNumber(fresh), standardVatRate);
      if (mounted.current) openInEditor(quote, [], null);
    } catch (failure) {
      console.error("Neues Angebot fehlgeschlagen:", failure);
      setError(errorText(failure));
    }
  }

  async function openQuote(quote: Quote, projectList: readonly Project[]) {
    const stored = await listQuoteItems(quote.id);
    openInEditor(quote, stored, linkedProjectId(projectList, quote.id));
  }

  // Requests of other pages, each acted on once (see handledRequests).
  useEffect(() => {
    const request = quoteToOpen;
    if (!request || handledRequests.has(request.openRequestId)) return;
    handledRequests.add(request.openRequestId);
    void (async () => {
      try {
        const projectList = (await loadedProjects.current) ?? [];
        if (mounted.current) await openQuote(withoutRequestId(request) as Quote, projectList);
      } catch (failure) {
        console.error("Angebot öffnen fehlgeschlagen:", failure);
        if (mounted.current) setError(failureText(failure, "Angebot konnte nicht geöffnet werden."));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [quoteToOpen?.openRequestId]);

  useEffect(() => {
    const request = quoteFromProject;
    if (!request || handledRequests.has(request.openRequestId)) return;
    handledRequests.add(request.openRequestId);
    const project = withoutRequestId(request) as Project;
    void (async () => {
      try {
        await loadedProjects.current;
        const fresh = await listQuotes();
        if (project.quoteId) {
          const linked = fresh.find((quote) => quote.id === project.quoteId);
          if (!linked) throw new Error("Das mit dem Projekt verknüpfte Angebot wurde nicht gefunden.");
          const stored = await listQuoteItems(linked.id);
          if (mounted.current) openInEditor(linked, stored, project.id);
          return;
        }
        const quote = await newQuoteRecord(
          {
            customerId: project.customerId,
            projectId: project.id,
            siteAddressId: project.siteAddressId ?? null,
            title: project.title ?? "",
            description: project.description ?? "",
          },
          nextQuoteNumber(fresh),
          standardVatRate,
        );
        if (mounted.current) openInEditor(quote, [], project.id);
      } catch (failure) {
        console.error("Angebot zum Projekt fehlgeschlagen:", failure);
        if (mounted.current) setError(failureText(failure, "Angebot konnte nicht geöffnet werden."));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [quoteFromProject?.openRequestId]);

  // The quote and its items as every storing action writes them, whole: a
  // project chosen in the editor gets its link in the same transaction.
  async function storeQuote(quote: Quote, linkProjectId?: string | null): Promise<{ quote: Quote; items: QuoteItem[] }> {
    const stamp = nowIso();
    const stored = { ...quote, updatedAt: stamp };
    const prepared = prepareItemsForStore(
      items.map((item) => quoteDocumentKind.withOwner(item, stored.id)),
      stamp,
    );
    const links = linkProjectId ? [projectQuoteLinkStatement(linkProjectId, stored.id, stamp)] : [];
    await saveQuoteWithItems(stored, prepared, { links });
    return { quote: stored, items: prepared };
  }

  // True once the quote is stored; a refusal or failure leaves its message.
  async function saveEdits(): Promise<boolean> {
    if (!editing) return true;
    if (editing.title.trim() === "") {
      setError("Bitte geben Sie eine Angebotsbezeichnung ein.");
      return false;
    }
    const refusal = entryRefusal(editing);
    if (refusal) {
      setError(refusal);
      return false;
    }
    try {
      if (editing.projectId && !(await listProjects()).some((candidate) => candidate.id === editing.projectId)) {
        throw new Error("Das ausgewählte Projekt wurde nicht gefunden.");
      }
      const stored = await storeQuote(editing, editing.projectId);
      if (editing.projectId) await reloadProjects();
      await reloadQuotes();
      // Closed or replaced by another quote while it was stored: the
      // editor now shows something else, which the answer must not replace.
      if (shownQuoteId.current !== stored.quote.id) return true;
      setEditing({ ...stored.quote });
      setItems(stored.items);
      setStored({ quote: { ...stored.quote }, items: stored.items });
      setError("");
      return true;
    } catch (failure) {
      console.error("Angebot speichern fehlgeschlagen:", failure);
      setError(failureText(failure, "Angebot konnte nicht gespeichert werden."));
      return false;
    }
  }

  const save = () =>
    run(async () => {
      await saveEdits();
    });

  const unsaved = useUnsavedChanges({
    dirty: () => editing !== null && (problems.first() !== null || !sameEntries(stored, { quote: editing, items })),
    save: saveEdits,
    what: editing ? `Angebot Nr. ${editing.quoteNumber}` : "diesem Angebot",
  });

  const closeEditor = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave && mounted.current) setEditing(null);
    });
  };

  // Entries the fields could not read, amounts beyond the limit and a
  // validity before the quote date: nothing of it is stored.
  function entryRefusal(quote: Quote): string {
    return problems.showFirst() ?? checkedItemTotals(items, quote.vatRate).problem ?? validUntilProblem(quote) ?? "";
  }

  // The checks before a quote leaves the editor as a document.
  function documentRefusal(quote: Quote): string {
    if (quote.title.trim() === "") return "Bitte geben Sie zuerst eine Angebotsbezeichnung ein.";
    if (items.length === 0) return "Das Angebot enthält keine Positionen.";
    return entryRefusal(quote);
  }

  const printFromEditor = () =>
    run(async () => {
      if (!editing) return;
      const refusal = documentRefusal(editing);
      if (refusal) return setError(refusal);
      clearAnswer();
      try {
        const stored = await storeQuote(editing);
        await reloadQuotes();
        setEditing({ ...editing, ...stored.quote });
        setItems(stored.items);
        setStored((current) => storedWithoutProjectStep(current, { ...editing, ...stored.quote }, stored.items));
        openPrintOptions(stored.quote, stored.items);
      } catch (failure) {
        console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
        setError(failureText(failure, "Druckoptionen konnten nicht geöffnet werden."));
      }
    });

  const convert = () =>
    run(async () => {
      if (!editing) return;
      const refusal = documentRefusal(editing);
      if (refusal) return setError(refusal);
      if (!confirm(`Angebot Nr. ${editing.quoteNumber} als Rechnungsentwurf übernehmen?`)) return;
      clearAnswer();
      try {
        const stored = await storeQuote(editing);
        setEditing({ ...editing, ...stored.quote });
        setItems(stored.items);
        setStored((current) => storedWithoutProjectStep(current, { ...editing, ...stored.quote }, stored.items));
        const invoice = await convertQuoteToInvoice(stored.quote.id);
        const list = await reloadQuotes();
        const listed = list.find((quote) => quote.id === stored.quote.id);
        const converted = { convertedInvoiceId: listed?.convertedInvoiceId ?? invoice.id, convertedInvoiceNumber: listed?.convertedInvoiceNumber ?? invoice.invoiceNumber };
        setEditing((current) => (current && current.id === stored.quote.id ? { ...current, ...converted } : current));
        setStored((current) => (current && current.quote.id === stored.quote.id ? { ...current, quote: { ...current.quote, ...converted } } : current));
        setInfo(`Rechnungsentwurf Nr. ${invoice.invoiceNumber} wurde aus Angebot Nr. ${stored.quote.quoteNumber} erstellt.`);
      } catch (failure) {
        console.error("Angebot umwandeln fehlgeschlagen:", failure);
        setError(failureText(failure, "Angebot konnte nicht in eine Rechnung übernommen werden."));
      }
    });

  const headTexts = useTextBlockPicker(quoteDocumentKind.intoDocument, setError, (target, block) =>
    setEditing((current) => (current ? { ...current, [target === "header" ? "headerText" : "closingText"]: block.text } : current)),
  );

  async function printRow(quote: Quote) {
    try {
      openPrintOptions(quote, await listQuoteItems(quote.id));
    } catch (failure) {
      console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
      setError(failureText(failure, "Druckoptionen konnten nicht geöffnet werden."));
    }
  }

  function openRow(quote: Quote) {
    openQuote(quote, projects).catch((failure: unknown) => {
      console.error("Angebot öffnen fehlgeschlagen:", failure);
      setError(failureText(failure, "Angebot konnte nicht geöffnet werden."));
    });
  }

  async function removeRow(quote: Quote) {
    if (!confirm("Angebot wirklich löschen?")) return;
    try {
      await deleteQuote(quote.id);
      await reloadQuotes();
    } catch (failure) {
      console.error("Angebot löschen fehlgeschlagen:", failure);
      setError(`Angebot konnte nicht gelöscht werden: ${errorText(failure)}`);
    }
  }

  const printOptions = printRequest && (
    <PrintOptionsModal
      quote={printRequest.quote}
      items={printRequest.items}
      customers={customers}
      letterheadMode={letterheadMode}
      onClose={() => setPrintRequest(null)}
      onInfo={setInfo}
      onError={setError}
      printSettings={printSettings}
      onPrintSettingsChange={setPrintSettings}
    />
  );

  if (editing) {
    const change = (fields: Partial<Quote>) => setEditing((current) => (current ? { ...current, ...fields } : current));
    return (
      <div className="quotes-page">
        <div className="card quote-editor">
          <DocumentEditorHead title={editing.title || "Neues Angebot"} subtitle={`Angebot Nr. ${editing.quoteNumber}`} onClose={closeEditor} />
          <StatusNote message={info} />
          <ErrorAlert message={error} problems={problems} />
          {printOptions}
          <QuoteHeadFields
            quote={editing}
            customers={customers}
            projects={projects}
            onChange={change}
            onPickTextBlock={(target) => void headTexts.open(target)}
            problems={problems}
          />
          <DocumentItemEditor
            kind={quoteDocumentKind}
            document={editing}
            items={items}
            setItems={setItems}
            onError={setError}
            problems={problems}
            onMeasurementApplied={(takeOver, infoText) => {
              setEditing((current) => (current ? { ...current, ...takeOver.document } : current));
              setItems(takeOver.items);
              setStored((current) => (current ? storedWithoutProjectStep(current, { ...current.quote, ...takeOver.document }, takeOver.items) : current));
              setInfo(infoText);
              reloadQuotes().catch((failure: unknown) => console.error("Angebote konnten nicht geladen werden:", failure));
            }}
          />
          {headTexts.picker}
          {unsaved.prompt}
          <div className="quote-editor-footer">
            <button type="button" className="secondary-button" onClick={closeEditor}>
              Schließen
            </button>
            {editing.convertedInvoiceNumber != null ? (
              <span className="muted">{`Bereits in Rechnung Nr. ${editing.convertedInvoiceNumber} übernommen`}</span>
            ) : (
              <button type="button" className="secondary-button" disabled={busy} onClick={() => void convert()}>
                In Rechnung umwandeln
              </button>
            )}
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void printFromEditor()}>
              <Printer size={18} aria-hidden="true" /> PDF / Drucken
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={() => void save()}>
              Angebot speichern
            </button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <QuoteListView
      quotes={quotes}
      quotesRead={quotesRead}
      search={search}
      onSearch={setSearch}
      printOpen={printOpen}
      onPrintOpen={setPrintOpen}
      printer={printer}
      onPrinterChange={setPrinter}
      notices={
        <>
          <StatusNote message={info} />
          <ErrorAlert message={error} />
          {printOptions}
        </>
      }
      onNew={() => void startNewQuote()}
      onPrint={printRow}
      onOpen={openRow}
      onRemove={removeRow}
    />
  );
}
