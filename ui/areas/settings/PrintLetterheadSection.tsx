import type { Editor } from "@tiptap/core";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { useEffect, useMemo, useRef, useState } from "react";
import {
  defaultPrintAlignment,
  getLetterheadHtml,
  getPrintAlignment,
  savePrintAlignment,
  setLetterheadHtml,
  type LetterheadMode,
  type PrintAlignment,
} from "../../documents/documentSettingsStore";
import { openFileDialog, readFile } from "../../documents/fileExchange";
import { PrinterSelect } from "../../documents/PrinterSelect";
import { listPrinters, printHtml, type PrintOrientation } from "../../documents/printerCommands";
import { errorText } from "../../lib/errorText";
import { LetterheadEditor } from "./LetterheadEditor";
import { countImageTags, decodeLetterheadFile, letterheadPreviewDocument } from "./letterheadPreview";

// "Druck & Briefkopf": letterhead, printers and test print, address
// alignment, letterhead mode, graphic and footer.

export interface PrintLetterheadProps {
  letterheadMode: LetterheadMode;
  onLetterheadModeChange: (mode: LetterheadMode) => void;
  companyLogoPath: string;
  onCompanyLogoChange: (value: string) => void;
  footerText: string;
  onFooterTextChange: (text: string) => void;
  // False when the values above could not be read: their controls are locked.
  settingsLoaded: boolean;
}

type AlignmentKind = "quote" | "invoice";

const ALIGNMENT_FIELDS: ReadonlyArray<readonly [keyof PrintAlignment, string]> = [
  ["senderX", "Absender – links/rechts"],
  ["senderY", "Absender – oben/unten"],
  ["recipientX", "Empfänger – links/rechts"],
  ["recipientY", "Empfänger – oben/unten"],
];

// An emptied field is 0 mm; the store's range check refuses what is out of range.
const ALIGNMENT_RULES = { min: -MAX_AMOUNT, max: MAX_AMOUNT, decimals: 2, emptyAsZero: true } as const;

