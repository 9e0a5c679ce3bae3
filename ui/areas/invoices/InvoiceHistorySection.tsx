import { formatDisplayDateTime } from "../../lib/format";
import type { InvoiceAuditEntry } from "./invoiceAudit";
import type { InvoiceLinkRow } from "./invoiceLinks";

// The editor's record of what happened to the invoice, and the cancellation
// and correction invoices linked with it.

export function InvoiceHistorySection({ audit, links }: { audit: readonly InvoiceAuditEntry[]; links: readonly InvoiceLinkRow[] }) {
  return (
    <section className="invoice-audit" aria-label="Rechnungshistorie">
      <h3>Rechnungshistorie</h3>
      {audit.length === 0 ? (
        <p className="muted">Noch keine protokollierten Vorgänge.</p>
      ) : (
        <ul>
          {audit.map((entry) => (
            <li key={entry.id}>
              <strong>{entry.title}</strong> {entry.details} <span className="muted">{formatDisplayDateTime(entry.createdAt)}</span>
            </li>
          ))}
        </ul>
      )}
      {links.length > 0 && (
        <div className="invoice-links">
          <h4>Verknüpfte Rechnungen</h4>
          <ul>
            {links.map((link) => (
              <li key={link.id}>{`${link.relation_type === "storno" ? "Storno" : "Korrektur"} – Rechnung Nr. ${link.related_number ?? "—"}`}</li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
