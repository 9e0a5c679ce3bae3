import { ProjectConfirmDialog } from "./CompletionDialog";
import type { ReopenRequest } from "./projectCompletion";

export function ReopenDialog({
  request,
  busy = false,
  onConfirm,
  onClose,
}: {
  request: ReopenRequest;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <ProjectConfirmDialog
      titleId="project-reopen-title"
      title="Projekt wieder öffnen?"
      projectNumber={request.projectNumber}
      projectTitle={request.projectTitle}
      notice="Das abgeschlossene Projekt wird wieder auf Aktiv gesetzt."
      confirmLabel="Projekt wieder öffnen"
      busy={busy}
      onConfirm={onConfirm}
      onClose={onClose}
    >
      <p>Stammdaten, Arbeitszeiten, Materialverbrauch und Aufgaben können anschließend wieder bearbeitet werden.</p>
    </ProjectConfirmDialog>
  );
}
