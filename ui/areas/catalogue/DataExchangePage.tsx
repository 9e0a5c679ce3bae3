import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { formatEuro } from "../../lib/format";
import { customerDisplayName, type Customer } from "../customers/customers";
import {
  createTenderQuote,
  importErrorText,
  matchesPreviewSearch,
  prepareTenderRows,
  previewCountLine,
  progressLines,
  PREVIEW_ROW_LIMIT,
  readCatalogueFile,
  readTenderFile,
  takeoverErrorText,
  takeoverMessage,
  TENDER_OPEN_FAILED_TEXT,
  tenderOpenedMessage,
  toggleAllForCatalogue,
  withCatalogueMark,
  withUnitPrice,
} from "./dataExchange";
import type { GaebTender, TenderPosition } from "./gaebTender";
import { applyImportPreview, type ImportKind, type ImportPreviewRow, type ImportProgress } from "./importPreview";
import { TenderTable } from "./tenderTable";

// Supplier catalogues and architects' tenders: what a file holds is shown
// first, and reaches the catalogues or a quote only by an explicit action.
// Everything here lives as long as the page is shown.

const NO_FILE = "Keine Datei ausgewählt";
const TAKEOVER_RUNNING_TEXT = "Bitte warten, bis die laufende Übernahme abgeschlossen ist.";
const TENDER_FILE_KINDS = ".xml,.x81,.x82,.x83,.x84,.d83";

interface FileRowProps {
  label: string;
  fileName: string;
  accept?: string;
  onFile: (file: File) => void;
}

function FileRow({ label, fileName, accept, onFile }: FileRowProps) {
  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // The same file chosen again must be read again.
    event.target.value = "";
    if (file) onFile(file);
  };
  return (
    <div className="data-exchange-file-row">
      <span className="data-exchange-file-label">{label}</span>
      <label className="file-button">
        Datei auswählen
        <input type="file" accept={accept} aria-label={`${label}: Datei auswählen`} onChange={choose} />
      </label>
      <span className="muted data-exchange-file-name">{fileName || NO_FILE}</span>
    </div>
  );
}

function tenderCustomerName(customer: Customer): string {
  if (customer.type === "company") return customer.company;
  return `${customer.firstName} ${customer.lastName}`.trim();
}

