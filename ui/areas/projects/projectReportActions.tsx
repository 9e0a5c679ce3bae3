import { FileDown, Printer } from "lucide-react";
import { useCallback, useState } from "react";
import { ListPrintHeader, ListPrinterSelect } from "../../documents/listPrint";
import { PdfPreviewModal } from "../../documents/PdfPreviewModal";
import { usePrinterChoice } from "../../documents/printerChoice";
import { printHtml } from "../../documents/printerCommands";
import { errorText } from "../../lib/errorText";
import {
  buildPostCalculationHtml,
  buildWorkPlanHtml,
  postCalculationFileName,
  savePostCalculationPdf,
  saveWorkPlanPdf,
  workPlanFileName,
  type PostCalculationFigures,
  type WorkPlanData,
} from "./projectReports";

// The output actions of the project editor's "Nachkalkulation" and task
// sections. The editor hands in how to build the figures of the open project
// and its own message line; failures of the converter or the print job land
// there, a saved or cancelled PDF says nothing.

export const PDF_FAILED_PREFIX = "PDF konnte nicht erstellt werden";
export const PRINT_FAILED_PREFIX = "Druckfehler";

type ShowMessage = (text: string) => void;

interface PrintChoiceProps {
  html: string;
  onClose: () => void;
  onMessage: ShowMessage;
}

// One copy in portrait, as the report is laid out; only the queue is chosen,
// the first one listed being preselected.
function PostCalculationPrintDialog({ html, onClose, onMessage }: PrintChoiceProps) {
  const [printer, setPrinter] = useState("");
  const [busy, setBusy] = useState(false);
  const choose = useCallback((pick: (current: string) => string) => setPrinter((current) => pick(current)), []);
  const { printers, message, setMessage } = usePrinterChoice(choose);

  async function send() {
    if (busy) return;
    if (!printer) {
      setMessage("Bitte einen Drucker auswählen.");
      return;
    }
    setBusy(true);
    try {
      await printHtml(printer, html, 1, "portrait");
      onMessage("");
      onClose();
    } catch (error) {
      console.error("Nachkalkulation drucken fehlgeschlagen:", error);
      onMessage(`${PRINT_FAILED_PREFIX}: ${errorText(error)}`);
      onClose();
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="post-calculation-print-title">
        <ListPrintHeader
          title="Nachkalkulation drucken"
          titleId="post-calculation-print-title"
          count="1 Exemplar, Hochformat"
          closeDisabled={busy}
          onClose={onClose}
        />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <ListPrinterSelect printers={printers} value={printer} disabled={busy} onChange={setPrinter} />
            </label>
          </div>
          {message && (
            <div className="info-box" role="status">
              {message}
            </div>
          )}
          <div className="modal-footer">
            <button type="button" className="secondary-button" disabled={busy} onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" disabled={busy || !printer} onClick={() => void send()}>
              <Printer size={17} aria-hidden="true" />
              {busy ? "Wird gedruckt…" : "Drucken"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

export interface PostCalculationActionsProps {
  // The figures of the open project, or null when none is open.
  buildFigures: () => PostCalculationFigures | null;
  onMessage: ShowMessage;
}

export function PostCalculationActions({ buildFigures, onMessage }: PostCalculationActionsProps) {
  const [preview, setPreview] = useState<string | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  function documentOrNull(): { figures: PostCalculationFigures; html: string } | null {
    const figures = buildFigures();
    return figures ? { figures, html: buildPostCalculationHtml(figures) } : null;
  }

  async function savePdf() {
    if (saving) return;
    const built = documentOrNull();
    if (!built) return;
    setSaving(true);
    try {
      await savePostCalculationPdf(postCalculationFileName(built.figures.projectNumber), built.html);
    } catch (error) {
      console.error("Nachkalkulation als PDF fehlgeschlagen:", error);
      onMessage(`${PDF_FAILED_PREFIX}: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="project-report-actions">
      <button type="button" className="secondary-button" onClick={() => setPreview(documentOrNull()?.html ?? null)}>
        Vorschau
      </button>
      <button type="button" className="secondary-button" disabled={saving} onClick={() => void savePdf()}>
        <FileDown size={16} aria-hidden="true" />
        Als PDF speichern
      </button>
      <button type="button" className="secondary-button" onClick={() => setPrinting(documentOrNull()?.html ?? null)}>
        <Printer size={16} aria-hidden="true" />
        Drucken
      </button>
      {preview !== null && (
        <PdfPreviewModal html={preview} title="Nachkalkulation Vorschau" subtitle="Projektbericht" onClose={() => setPreview(null)} />
      )}
      {printing !== null && <PostCalculationPrintDialog html={printing} onMessage={onMessage} onClose={() => setPrinting(null)} />}
    </div>
  );
}

export interface WorkPlanPdfButtonProps {
  // The work plan of the open project with the editor's current tasks.
  buildData: () => WorkPlanData | null;
  hasTasks: boolean;
  onMessage: ShowMessage;
}

export function WorkPlanPdfButton({ buildData, hasTasks, onMessage }: WorkPlanPdfButtonProps) {
  const [saving, setSaving] = useState(false);

  async function savePdf() {
    if (saving) return;
    const data = buildData();
    if (!data) return;
    setSaving(true);
    try {
      await saveWorkPlanPdf(workPlanFileName(data.projectNumber), buildWorkPlanHtml(data));
    } catch (error) {
      console.error("Arbeitsplan als PDF fehlgeschlagen:", error);
      onMessage(`${PDF_FAILED_PREFIX}: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  }

  return (
    <button type="button" className="secondary-button" disabled={!hasTasks || saving} onClick={() => void savePdf()}>
      <FileDown size={16} aria-hidden="true" />
      Als PDF speichern
    </button>
  );
}