export function letterheadTestHtml(letterheadHtml: string): string {
  return `<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Briefkopf-Test</title><style>
@page{size:A4;margin:16mm}
*{box-sizing:border-box}
body{margin:0;padding:0;font-family:Arial,sans-serif;font-size:11pt;color:#111827}
</style></head><body><div class="letterhead-print">${letterheadHtml}</div></body></html>`;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function PrintLetterheadSection(props: PrintLetterheadProps) {
  const [letterheadHtml, setLetterheadHtmlState] = useState("");
  const [letterheadMessage, setLetterheadMessage] = useState("");
  const editorRef = useRef<Editor | null>(null);
  // The editor's HTML for the stored letterhead: what leaving compares with.
  const storedLetterhead = useRef<string | null>(null);
  const [printers, setPrinters] = useState<string[]>([]);
  const [printer, setPrinter] = useState("");
  const [orientation, setOrientation] = useState<PrintOrientation>("portrait");
  const [printerMessage, setPrinterMessage] = useState("");
  const [kind, setKind] = useState<AlignmentKind>("quote");
  const [alignment, setAlignment] = useState<PrintAlignment>(defaultPrintAlignment());
  // As loaded or last stored for the chosen kind; null while nothing could be read.
  const [storedAlignment, setStoredAlignment] = useState<PrintAlignment | null>(null);
  const alignmentProblems = useFieldProblems();
  useFieldProblemsRevision(alignmentProblems);
  const [alignmentLoading, setAlignmentLoading] = useState(true);
  const [alignmentMessage, setAlignmentMessage] = useState("");
  // A field's refusal leaves once the field reads.
  const shownAlignmentMessage = alignmentProblems.stillShown(alignmentMessage);

  // Whether the stored letterhead was read: until then the editor is empty,
  // and saving it would overwrite the stored one with nothing.
  const letterheadRead = useRef(false);

  useEffect(() => {
    let alive = true;
    getLetterheadHtml().then(
      (html) => {
        if (!alive) return;
        letterheadRead.current = true;
        setLetterheadHtmlState(html);
      },
      (error) => alive && setLetterheadMessage(`HTML-Briefkopf konnte nicht geladen werden: ${errorText(error)}`),
    );
    listPrinters().then(
      (list) => {
        if (!alive) return;
        setPrinters(list);
        setPrinter((chosen) => chosen || list[0] || "");
      },
      (error) => alive && setPrinterMessage(errorText(error)),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    let alive = true;
    setAlignmentLoading(true);
    setStoredAlignment(null);
    getPrintAlignment(kind).then(
      (stored) => {
        if (!alive) return;
        setAlignment(stored);
        setStoredAlignment(stored);
        setAlignmentLoading(false);
      },
      (error) => {
        if (!alive) return;
        setAlignmentMessage(`Druckjustierung konnte nicht geladen werden: ${errorText(error)}`);
        setAlignmentLoading(false);
      },
    );
    return () => {
      alive = false;
    };
  }, [kind]);

  const previewDocument = useMemo(() => letterheadPreviewDocument(letterheadHtml), [letterheadHtml]);

  async function saveLetterhead(): Promise<boolean> {
    if (!letterheadRead.current) {
      setLetterheadMessage("Briefkopf nicht gespeichert: Der gespeicherte Briefkopf ist nicht geladen und würde sonst überschrieben.");
      return false;
    }
    try {
      const html = editorRef.current ? editorRef.current.getHTML() : letterheadHtml;
      await setLetterheadHtml(html);
      if (editorRef.current) storedLetterhead.current = html;
      const stored = await getLetterheadHtml();
      setLetterheadMessage(`Briefkopf gespeichert · HTML: ${stored.length} Zeichen · Bilder: ${countImageTags(stored)}`);
      return true;
    } catch (error) {
      console.error("Briefkopf konnte nicht gespeichert werden:", error);
      setLetterheadMessage(`Briefkopf konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    }
  }

  const letterheadUnsaved = useUnsavedChanges({
    dirty: () => {
      const editor = editorRef.current;
      return editor !== null && storedLetterhead.current !== null && editor.getHTML() !== storedLetterhead.current;
    },
    save: saveLetterhead,
    what: "dem Briefkopf",
  });

  async function loadLetterheadFile() {
    try {
      const chosen = await openFileDialog({ multiple: false, filters: [{ name: "HTML-Datei", extensions: ["html", "htm"] }] });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const html = decodeLetterheadFile(new Uint8Array(await readFile(path)));
      await setLetterheadHtml(html);
      letterheadRead.current = true;
      setLetterheadHtmlState(html);
      setLetterheadMessage("HTML-Briefkopf gespeichert.");
    } catch (error) {
      console.error("HTML-Briefkopf konnte nicht geladen werden:", error);
      setLetterheadMessage(`HTML-Briefkopf konnte nicht geladen werden: ${errorText(error)}`);
    }
  }

  async function refreshPrinters() {
    setPrinterMessage("Druckerliste wird aktualisiert…");
    try {
      const list = await listPrinters();
      setPrinters(list);
      setPrinter((chosen) => (list.includes(chosen) ? chosen : list[0] || ""));
      setPrinterMessage(`${list.length} CUPS-Drucker gefunden.`);
    } catch (error) {
      setPrinterMessage(`Druckerliste konnte nicht aktualisiert werden: ${errorText(error)}`);
    }
  }

  async function testPrint() {
    setPrinterMessage("");
    try {
      const answer = await printHtml(printer, letterheadTestHtml(letterheadHtml), 1, orientation);
      setPrinterMessage(`Testdruck gesendet: ${answer}`);
    } catch (error) {
      setPrinterMessage(`Druckfehler: ${errorText(error)}`);
    }
  }

  async function saveAlignment(): Promise<boolean> {
    // Without the stored values the fields still hold the other kind's.
    if (storedAlignment === null) {
      setAlignmentMessage("Druckjustierung nicht gespeichert: Die gespeicherten Werte wurden nicht geladen.");
      return false;
    }
    try {
      const refusal = alignmentProblems.showFirst();
      if (refusal) {
        setAlignmentMessage(refusal);
        return false;
      }
      await savePrintAlignment(kind, alignment);
      setStoredAlignment(alignment);
      setAlignmentMessage("Druckjustierung gespeichert.");
      return true;
    } catch (error) {
      setAlignmentMessage(`Speichern fehlgeschlagen: ${errorText(error)}`);
      return false;
    }
  }

  // Choosing the other document kind loads its values over the entries.
  const alignmentUnsaved = useUnsavedChanges({
    dirty: () =>
      !alignmentLoading && storedAlignment !== null && (alignmentProblems.first() !== null || !sameEntries(storedAlignment, alignment)),
    save: saveAlignment,
    what: `der Druckjustierung für ${kind === "quote" ? "Angebote" : "Rechnungen"}`,
  });

  async function chooseLogo(file: File | undefined) {
    if (!file) return;
    try {
      const dataUrl = await readAsDataUrl(file);
      if (dataUrl) props.onCompanyLogoChange(dataUrl);
    } catch (error) {
      console.error("Briefkopf-Grafik konnte nicht gelesen werden:", error);
    }
  }

  return (
    <div className="settings-print">
      <div className="settings-title">
        <h3>Druck &amp; Briefkopf</h3>
        <p>Briefkopf, Logo und Fußzeile für Dokumente verwalten.</p>
      </div>

      <h4>PDF-Briefkopf Vorschau (A4)</h4>
      <div className="letterhead-preview-sheet">
        <iframe className="letterhead-preview-frame" title="PDF-Briefkopf Vorschau" sandbox="" srcDoc={previewDocument} />
      </div>

      <h4>HTML-Briefkopf</h4>
      <p className="muted">Briefkopf direkt bearbeiten. Schriftgröße, Farbe und Ausrichtung werden im PDF übernommen.</p>
      <LetterheadEditor
        value={letterheadHtml}
        onChange={setLetterheadHtmlState}
        onEditorReady={(editor) => {
          editorRef.current = editor;
        }}
        onContentLoaded={(html) => {
          storedLetterhead.current = html;
        }}
      />
      <button type="button" className="primary-button" onClick={() => void saveLetterhead()}>
        Briefkopf speichern
      </button>

      <p className="muted">Alternativ kann weiterhin eine fertige HTML-Datei geladen werden.</p>
      <button type="button" className="secondary-button" onClick={() => void loadLetterheadFile()}>
        HTML-Datei auswählen
      </button>
      {letterheadMessage ? <p className="muted letterhead-message">{letterheadMessage}</p> : null}

      <label>
        Drucker
        <PrinterSelect printers={printers} value={printer} onChange={setPrinter} />
      </label>
      <p className="muted">
        {printers.length > 0
          ? `${printers.length} CUPS-Drucker verfügbar`
          : "Druckerliste wird geladen oder es wurde kein Drucker gefunden."}
      </p>
      <button type="button" className="secondary-button" onClick={() => void refreshPrinters()}>
        Druckerliste aktualisieren
      </button>

      <label>
        Ausrichtung
        <select value={orientation} onChange={(event) => setOrientation(event.target.value as PrintOrientation)}>
          <option value="portrait">Hochformat</option>
          <option value="landscape">Querformat</option>
        </select>
      </label>
      <p className="muted">Papierformat: A4 · {orientation === "portrait" ? "Hochformat" : "Querformat"}</p>
      {printerMessage ? <div className="info-box printer-message">{printerMessage}</div> : null}
      <button type="button" className="secondary-button" disabled={!printer} onClick={() => void testPrint()}>
        Briefkopf-Test drucken
      </button>
      <p className="muted">Testdruck: 1 Exemplar · A4 · gewählte Ausrichtung</p>

      <h4>Druckjustierung – Anschriften</h4>
      <p className="muted">
        Absenderzeile und Empfängeranschrift millimetergenau verschieben. 0 mm entspricht der bisherigen Druckposition.
        Positive X-Werte verschieben nach rechts, positive Y-Werte nach unten.
      </p>
      <label>
        Dokumentart
        <select
          value={kind}
          onChange={(event) => {
            const chosen = event.target.value as AlignmentKind;
            void alignmentUnsaved.confirmLeave().then((mayLeave) => {
              if (!mayLeave) return;
              setAlignmentMessage("");
              setKind(chosen);
            });
          }}
        >
          <option value="quote">Angebot</option>
          <option value="invoice">Rechnung</option>
        </select>
      </label>
      <div className="settings-alignment-grid">
        {/* Keyed by kind: a text the field could not read belongs to the kind it was typed for. */}
        {ALIGNMENT_FIELDS.map(([field, label]) => (
          <label key={`${kind}-${field}`}>
            {`${label} (mm)`}
            <NumberField
              label={`${label} (mm)`}
              {...ALIGNMENT_RULES}
              disabled={alignmentLoading}
              problems={alignmentProblems}
              value={alignment[field]}
              onChange={(mm) => setAlignment((current) => ({ ...current, [field]: mm ?? 0 }))}
            />
          </label>
        ))}
      </div>
      <div className="settings-actions">
        <button type="button" className="primary-button" disabled={alignmentLoading || storedAlignment === null} onClick={() => void saveAlignment()}>
          Druckjustierung speichern
        </button>
        <button
          type="button"
          className="secondary-button"
          disabled={alignmentLoading}
          onClick={() => {
            setAlignment(defaultPrintAlignment());
            setAlignmentMessage("Alle Werte auf 0 mm gesetzt. Bitte noch speichern.");
          }}
        >
          Auf 0 mm zurücksetzen
        </button>
      </div>
      {shownAlignmentMessage ? <p className="muted alignment-message">{shownAlignmentMessage}</p> : null}
      {letterheadUnsaved.prompt}
      {alignmentUnsaved.prompt}

      <div className="settings-mode">
        <label className="settings-radio">
          <input
            type="radio"
            name="letterhead-mode"
            checked={props.letterheadMode === "digital"}
            disabled={!props.settingsLoaded}
            onChange={() => props.onLetterheadModeChange("digital")}
          />
          <span>
            <strong>Normalpapier verwenden</strong>
            <small>Digitaler Briefkopf wird gedruckt.</small>
          </span>
        </label>
        <label className="settings-radio">
          <input
            type="radio"
            name="letterhead-mode"
            checked={props.letterheadMode === "preprinted"}
            disabled={!props.settingsLoaded}
            onChange={() => props.onLetterheadModeChange("preprinted")}
          />
          <span>
            <strong>Vorgedrucktes Briefpapier</strong>
            <small>Nur Dokumentinhalt wird gedruckt.</small>
          </span>
        </label>
      </div>

      <label>
        Briefkopf Grafik
        <input type="file" accept="image/png" disabled={!props.settingsLoaded} onChange={(event) => void chooseLogo(event.target.files?.[0])} />
      </label>
      {props.companyLogoPath ? (
        <div className="info-box">
          <strong>Briefkopf Vorschau</strong>
          <img className="settings-logo-preview" src={props.companyLogoPath} alt="Briefkopf Grafik" />
        </div>
      ) : null}

      <label>
        Bankverbindung / Fußzeile
        <textarea
          rows={8}
          placeholder="Bankverbindung: Bankname · IBAN / Kontonummer"
          value={props.footerText}
          disabled={!props.settingsLoaded}
          onChange={(event) => props.onFooterTextChange(event.target.value)}
        />
      </label>
      <p className="muted">Dieser Text wird am unteren Seitenrand der Dokumente gedruckt.</p>

      <div className="info-box">
        Aktuelle Auswahl:{" "}
        <strong>
          {props.letterheadMode === "digital" ? "Digitaler Briefkopf wird gedruckt" : "Vorgedrucktes Briefpapier wird verwendet"}
        </strong>
      </div>
    </div>
  );
}
