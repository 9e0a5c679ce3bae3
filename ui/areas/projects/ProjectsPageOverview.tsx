import type { Invoice } from "../invoices/invoices";
import { projectStatusLabel, type Project } from "./projects";
import {
  formatNet,
  overviewInvoiceKind,
  overviewInvoiceStatus,
  overviewNetSum,
  type OverviewInvoice,
} from "./ProjectsPageList";
import { ModalHeader } from "../../components/pageParts";

// A project at a glance: customer, status, its quote and its invoices with
// their nets. Opened by a right click on a project row.

export interface ProjectOverviewProps {
  project: Project;
  invoices: readonly OverviewInvoice[];
  onOpenQuote: () => void;
  onOpenInvoice: (invoice: Invoice) => void;
  onClose: () => void;
}

export function ProjectOverviewDialog({ project, invoices, onOpenQuote, onOpenInvoice, onClose }: ProjectOverviewProps) {
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal project-overview-modal" role="dialog" aria-modal="true" aria-labelledby="project-overview-title">
        <ModalHeader titleId="project-overview-title" title="Projektübersicht" subtitle={`Projekt ${project.projectNumber} – ${project.title}`} onClose={onClose} />
        <div className="modal-body">
          <dl className="project-overview-facts">
            <div>
              <dt>Kunde</dt>
              <dd>{project.customerName || "—"}</dd>
            </div>
            <div>
              <dt>Status</dt>
              <dd>{projectStatusLabel(project.status)}</dd>
            </div>
            <div>
              <dt>Angebot</dt>
              <dd>
                {project.quoteId ? (
                  <button type="button" className="link-button" onClick={onOpenQuote}>
                    Angebot {project.quoteNumber ?? ""} öffnen
                  </button>
                ) : (
                  "Kein Angebot"
                )}
              </dd>
            </div>
          </dl>
          <h3>Rechnungen</h3>
          {invoices.length === 0 ? (
            <div className="empty-state">Keine Rechnungen zu diesem Projekt vorhanden.</div>
          ) : (
            <>
              <table className="project-overview-invoices">
                <thead>
                  <tr>
                    <th>Nr.</th>
                    <th>Art</th>
                    <th>Status</th>
                    <th>Bezeichnung</th>
                    <th className="amount">Netto</th>
                  </tr>
                </thead>
                <tbody>
                  {invoices.map(({ invoice, net }) => (
                    <tr key={invoice.id}>
                      <td>
                        <button type="button" className="link-button" onClick={() => onOpenInvoice(invoice)}>
                          {invoice.invoiceNumber}
                        </button>
                      </td>
                      <td>{overviewInvoiceKind(invoice)}</td>
                      <td>{overviewInvoiceStatus(invoice)}</td>
                      <td>{invoice.title || "—"}</td>
                      <td className="amount">{formatNet(net)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <p className="project-overview-sum">
                Rechnungssumme saldiert <strong>{formatNet(overviewNetSum(invoices))}</strong>
              </p>
            </>
          )}
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Schließen
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
