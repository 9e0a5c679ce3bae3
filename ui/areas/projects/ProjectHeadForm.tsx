import { useEffect, useMemo, useState } from "react";
import { customerDisplayName, listCustomerAddresses, type Customer, type CustomerAddress } from "../customers/customers";
import type { Quote } from "../quotes/quotes";
import { editorFailureText } from "./projectEditor";
import { projectStatusLabel, type Project } from "./projects";
import { DateField } from "../../components/DateField";
import type { FieldProblems } from "../../components/fieldProblems";
import { useDrawnLater } from "../../components/drawnLater";

// The project's own fields at the top of the editor: customer, quote, title,
// site, status, dates and description.

export function addressOptionText(address: Pick<CustomerAddress, "kind" | "label" | "street" | "houseNumber" | "city">): string {
  const text = address.label || `${address.street} ${address.houseNumber}, ${address.city}`;
  return address.kind === "site" ? `Baustelle: ${text}` : text;
}

// The quotes "Aus Angebot" offers: accepted ones of any customer and every
// quote of the selected customer.
export function offeredQuotes(quotes: readonly Quote[], customerId: string): Quote[] {
  return quotes.filter((quote) => quote.status === "accepted" || quote.customerId === customerId);
}

export function chooseQuote(project: Project, quote: Quote | null): Project {
  if (!quote) return { ...project, quoteId: null };
  return {
    ...project,
    quoteId: quote.id,
    customerId: quote.customerId,
    siteAddressId: quote.siteAddressId ?? null,
    title: project.title.trim() === "" ? quote.title : project.title,
    description: project.description.trim() === "" ? quote.description : project.description,
  };
}

// The addresses of the chosen customer; the work plan prints the site from
// them as well, so the editor keeps them rather than the form.
export function useCustomerAddresses(customerId: string, setMessage: (text: string) => void): CustomerAddress[] {
  const [addresses, setAddresses] = useState<CustomerAddress[]>([]);
  useEffect(() => {
    let current = true;
    if (!customerId) {
      setAddresses([]);
      return;
    }
    listCustomerAddresses(customerId).then(
      (loaded) => current && setAddresses(loaded),
      (error) => current && setMessage(editorFailureText("Adressen konnten nicht geladen werden", error)),
    );
    return () => {
      current = false;
    };
  }, [customerId]);
  return addresses;
}

export interface ProjectHeadFormProps {
  project: Project;
  customers: readonly Customer[];
  quotes: readonly Quote[];
  addresses: readonly CustomerAddress[];
  locked: boolean;
  // Takes an updater: choosing a quote reads the record as it is by then.
  onChange: (update: (project: Project) => Project) => void;
  // The editor's save waits for the dates to read.
  problems: FieldProblems;
}

export function ProjectHeadForm({ project, customers, quotes, addresses, locked, onChange, problems }: ProjectHeadFormProps) {
  const change = (fields: Partial<Project>) => onChange((current) => ({ ...current, ...fields }));
  // Built once per list, so typing in the other fields does not build them again.
  const customerOptions = useMemo(
    () =>
      customers.map((entry) => (
        <option key={entry.id} value={entry.id}>
          {customerDisplayName(entry)}
        </option>
      )),
    [customers],
  );
  const quoteOptions = useMemo(
    () =>
      offeredQuotes(quotes, project.customerId).map((quote) => (
        <option key={quote.id} value={quote.id}>
          {`${quote.quoteNumber} – ${quote.title}`}
        </option>
      )),
    [quotes, project.customerId],
  );
  // The two long choices are drawn anew once all their options are built:
  // a select that is handed thousands of options one by one after it stands
  // in the page costs WebKit far more than one built whole.
  const drawn = useDrawnLater();
  const chosen = (options: JSX.Element[], id: string | null) => (drawn ? options : options.filter((option) => option.key === id));
  return (
    <div className="form-grid">
      <label>
        Kunde
        <select
          key={drawn ? "all" : "chosen"}
          value={project.customerId}
          disabled={locked}
          onChange={(event) => change({ customerId: event.target.value, quoteId: null, siteAddressId: null })}
        >
          <option value="">Kunde wählen</option>
          {chosen(customerOptions, project.customerId)}
        </select>
      </label>
      <label>
        Aus Angebot
        <select
          key={drawn ? "all" : "chosen"}
          value={project.quoteId ?? ""}
          disabled={locked}
          onChange={(event) => onChange((current) => chooseQuote(current, quotes.find((quote) => quote.id === event.target.value) ?? null))}
        >
          <option value="">Kein Angebot</option>
          {chosen(quoteOptions, project.quoteId)}
        </select>
      </label>
      <label className="span-2">
        Projektbezeichnung
        <input value={project.title} disabled={locked} onChange={(event) => change({ title: event.target.value })} />
      </label>
      <label>
        Baustelle
        <select value={project.siteAddressId ?? ""} disabled={locked} onChange={(event) => change({ siteAddressId: event.target.value || null })}>
          <option value="">Keine / Kundenadresse</option>
          {addresses.map((address) => (
            <option key={address.id} value={address.id}>
              {addressOptionText(address)}
            </option>
          ))}
        </select>
      </label>
      <label>
        Status
        {locked ? (
          <input value={projectStatusLabel(project.status)} readOnly disabled />
        ) : (
          <select value={project.status} onChange={(event) => change({ status: event.target.value as Project["status"] })}>
            <option value="planned">Geplant</option>
            <option value="active">Aktiv</option>
            <option value="paused">Pausiert</option>
          </select>
        )}
      </label>
      <label>
        Beginn
        <DateField label="Beginn" value={project.startDate} disabled={locked} onChange={(startDate) => change({ startDate })} problems={problems} />
      </label>
      <label>
        Geplantes Ende
        <DateField label="Geplantes Ende" value={project.endDate} disabled={locked} onChange={(endDate) => change({ endDate })} problems={problems} />
      </label>
      <label className="span-2">
        Projektbeschreibung
        <textarea rows={3} value={project.description} disabled={locked} onChange={(event) => change({ description: event.target.value })} />
      </label>
    </div>
  );
}
