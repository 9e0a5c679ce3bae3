import type { ReactNode } from "react";
import type { CompletionRequest } from "./projectCompletion";
import { ModalHeader } from "../../components/pageParts";

interface ProjectConfirmProps {
  titleId: string;
  title: string;
  projectNumber: number;
  projectTitle: string;
  notice: string;
  confirmLabel: string;
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
  children: ReactNode;
}

// The frame both project confirmations share: the project in bold, a notice,
// the explanation, "Abbrechen" and the confirming button. While the write
// runs the confirming button is disabled, so a double click writes once.
export function ProjectConfirmDialog({
  titleId,
  title,
  projectNumber,
  projectTitle,
  notice,
  confirmLabel,
  busy,
  onConfirm,
  onClose,
  children,
}: ProjectConfirmProps) {
  return (
    <div className="modal-backdrop">
      <div className="modal project-confirm-modal" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <ModalHeader titleId={titleId} title={title} subtitle={`Projekt ${projectNumber}`} onClose={onClose} />
        <div className="modal-body">
          <p>
            <strong>
              {projectNumber} – {projectTitle}
            </strong>
          </p>
          <div className="info-box">{notice}</div>
          {children}
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={onConfirm}>
              {confirmLabel}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

export function CompletionDialog({
  request,
  busy = false,
  onConfirm,
  onClose,
}: {
  request: CompletionRequest;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <ProjectConfirmDialog
      titleId="project-completion-title"
      title="Projekt endgültig abschließen?"
      projectNumber={request.projectNumber}
      projectTitle={request.projectTitle}
      notice={`Schlussrechnung Nr. ${request.finalInvoiceNumber} ist vorhanden.`}
      confirmLabel="Projekt endgültig abschließen"
      busy={busy}
      onConfirm={onConfirm}
      onClose={onClose}
    >
      <p>Das Projekt wird als abgeschlossen gekennzeichnet.</p>
      <p>Bitte nur bestätigen, wenn Planung und tatsächliche Arbeitszeiten vollständig geprüft wurden.</p>
    </ProjectConfirmDialog>
  );
}