export function DataExchangePage({ customers }: { customers: readonly Customer[] }) {
  const [rows, setRows] = useState<ImportPreviewRow[]>([]);
  const [message, setMessage] = useState("");
  const problems = useFieldProblems();
  // A typed price's refusal leaves the page's message once the price reads.
  useFieldProblemsRevision(problems);
  const shownMessage = problems.stillShown(message);
  const [search, setSearch] = useState("");
  const [tender, setTender] = useState<GaebTender | null>(null);
  const [materialFileName, setMaterialFileName] = useState("");
  const [serviceFileName, setServiceFileName] = useState("");
  const [tenderFileName, setTenderFileName] = useState("");
  const [customerId, setCustomerId] = useState("");
  const [quoteNumber, setQuoteNumber] = useState<number | null>(null);
  const [creatingQuote, setCreatingQuote] = useState(false);
  const [importing, setImporting] = useState(false);
  // A preview is taken over once: afterwards its rows are in the catalogue (or
  // some of them, after a failure), and only a freshly read file tells again
  // what is new. "taken" after a complete run, "stopped" after a failure.
  const [previewSpent, setPreviewSpent] = useState<"taken" | "stopped" | null>(null);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  // State updates land only after the next render: a second click in the
  // same moment must already see that a run has started.
  const creatingRef = useRef(false);
  const importingRef = useRef(false);
  // Bumped with each tender file, so its price boxes start afresh.
  const [tenderVersion, setTenderVersion] = useState(0);
  const progressCard = useRef<HTMLElement>(null);
  const showsProgress = importing && progress !== null;

  // The takeover is started below a long preview; its progress stands above it.
  useEffect(() => {
    if (showsProgress) progressCard.current?.scrollIntoView?.({ block: "nearest" });
  }, [showsProgress]);

  // A preview read while a takeover writes would judge its rows against a
  // catalogue still filling up, and the run's end would mark them as taken.
  function takeoverRunning(): boolean {
    if (importingRef.current) setMessage(TAKEOVER_RUNNING_TEXT);
    return importingRef.current;
  }

  async function openCatalogFile(kind: ImportKind, file: File) {
    if (takeoverRunning()) return;
    (kind === "material" ? setMaterialFileName : setServiceFileName)(file.name);
    try {
      const preview = await readCatalogueFile(kind, file);
      setRows(preview.rows);
      setPreviewSpent(null);
      setMessage(preview.message);
    } catch (error) {
      console.error("DATANORM Importfehler", error);
      setMessage(importErrorText(error));
    }
  }

  async function openTenderFile(file: File) {
    setMessage("");
    try {
      const opened = await readTenderFile(file);
      setTender(opened);
      setTenderFileName(file.name);
      setTenderVersion((version) => version + 1);
      setQuoteNumber(null);
      if (!customerId && customers.length > 0) setCustomerId(customers[0].id);
      setMessage(tenderOpenedMessage(opened));
    } catch (error) {
      console.error("GAEB-Ausschreibung konnte nicht geöffnet werden", error);
      setTender(null);
      setTenderFileName("");
      setMessage(error instanceof Error && error.message ? error.message : TENDER_OPEN_FAILED_TEXT);
    }
  }

  const changePrice = useCallback((position: TenderPosition, unitPrice: number) => {
    setTender((current) => (current ? withUnitPrice(current, position.id, unitPrice) : current));
  }, []);

  const markPosition = useCallback((position: TenderPosition, marked: boolean) => {
    setTender((current) => (current ? withCatalogueMark(current, position.id, marked) : current));
  }, []);

  async function prepareTenderForCatalog() {
    if (!tender || takeoverRunning()) return;
    const refusal = problems.showFirst();
    if (refusal) {
      setMessage(refusal);
      return;
    }
    try {
      const preview = await prepareTenderRows(tender);
      setRows(preview.rows);
      setPreviewSpent(null);
      setMessage(preview.message);
    } catch (error) {
      console.error("Vorbereitung für den Leistungsstamm fehlgeschlagen", error);
      setMessage(error instanceof Error && error.message ? error.message : importErrorText(error));
    }
  }

  async function createQuoteFromTender() {
    if (!tender) return;
    if (quoteNumber !== null) {
      setMessage(`Diese Ausschreibung wurde bereits als Angebot Nr. ${quoteNumber} angelegt.`);
      return;
    }
    if (creatingRef.current) return;
    if (!customerId) {
      setMessage("Bitte zuerst einen Kunden für das Angebot auswählen.");
      return;
    }
    if (tender.positions.length === 0) {
      setMessage("Die GAEB-Ausschreibung enthält keine Angebotspositionen.");
      return;
    }
    const refusal = problems.showFirst();
    if (refusal) {
      setMessage(refusal);
      return;
    }
    creatingRef.current = true;
    setCreatingQuote(true);
    try {
      const number = await createTenderQuote({ tender, fileName: tenderFileName, customerId });
      setQuoteNumber(number);
      setMessage(`Angebot Nr. ${number} wurde aus der GAEB-Ausschreibung erstellt.`);
    } catch (error) {
      console.error("Angebot aus GAEB-Ausschreibung fehlgeschlagen", error);
      setMessage(error instanceof Error && error.message ? error.message : "Angebot konnte nicht erstellt werden.");
    } finally {
      creatingRef.current = false;
      setCreatingQuote(false);
    }
  }

  async function runImportTakeover() {
    if (importingRef.current || previewSpent !== null) return;
    importingRef.current = true;
    setImporting(true);
    setMessage("");
    setProgress(null);
    // The rows the run writes, whatever marks change while it runs.
    const taken = new Set(rows.filter((row) => row.selected).map((row) => row.id));
    try {
      const summary = await applyImportPreview(rows, setProgress);
      // The rows taken over are in the catalogue now.
      setRows((current) => current.map((row) => (taken.has(row.id) ? { ...row, decision: "duplicate", selected: false } : row)));
      setPreviewSpent("taken");
      setMessage(takeoverMessage(summary));
    } catch (error) {
      console.error("DATANORM/GAEB Übernahme fehlgeschlagen", error);
      setPreviewSpent("stopped");
      setMessage(takeoverErrorText(error));
    } finally {
      importingRef.current = false;
      setImporting(false);
    }
  }

  const anyService = rows.some((row) => row.kind === "service");
  const fromTender = rows.some((row) => row.source === "GAEB");
  const matching = useMemo(() => rows.filter((row) => matchesPreviewSearch(row, search)), [rows, search]);
  const shown = useMemo(() => matching.slice(0, PREVIEW_ROW_LIMIT), [matching]);

  const toggleRow = useCallback((id: string) => {
    setRows((current) => current.map((row) => (row.id === id ? { ...row, selected: !row.selected } : row)));
  }, []);

  const selectMatches = () => {
    const ids = new Set(matching.map((row) => row.id));
    setRows((current) => current.map((row) => (ids.has(row.id) && !row.selected ? { ...row, selected: true } : row)));
  };
  const clearSelection = () => setRows((current) => current.map((row) => (row.selected ? { ...row, selected: false } : row)));

  const columns = useMemo<ListTableColumn<ImportPreviewRow>[]>(() => {
    const list: ListTableColumn<ImportPreviewRow>[] = [
      {
        header: "Auswahl",
        width: "96px",
        cell: (row) => (
          <input
            type="checkbox"
            checked={row.selected}
            aria-label={`${row.externalNumber || row.name} auswählen`}
            onChange={() => toggleRow(row.id)}
          />
        ),
      },
      { header: "Quelle", width: "128px", cell: (row) => row.source },
      {
        header: anyService ? "Leistungs-Nr." : "Material-Nr.",
        width: "150px",
        cell: (row) => <strong>{row.externalNumber || "—"}</strong>,
        title: (row) => row.externalNumber,
      },
      { header: "Bezeichnung", cell: (row) => row.name, title: (row) => row.name },
    ];
    if (!anyService) list.push({ header: "EK", width: "110px", cell: (row) => formatEuro(row.purchasePrice) });
    list.push({ header: "VK", width: "110px", cell: (row) => formatEuro(row.salePrice) });
    list.push({ header: "Status", width: "110px", cell: (row) => <span className={`import-decision ${row.decision}`}>{row.decision}</span> });
    return list;
  }, [anyService, toggleRow]);

  const progressText = progress ? progressLines(progress) : null;

  return (
    <div className="data-exchange-page">
      <div className="page-heading">
        <div>
          <h1>Datenaustausch</h1>
          <p>DATANORM-Import und GAEB-Ausschreibungen für die Angebotsbearbeitung.</p>
        </div>
      </div>

      <section className="table-card data-exchange-card">
        <h2>DATANORM</h2>
        <FileRow label="Material Import" fileName={materialFileName} onFile={(file) => void openCatalogFile("material", file)} />
        <FileRow label="Leistung Import" fileName={serviceFileName} onFile={(file) => void openCatalogFile("service", file)} />
      </section>

      <section className="table-card data-exchange-card">
        <h2>GAEB-Ausschreibung / Angebotsabgabe</h2>
        <p className="muted">Ausschreibung vom Architekten öffnen, LV-Positionen prüfen und eigene Einheitspreise eintragen.</p>
        <FileRow
          label="GAEB-Ausschreibung öffnen"
          fileName={tenderFileName}
          accept={TENDER_FILE_KINDS}
          onFile={(file) => void openTenderFile(file)}
        />
        {tender && (
          <div className="tender-view">
            <div className="info-box tender-info">
              <strong>{tenderFileName || "GAEB-Ausschreibung"}</strong>
              <div>
                GAEB-Phase: <strong>{tender.phase}</strong>
              </div>
              <div>
                Positionen: <strong>{tender.positions.length}</strong>
              </div>
            </div>
            {tender.warnings.length > 0 && (
              <div className="info-box tender-warnings">
                {tender.warnings.map((warning, index) => (
                  <div key={index}>{warning}</div>
                ))}
              </div>
            )}
            <div className="tender-boq">
              <h3>Leistungsverzeichnis</h3>
              <TenderTable key={tenderVersion} positions={tender.positions} onPrice={changePrice} onMark={markPosition} problems={problems} />
              <div className="tender-actions">
                <label className="tender-customer">
                  Kunde für Angebot
                  <select value={customerId} disabled={quoteNumber !== null} onChange={(event) => setCustomerId(event.target.value)}>
                    <option value="">Bitte Kunde auswählen</option>
                    {customers.map((customer) => (
                      <option key={customer.id} value={customer.id}>
                        {tenderCustomerName(customer) || customerDisplayName(customer)}
                      </option>
                    ))}
                  </select>
                </label>
                <button type="button" className="secondary-button" onClick={() => setTender((current) => current && toggleAllForCatalogue(current))}>
                  Alle für Leistungsstamm auswählen / abwählen
                </button>
                <button type="button" className="secondary-button" onClick={() => void prepareTenderForCatalog()}>
                  Auswahl für Leistungsstamm vorbereiten
                </button>
                {quoteNumber === null ? (
                  <button
                    type="button"
                    className="primary-button"
                    disabled={creatingQuote || !customerId}
                    onClick={() => void createQuoteFromTender()}
                  >
                    {creatingQuote ? "Angebot wird erstellt..." : "Angebot erstellen"}
                  </button>
                ) : (
                  <span className="tender-quote-status">Angebot Nr. {quoteNumber} erstellt</span>
                )}
              </div>
            </div>
          </div>
        )}
      </section>

      {showsProgress && progress && progressText && (
        <section ref={progressCard} className="table-card data-exchange-card import-progress" role="status">
          <h2>{fromTender ? "GAEB-Import" : "DATANORM-Import"}</h2>
          <progress value={progress.processed} max={Math.max(progress.total, 1)} />
          <p>{progressText[0]}</p>
          <p className="muted">{progressText[1]}</p>
        </section>
      )}

      {shownMessage && (
        <div className="info-message data-exchange-message" role="status">
          {shownMessage}
        </div>
      )}

      {rows.length > 0 && (
        <section className="table-card data-exchange-card import-preview">
          <h2>Importvorschau</h2>
          <p className="muted">Dubletten werden erkannt und vor Übernahme angezeigt.</p>
          <div className="import-preview-toolbar">
            <input
              type="search"
              value={search}
              placeholder={anyService ? "Leistungsnummer oder Bezeichnung suchen" : "Materialnummer oder Bezeichnung suchen"}
              aria-label="Importvorschau durchsuchen"
              onChange={(event) => setSearch(event.target.value)}
            />
            <button type="button" className="secondary-button" onClick={selectMatches}>
              Alle Treffer auswählen
            </button>
            <button type="button" className="secondary-button" onClick={clearSelection}>
              Auswahl aufheben
            </button>
          </div>
          <p className="import-preview-count">{previewCountLine(rows, matching.length, search)}</p>
          <div className="import-preview-table">
            <ListTable rows={shown} columns={columns} rowKey={(row) => row.id} label="Importvorschau" rowHeight={46} />
          </div>
          <div className="import-preview-footer">
            <button
              type="button"
              className="primary-button"
              disabled={importing || previewSpent !== null}
              title={previewSpent !== null ? "Für eine weitere Übernahme die Datei erneut einlesen." : undefined}
              onClick={() => void runImportTakeover()}
            >
              {importing ? "Import läuft…" : previewSpent === "taken" ? "Übernommen" : "Ausgewählte übernehmen"}
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
