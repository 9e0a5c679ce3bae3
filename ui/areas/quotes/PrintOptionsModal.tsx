import { Eye, FileCode, FileDown, Printer, Ruler, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { Customer } from "../customers/customers";
import { COPIES_MAX, clampCopies } from "../../documents/listPrintDialog";
import { useFieldProblems } from "../../components/fieldProblems";
import { NumberField } from "../../components/NumberField";
import { buildDocumentAnnexData, loadDocumentMeasurements, wantsAnnexData } from "../documentPrint/documentAnnexData";
import type { DocumentPrintOptions } from "../documentPrint/documentHtmlHelpers";
import { PdfPreviewModal } from "../../documents/PdfPreviewModal";
import { previewPdfUrl } from "../../documents/pdfExportBridge";
import { listPrinters, loadPrinterOptions, printHtml, type PrinterOption, type PrintOrientation } from "../../documents/printerCommands";
import { PrinterSelect } from "../../documents/PrinterSelect";
import { exportQuoteMeasurementSheet } from "../documentPrint/measurementSheets";
import { buildQuoteHtml, exportQuotePdf, type PrintedQuote } from "../documentPrint/quoteDocument";
import { errorText } from "../../lib/errorText";
import { listQuoteItems, listQuoteMeasurementsByItem, type QuoteItem } from "./quoteItems";
import type { Quote } from "./quotes";

// How a quote leaves the house: customer copy or blank crew copy, letterhead
// and footer, annexes, then PDF, preview, a CUPS printer or the measurement
// sheet alone. Every document is built from the quote's stored items, never
// from the editor's unsaved list. The dialog has no message line of its own:
// its texts go to the quote editor's error box and info line.

export interface QuotePrintSettings {
  printer: string;
  orientation: PrintOrientation;
  copies: number;
}

export const DEFAULT_QUOTE_PRINT_SETTINGS: QuotePrintSettings = { printer: "", orientation: "portrait", copies: 1 };

// What the dialog does with one kind of document; the dialog itself holds the
// options, the printer choice, the busy flag and the preview.
export interface PrintDocumentAdapter {
  // Opening the dialog for another document resets it.
  key: string;
  subtitle: string;
  priceHint: string;
  // Further document choices, shown after the cost overview.
  extraCheckboxes?: ReadonlyArray<[keyof DocumentPrintOptions, string, string]>;
  printLabel: string;
  printBusyLabel?: string;
  previewFirst?: boolean;
  pdfFailurePrefix: string;
  previewTitle: string;
  previewSubtitle: string;
  // The info text once saved, or null when the save dialog was cancelled.
  savePdf(options: DocumentPrintOptions): Promise<string | null>;
  previewHtml(options: DocumentPrintOptions): Promise<string>;
  directPrintHtml(options: DocumentPrintOptions): Promise<string>;
  sentText(printer: string, answer: string): string;
  // True when saved, false when the save dialog was cancelled.
  saveSheet(): Promise<boolean>;
  // The hybrid e-invoice, only where the document can be one: the info text
  // and, when the file was written but failed its archive check, the print
  // error beside it; null when the save dialog was cancelled.
  saveEInvoice?(): Promise<{ info: string; error?: string } | null>;
}

export interface PrintOptionsModalProps {
  quote: Quote;
  // The editor's list; only counted in the subtitle.
  items: readonly unknown[];
  // The page's customers; the quote's own is printed.
  customers: readonly Customer[];
  letterheadMode: string;
  onClose: () => void;
  onInfo: (text: string) => void;
  onError: (text: string) => void;
  // The page keeps printer, orientation and copies while it is shown; without
  // these the dialog keeps them itself for as long as it is open.
  printSettings?: QuotePrintSettings;
  onPrintSettingsChange?: (settings: QuotePrintSettings) => void;
}

// What the dialog opens with: the plain customer copy with letterhead and footer.
export const DEFAULT_OPTIONS: DocumentPrintOptions = {
  variant: "customer",
  showHeader: true,
  showFooter: true,
  showMeasurements: false,
  showMaterialList: false,
  showCostSummary: false,
  showWorkTimeSummary: false,
};

const SHOWN_PRINTER_OPTIONS = new Set(["PageSize", "Resolution", "Duplex", "InputSlot", "MediaType", "KCEcoprint"]);

const DUPLEX_LABELS: Record<string, string> = {
  None: "Einseitig",
  DuplexNoTumble: "Beidseitig \u2013 lange Kante",
  DuplexTumble: "Beidseitig \u2013 kurze Kante",
};

const CHECKBOXES: ReadonlyArray<[keyof DocumentPrintOptions, string, string]> = [
  ["showHeader", "Briefkopf drucken", "Gespeicherte Briefkopf-Grafik verwenden"],
  ["showFooter", "Bankverbindung drucken", "Fußtext am unteren Seitenrand"],
  ["showMeasurements", "Aufmaß als Anlage", "Aufmaß / Massenberechnung auf neuer Seite"],
  ["showMaterialList", "Materialliste als Anlage", "Materialbedarf auf eigener neuer Seite"],
  ["showCostSummary", "Leistungsübersicht Material/Lohn", "Kalkulierter Material- und Lohneinsatz als Anlage"],
  ["showWorkTimeSummary", "Arbeitsplan Personal", "Kalkulierte Arbeitszeiten ohne Preise"],
];

// The extra choices go between the cost overview and the work plan.
function withExtraCheckboxes(extra: PrintDocumentAdapter["extraCheckboxes"]): ReadonlyArray<[keyof DocumentPrintOptions, string, string]> {
  if (!extra || extra.length === 0) return CHECKBOXES;
  const at = CHECKBOXES.findIndex(([key]) => key === "showWorkTimeSummary");
  return [...CHECKBOXES.slice(0, at), ...extra, ...CHECKBOXES.slice(at)];
}

export const NO_STORED_ITEMS = "Das Angebot enthält keine gespeicherten Positionen.";

// Each option at its default value, else its first.
export function initialOptionValues(options: readonly PrinterOption[]): Record<string, string> {
  const values: Record<string, string> = {};
  for (const option of options) {
    const value = option.defaultValue || option.values[0]?.value;
    if (value !== undefined && value !== "") values[option.name] = value;
  }
  return values;
}

async function storedItems(quoteId: string): Promise<QuoteItem[]> {
  const items = await listQuoteItems(quoteId);
  if (items.length === 0) throw new Error(NO_STORED_ITEMS);
  return items;
}

// The rows of all items in one query: a quote of hundreds of positions must
// not ask once per item.
async function quoteMeasurements(quoteId: string, items: readonly QuoteItem[]) {
  const byItem = await listQuoteMeasurementsByItem(quoteId);
  return loadDocumentMeasurements(items, async (itemId) => byItem.get(itemId) ?? []);
}

type Action = "pdf" | "preview" | "sheet" | "print";

// The quote's documents: customer or crew copy, annexes, measurement sheet.
export function quotePrintAdapter(
  quote: Quote,
  itemCount: number,
  customers: readonly Customer[],
  letterheadMode: string,
): PrintDocumentAdapter {
  const customer = customers.find((entry) => entry.id === quote.customerId) ?? null;
  const printedQuote: PrintedQuote = quote;
  async function prepareDocument(chosen: DocumentPrintOptions) {
    const stored = await storedItems(quote.id);
    const measurements = chosen.showMeasurements ? await quoteMeasurements(quote.id, stored) : {};
    const annex = wantsAnnexData(chosen) ? await buildDocumentAnnexData(stored, chosen) : null;
    return [
      printedQuote,
      stored,
      customer,
      letterheadMode,
      chosen,
      measurements,
      annex?.materialRows ?? [],
      annex?.costSummary ?? { materialTotal: 0, laborTotal: 0 },
      annex?.workTimeRows ?? [],
    ] as const;
  }
  return {
    key: quote.id,
    subtitle: `Angebot Nr. ${quote.quoteNumber} · ${itemCount} Position(en)`,
    priceHint: "Einzelpreise, Positionssummen, Netto, MwSt. und Angebotssumme",
    printLabel: "Direkt drucken",
    pdfFailurePrefix: "Angebots-PDF konnte nicht erstellt werden:",
    previewTitle: "Angebotsvorschau",
    previewSubtitle: "PDF-Vorschau des Angebotsdokuments",
    savePdf: async (chosen) =>
      (await exportQuotePdf(...(await prepareDocument(chosen)))) ? `Angebot Nr. ${quote.quoteNumber} wurde als PDF gespeichert.` : null,
    previewHtml: async (chosen) => buildQuoteHtml(...(await prepareDocument(chosen))),
    directPrintHtml: async (chosen) => buildQuoteHtml(...(await prepareDocument(chosen))),
    sentText: (printer, answer) => `Angebot Nr. ${quote.quoteNumber} wurde an ${printer} gesendet. ${answer}`,
    saveSheet: async () => {
      const stored = await storedItems(quote.id);
      const measurements = await quoteMeasurements(quote.id, stored);
      return exportQuoteMeasurementSheet(printedQuote, stored, measurements, customer, letterheadMode);
    },
  };
}

export function PrintOptionsModal({ quote, items, customers, letterheadMode, ...rest }: PrintOptionsModalProps) {
  const adapter = quotePrintAdapter(quote, items.length, customers, letterheadMode);
  return <DocumentPrintDialog adapter={adapter} {...rest} />;
}

export interface DocumentPrintDialogProps {
  adapter: PrintDocumentAdapter;
  onClose: () => void;
  onInfo: (text: string) => void;
  onError: (text: string) => void;
  printSettings?: QuotePrintSettings;
  onPrintSettingsChange?: (settings: QuotePrintSettings) => void;
}

export function DocumentPrintDialog({ adapter, onClose, onInfo, onError, printSettings, onPrintSettingsChange }: DocumentPrintDialogProps) {
  const [options, setOptions] = useState<DocumentPrintOptions>(DEFAULT_OPTIONS);
  const [ownSettings, setOwnSettings] = useState<QuotePrintSettings>(printSettings ?? DEFAULT_QUOTE_PRINT_SETTINGS);
  const settings = printSettings ?? ownSettings;
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const [printers, setPrinters] = useState<string[]>([]);
  const [printerOptions, setPrinterOptions] = useState<PrinterOption[]>([]);
  const [optionValues, setOptionValues] = useState<Record<string, string>>({});
  const problems = useFieldProblems();
  const [busy, setBusy] = useState<Action | null>(null);
  // Set at once, before React renders again, so a second click never starts a second job.
  const busyRef = useRef(false);
  const [previewUrl, setPreviewUrl] = useState("");
  const previewRef = useRef("");
  // False once the dialog is gone: late answers then change nothing.
  const openRef = useRef(true);

  const updateSettings = useCallback(
    (change: Partial<QuotePrintSettings>) => {
      const next = { ...settingsRef.current, ...change };
      settingsRef.current = next;
      setOwnSettings(next);
      onPrintSettingsChange?.(next);
    },
    [onPrintSettingsChange],
  );

  // Opening: defaults and cleared messages, the printers listed anew.
  useEffect(() => {
    openRef.current = true;
    let current = true;
    setOptions(DEFAULT_OPTIONS);
    onError("");
    onInfo("");
    listPrinters().then(
      (names) => {
        if (!current) return;
        setPrinters(names);
        const chosen = settingsRef.current.printer;
        updateSettings({ printer: names.includes(chosen) ? chosen : (names[0] ?? "") });
      },
      (error: unknown) => {
        if (!current) return;
        console.error("Druckerliste konnte nicht geladen werden:", error);
        setPrinters([]);
        updateSettings({ printer: "" });
        onError(`Druckerliste konnte nicht geladen werden: ${errorText(error)}`);
      },
    );
    return () => {
      current = false;
      openRef.current = false;
    };
    // Only opening the dialog for a quote starts this anew; the callbacks may change on every render of the page.
  }, [adapter.key]);

  // The chosen printer's options; an answer for a printer no longer chosen is dropped.
  const printer = settings.printer;
  useEffect(() => {
    setPrinterOptions([]);
    setOptionValues({});
    if (!printer) return;
    let current = true;
    loadPrinterOptions(printer).then(
      (loaded) => {
        if (!current) return;
        setPrinterOptions(loaded);
        setOptionValues(initialOptionValues(loaded));
      },
      (error: unknown) => {
        if (!current) return;
        console.error("Druckereinstellungen konnten nicht geladen werden:", error);
        onError(`Druckereinstellungen konnten nicht geladen werden: ${errorText(error)}`);
      },
    );
    return () => {
      current = false;
    };
  }, [printer, adapter.key]);

  const replacePreview = useCallback((url: string) => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    previewRef.current = url;
    setPreviewUrl(url);
  }, []);

  useEffect(() => () => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    previewRef.current = "";
  }, []);

  // Runs one action at a time; the failure goes to the editor's error box.
  async function run(action: Action, failurePrefix: string, work: () => Promise<void>, clearInfo: boolean) {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(action);
    onError("");
    if (clearInfo) onInfo("");
    try {
      await work();
    } catch (error) {
      console.error(`${failurePrefix}`, error);
      if (openRef.current) onError(`${failurePrefix} ${errorText(error)}`);
    } finally {
      busyRef.current = false;
      if (openRef.current) setBusy(null);
    }
  }

  function savePdf() {
    const chosen = options;
    void run(
      "pdf",
      adapter.pdfFailurePrefix,
      async () => {
        const saved = await adapter.savePdf(chosen);
        if (saved === null) return;
        onInfo(saved);
        onClose();
      },
      false,
    );
  }

  function showPreview() {
    const chosen = options;
    void run(
      "preview",
      "Vorschau konnte nicht geöffnet werden:",
      async () => {
        const html = await adapter.previewHtml(chosen);
        const url = await previewPdfUrl(html);
        if (!openRef.current) {
          URL.revokeObjectURL(url);
          return;
        }
        replacePreview(url);
      },
      true,
    );
  }

  function saveSheet() {
    void run(
      "sheet",
      "Aufmaßblatt konnte nicht erstellt werden:",
      async () => {
        if (!(await adapter.saveSheet())) return;
        onInfo("Aufmaßblatt wurde als PDF gespeichert.");
      },
      true,
    );
  }

  function printDirect() {
    if (busyRef.current) return;
    const target = settings.printer;
    if (!target) {
      onError("Bitte einen Drucker auswählen.");
      return;
    }
    // A refused entry would otherwise print the last number that was read.
    const refusal = problems.showFirst();
    if (refusal) {
      onError(refusal);
      return;
    }
    const chosen = options;
    // Every option value of the printer goes with the job, also those not shown.
    const values = { ...optionValues };
    const { copies, orientation } = settings;
    void run(
      "print",
      "Druckfehler:",
      async () => {
        const html = await adapter.directPrintHtml(chosen);
        const answer = await printHtml(target, html, copies, orientation, values);
        onInfo(adapter.sentText(target, answer));
        onClose();
      },
      true,
    );
  }

  // Leaves the dialog open and sets no busy flag: its choices are not used.
  async function saveEInvoice() {
    if (!adapter.saveEInvoice) return;
    onError("");
    onInfo("");
    try {
      const outcome = await adapter.saveEInvoice();
      if (!outcome || !openRef.current) return;
      onInfo(outcome.info);
      if (outcome.error) onError(outcome.error);
    } catch (error) {
      console.error("ZUGFeRD konnte nicht vorbereitet werden:", error);
      if (openRef.current) onError(`ZUGFeRD konnte nicht vorbereitet werden: ${errorText(error)}`);
    }
  }

  function chooseVariant(variant: "customer" | "blank") {
    const on = variant === "customer";
    setOptions((current) => ({ ...current, variant, showHeader: on, showFooter: on }));
  }

  const isBusy = busy !== null;
  const waitLabel = (label: string) => (isBusy ? "Bitte warten\u2026" : label);
  const shownOptions = printerOptions.filter((option) => SHOWN_PRINTER_OPTIONS.has(option.name));

  const sheetButton = (
    <button key="sheet" type="button" className="secondary-button" disabled={isBusy} onClick={saveSheet}>
      <Ruler size={17} aria-hidden="true" />
      {waitLabel("Nur Aufmaß")}
    </button>
  );
  const previewButton = (
    <button key="preview" type="button" className="secondary-button" disabled={isBusy} onClick={showPreview}>
      <Eye size={17} aria-hidden="true" />
      {waitLabel("Vorschau")}
    </button>
  );

  let printerSettings: ReactNode = null;
  if (printer) {
    printerSettings = (
      <fieldset className="print-options-cups">
        <legend>Linux/CUPS-Druckereinstellungen</legend>
        {printerOptions.length === 0 ? (
          <p className="muted">Druckereinstellungen werden geladen…</p>
        ) : shownOptions.length === 0 ? (
          <p className="muted">Keine unterstützten Standardoptionen erkannt.</p>
        ) : (
          <div className="form-grid">
            {shownOptions.map((option) => (
              <label key={option.name}>
                {option.label || option.name}
                <select
                  value={optionValues[option.name] ?? ""}
                  disabled={isBusy}
                  onChange={(event) => {
                    const value = event.target.value;
                    setOptionValues((current) => ({ ...current, [option.name]: value }));
                  }}
                >
                  {option.values.map((entry) => (
                    <option key={entry.value} value={entry.value}>
                      {option.name === "Duplex" ? (DUPLEX_LABELS[entry.value] ?? entry.value) : entry.value}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
        )}
        <p className="muted">Die ausgewählten Einstellungen werden nur für diesen Druckauftrag an Linux/CUPS übergeben.</p>
      </fieldset>
    );
  }

  return (
    <>
      <div className="modal-backdrop">
        <div className="modal print-options-modal" role="dialog" aria-modal="true" aria-labelledby="print-options-title">
          <div className="modal-header">
            <div>
              <h2 id="print-options-title">Druckoptionen</h2>
              <p className="muted">{adapter.subtitle}</p>
            </div>
            <button type="button" aria-label="Schließen" title="Schließen" disabled={isBusy} onClick={onClose}>
              <X size={20} aria-hidden="true" />
            </button>
          </div>
          <div className="modal-body">
            <fieldset className="print-options-variant">
              <legend>Druckvariante</legend>
              <label className="checkbox-label">
                <input type="radio" name="print-variant" checked={options.variant === "customer"} disabled={isBusy} onChange={() => chooseVariant("customer")} />
                <span>
                  <strong>Kundenausdruck mit Preisen</strong>
                  <small>{adapter.priceHint}</small>
                </span>
              </label>
              <label className="checkbox-label">
                <input type="radio" name="print-variant" checked={options.variant === "blank"} disabled={isBusy} onChange={() => chooseVariant("blank")} />
                <span>
                  <strong>Blankett / Mitarbeiterausdruck</strong>
                  <small>Ohne Einzelpreise und ohne Summen</small>
                </span>
              </label>
              {options.variant === "blank" && (
                <p className="muted print-options-note">
                  Beim Blankett sind Briefkopf und Bankverbindung standardmäßig ausgeschaltet. Sie können bei Bedarf einzeln zugeschaltet werden.
                </p>
              )}
            </fieldset>
            <fieldset className="print-options-document">
              <legend>Dokument</legend>
              {withExtraCheckboxes(adapter.extraCheckboxes).map(([key, label, hint]) => (
                <label key={key} className="checkbox-label">
                  <input
                    type="checkbox"
                    checked={Boolean(options[key])}
                    disabled={isBusy}
                    onChange={(event) => {
                      const checked = event.target.checked;
                      setOptions((current) => ({ ...current, [key]: checked }));
                    }}
                  />
                  <span>
                    <strong>{label}</strong>
                    <small>{hint}</small>
                  </span>
                </label>
              ))}
            </fieldset>
            {printerSettings}
            <div className="form-grid print-options-printer">
              <label>
                Drucker
                <PrinterSelect printers={printers} value={printer} disabled={isBusy} onChange={(name) => updateSettings({ printer: name })} />
              </label>
              <label>
                Ausrichtung
                <select
                  value={settings.orientation}
                  disabled={isBusy}
                  onChange={(event) => updateSettings({ orientation: event.target.value as PrintOrientation })}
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
                  disabled={isBusy}
                  onChange={(entered) => updateSettings({ copies: clampCopies(entered ?? 1) })}
                />
              </label>
            </div>
            <div className="modal-footer">
              <button type="button" className="secondary-button" disabled={isBusy} onClick={onClose}>
                Abbrechen
              </button>
              {adapter.previewFirst ? [previewButton, sheetButton] : [sheetButton, previewButton]}
              <button type="button" className="secondary-button" disabled={isBusy || !printer} onClick={printDirect}>
                <Printer size={17} aria-hidden="true" />
                {isBusy ? (adapter.printBusyLabel ?? "Bitte warten\u2026") : adapter.printLabel}
              </button>
              {adapter.saveEInvoice && (
                <button type="button" className="secondary-button" disabled={isBusy} onClick={() => void saveEInvoice()}>
                  <FileCode size={17} aria-hidden="true" />
                  ZUGFeRD E-Rechnung
                </button>
              )}
              <button type="button" className="primary-button" disabled={isBusy} onClick={savePdf}>
                <FileDown size={17} aria-hidden="true" />
                {isBusy ? "PDF wird erstellt\u2026" : "PDF erstellen"}
              </button>
            </div>
          </div>
        </div>
      </div>
      {previewUrl && (
        <PdfPreviewModal url={previewUrl} title={adapter.previewTitle} subtitle={adapter.previewSubtitle} onClose={() => replacePreview("")} />
      )}
    </>
  );
}
