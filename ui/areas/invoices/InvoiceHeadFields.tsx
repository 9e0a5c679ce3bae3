import type { FieldProblems } from "../../components/fieldProblems";
import type { Customer } from "../customers/customers";
import type { Project } from "../projects/projects";
import { DocumentTextField } from "../quotes/documentEditorParts";
import { CustomerProjectFields, VatRateField } from "../quotes/documentHeadFields";
import { INVOICE_PAYMENT_TERMS, invoiceStatusLabels, type Invoice, type InvoiceStatus, type InvoiceType } from "./invoices";
import { DateField } from "../../components/DateField";

// The head of the invoice editor: customer and project, title, kind, dates,
// terms, VAT rate, status and the texts above and below the items.

export interface InvoiceHeadFieldsProps {
  invoice: Invoice;
  customers: readonly Customer[];
  projects: readonly Project[];
  onChange: (fields: Partial<Invoice>) => void;
  problems: FieldProblems;
}

export function InvoiceHeadFields({ invoice, customers, projects, onChange: change, problems }: InvoiceHeadFieldsProps) {
  return (
    <div className="form-grid quote-head-fields">
      <CustomerProjectFields
        customers={customers}
        projects={projects}
        customerId={invoice.customerId}
        projectId={invoice.projectId}
        onCustomer={(customerId) => change({ customerId, projectId: null })}
        onProject={(projectId) => change({ projectId })}
      />
      <label>
        Rechnungsbezeichnung
        <input value={invoice.title} placeholder="z. B. Abschlagsrechnung 1" onChange={(event) => change({ title: event.target.value })} />
      </label>
      <label>
        Rechnungsart
        <select value={invoice.invoiceType} onChange={(event) => change({ invoiceType: event.target.value as InvoiceType })}>
          <option value="final">Schlussrechnung</option>
          <option value="partial">Teil-/Abschlagsrechnung</option>
        </select>
      </label>
      <label>
        Rechnungsdatum
        <DateField label="Rechnungsdatum" value={invoice.invoiceDate} onChange={(invoiceDate) => change({ invoiceDate })} problems={problems} />
      </label>
      <label>
        Fälligkeitsdatum
        <DateField label="Fälligkeitsdatum" value={invoice.dueDate} onChange={(dueDate) => change({ dueDate })} problems={problems} />
      </label>
      <label>
        Zahlungsbedingungen
        <select value={invoice.paymentTerms} onChange={(event) => change({ paymentTerms: event.target.value })}>
          {/* Terms stored outside the offered ones (none at all, or an older
              text) are shown as they are, never as the first offer. */}
          {!(INVOICE_PAYMENT_TERMS as readonly string[]).includes(invoice.paymentTerms) && (
            <option value={invoice.paymentTerms}>{invoice.paymentTerms === "" ? "Keine Angabe" : invoice.paymentTerms}</option>
          )}
          {INVOICE_PAYMENT_TERMS.map((terms) => (
            <option key={terms} value={terms}>
              {terms}
            </option>
          ))}
        </select>
      </label>
      <VatRateField key={invoice.id} value={invoice.vatRate} onValue={(vatRate) => change({ vatRate })} problems={problems} />
      <label>
        Status
        <select value={invoice.status} onChange={(event) => change({ status: event.target.value as InvoiceStatus })}>
          {Object.entries(invoiceStatusLabels).map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <DocumentTextField label="Kopftext" rows={5} value={invoice.headerText} onValue={(headerText) => change({ headerText })} />
      <DocumentTextField
        label="Hinweis / Beschreibung"
        rows={3}
        value={invoice.description}
        onValue={(description) => change({ description })}
      />
      <DocumentTextField label="Abschlusstext" rows={5} value={invoice.closingText} onValue={(closingText) => change({ closingText })} />
    </div>
  );
}
