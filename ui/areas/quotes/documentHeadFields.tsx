import { NumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import type { Customer } from "../customers/customers";
import type { Project } from "../projects/projects";

// Head fields the quote and invoice editors share: the customer with the
// projects of that customer, and the VAT rate.

export function customerLabel(customer: Customer): string {
  return customer.type === "company" ? customer.company : `${customer.firstName} ${customer.lastName}`.trim();
}

export interface CustomerProjectFieldsProps {
  customers: readonly Customer[];
  projects: readonly Project[];
  customerId: string;
  projectId: string | null;
  // A new customer clears the project, which belongs to the old one.
  onCustomer: (customerId: string) => void;
  onProject: (projectId: string | null) => void;
}

export function CustomerProjectFields({ customers, projects, customerId, projectId, onCustomer, onProject }: CustomerProjectFieldsProps) {
  return (
    <>
      <label>
        Kunde
        <select value={customerId} onChange={(event) => onCustomer(event.target.value)}>
          {customers.map((customer) => (
            <option key={customer.id} value={customer.id}>
              {customerLabel(customer)}
            </option>
          ))}
        </select>
      </label>
      <label>
        Projekt
        <select value={projectId ?? ""} onChange={(event) => onProject(event.target.value || null)}>
          <option value="">Ohne Projekt</option>
          {projects
            .filter((project) => project.customerId === customerId)
            .map((project) => (
              <option key={project.id} value={project.id}>
                {`${project.projectNumber} – ${project.title}`}
              </option>
            ))}
        </select>
      </label>
    </>
  );
}

// The VAT rate's key among the form's fields: the item editor shows no VAT
// while it holds a text that does not read.
export const VAT_RATE_FIELD = "document-vat-rate";
export const VAT_RATE_LABEL = "Mehrwertsteuer (%)";

// An emptied field counts as 0.
export function VatRateField({ value, onValue, problems }: { value: number; onValue: (rate: number) => void; problems: FieldProblems }) {
  return (
    <label>
      {VAT_RATE_LABEL}
      <NumberField
        id={VAT_RATE_FIELD}
        label={VAT_RATE_LABEL}
        min={0}
        max={100}
        decimals={2}
        emptyAsZero
        problems={problems}
        value={value}
        onChange={(rate) => onValue(rate ?? 0)}
      />
    </label>
  );
}
