import { useEffect, useState } from "react";
import { DateField } from "../../components/DateField";
import type { FieldProblems } from "../../components/fieldProblems";
import { listCustomerAddresses, type Customer, type CustomerAddress } from "../customers/customers";
import type { Project } from "../projects/projects";
import { DocumentTextField } from "./documentEditorParts";
import { CustomerProjectFields, VatRateField } from "./documentHeadFields";
import { quoteStatusLabels, type Quote, type QuoteStatus } from "./quotes";

// The head of the quote editor: customer and project, the building site among
// the customer's addresses, title, texts, validity, status and VAT rate.

export interface QuoteHeadFieldsProps {
  quote: Quote;
  customers: readonly Customer[];
  projects: readonly Project[];
  onChange: (fields: Partial<Quote>) => void;
  onPickTextBlock: (target: "header" | "closing") => void;
  problems: FieldProblems;
}

// Sites only: the customer's main and billing addresses are not building sites.
function siteAddresses(addresses: readonly CustomerAddress[]): CustomerAddress[] {
  return addresses.filter((address) => address.kind === "site" || address.kind === "other");
}

function addressLabel(address: CustomerAddress): string {
  return address.label || `${address.street} ${address.houseNumber}, ${address.city}`;
}

export function QuoteHeadFields({ quote: editing, customers, projects, onChange: change, onPickTextBlock, problems }: QuoteHeadFieldsProps) {
  const [addresses, setAddresses] = useState<CustomerAddress[]>([]);

  const customerId = editing.customerId;
  useEffect(() => {
    let active = true;
    if (!customerId) {
      setAddresses([]);
      return;
    }
    listCustomerAddresses(customerId)
      .then((list) => active && setAddresses(list))
      .catch((failure: unknown) => console.error("Adressen konnten nicht geladen werden:", failure));
    return () => {
      active = false;
    };
  }, [customerId]);

  return (
    <div className="form-grid quote-head-fields">
      <CustomerProjectFields
        customers={customers}
        projects={projects}
        customerId={editing.customerId}
        projectId={editing.projectId ?? null}
        onCustomer={(customerId) => change({ customerId, projectId: null, siteAddressId: null })}
        onProject={(projectId) => change({ projectId })}
      />
      <label>
        Baustelle
        <select value={editing.siteAddressId ?? ""} onChange={(event) => change({ siteAddressId: event.target.value || null })}>
          <option value="">Keine / Kundenadresse</option>
          {siteAddresses(addresses).map((address) => (
            <option key={address.id} value={address.id}>
              {addressLabel(address)}
            </option>
          ))}
        </select>
      </label>
      <label>
        Bezeichnung
        <input value={editing.title} placeholder="z. B. Renovierung Wohnzimmer" onChange={(event) => change({ title: event.target.value })} />
      </label>
      <DocumentTextField
        label="Kopftext"
        rows={5}
        value={editing.headerText}
        onValue={(headerText) => change({ headerText })}
        onPickTextBlock={() => onPickTextBlock("header")}
      />
      <DocumentTextField label="Beschreibung" rows={3} value={editing.description} onValue={(description) => change({ description })} />
      <DocumentTextField
        label="Abschlusstext"
        rows={5}
        value={editing.closingText}
        onValue={(closingText) => change({ closingText })}
        onPickTextBlock={() => onPickTextBlock("closing")}
      />
      <label>
        Gültig bis
        <DateField label="Gültig bis" value={editing.validUntil} onChange={(validUntil) => change({ validUntil })} problems={problems} />
      </label>
      <label>
        Status
        <select value={editing.status} onChange={(event) => change({ status: event.target.value as QuoteStatus })}>
          {Object.entries(quoteStatusLabels).map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <VatRateField key={editing.id} value={editing.vatRate} onValue={(vatRate) => change({ vatRate })} problems={problems} />
    </div>
  );
}
