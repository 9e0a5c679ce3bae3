import { Building2, FolderKanban, History, MapPin, Plus, Users } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { formatDisplayDateTime, nowIso } from "../../lib/format";
import { errorText } from "../../lib/errorText";
import {
  CustomerListNotReloadedError,
  deleteCustomerAddressWithHistory,
  listCustomerAddresses,
  listCustomerHistory,
  saveCustomerAddressWithHistory,
  type Customer,
  type CustomerAddress,
  type CustomerAddressKind,
  type CustomerContact,
  type CustomerHistoryEntry,
} from "./customers";
import { deleteCustomerContactWithHistory, listCustomerContacts, saveCustomerContactWithHistory } from "./customerContacts";
import { newAddressRecord, newContactRecord } from "./newCustomerRecords";
import { listCustomerInvoices, type Invoice } from "../invoices/invoices";
import { listCustomerProjects, projectStatusLabel, type Project } from "../projects/projects";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";

// The customer file ("Kundenakte"): master data, contact persons, addresses,
// history and projects of one customer. The master record is saved through the
// root; contacts and addresses the file writes itself.

export type CustomerFileTab = "master" | "contacts" | "addresses" | "history" | "projects";

const DASH = "—";

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The first failing rule, or "" when the record may be saved.
export function validateCustomer(customer: Customer): string {
  if (customer.type === "company" && customer.company.trim() === "") {
    return "Bei einer Firma ist der Firmenname erforderlich.";
  }
  if (customer.type === "private" && customer.lastName.trim() === "") {
    return "Bei einer Privatperson ist der Nachname erforderlich.";
  }
  if (customer.email !== "" && !EMAIL_PATTERN.test(customer.email)) {
    return "Bitte geben Sie eine gültige E-Mail-Adresse ein.";
  }
  return "";
}

export function customerFileTitle(customer: Customer): string {
  if (customer.type === "company") return customer.company || "Neue Firma";
  return `${customer.firstName} ${customer.lastName}`.trim() || "Neuer Kunde";
}

const addressKindLabels: Record<CustomerAddressKind, string> = {
  main: "Hauptadresse",
  billing: "Rechnungsadresse",
  site: "Baustelle",
  other: "Weitere Adresse",
};

interface FileLists {
  contacts: CustomerContact[];
  addresses: CustomerAddress[];
  history: CustomerHistoryEntry[];
}

async function loadFileLists(customerId: string): Promise<FileLists> {
  const [contacts, addresses, history] = await Promise.all([
    listCustomerContacts(customerId),
    listCustomerAddresses(customerId),
    listCustomerHistory(customerId),
  ]);
  return { contacts, addresses, history };
}

export interface CustomerFileProps {
  // The record the file opens on; the file edits its own copy.
  customer: Customer;
  // Whether the root's list holds the record: only then are the other tabs open.
  stored: boolean;
  onSave: (customer: Customer) => Promise<void>;
  onOpenProject: (projectId: string) => void;
  onClose: () => void;
}

export function CustomerFile({ customer, stored, onSave, onOpenProject, onClose }: CustomerFileProps) {
  const [record, setRecord] = useState<Customer>(customer);
  const [tab, setTab] = useState<CustomerFileTab>("master");
  const [contacts, setContacts] = useState<CustomerContact[]>([]);
  const [addresses, setAddresses] = useState<CustomerAddress[]>([]);
  const [history, setHistory] = useState<CustomerHistoryEntry[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  const [invoices, setInvoices] = useState<Invoice[]>([]);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  // The record and its cards as loaded or last stored: what closing compares.
  const [storedRecord, setStoredRecord] = useState<Customer>(customer);
  const [storedContacts, setStoredContacts] = useState<CustomerContact[]>([]);
  const [storedAddresses, setStoredAddresses] = useState<CustomerAddress[]>([]);
  // A refusal shows at the top of the scrolling body, which the user has
  // usually scrolled away from to reach the button; it is brought into view.
  const errorPlace = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) errorPlace.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);
  // Answers for a record that is no longer open must not land in this one.
  const openId = useRef(record.id);
  openId.current = record.id;

  const customerId = record.id;

  useEffect(() => {
    let current = true;
    Promise.all([loadFileLists(customerId), listCustomerProjects(customerId), listCustomerInvoices(customerId)]).then(
      ([lists, customerProjects, customerInvoices]) => {
        if (!current) return;
        setContacts(lists.contacts);
        setAddresses(lists.addresses);
        setStoredContacts(lists.contacts);
        setStoredAddresses(lists.addresses);
        setHistory(lists.history);
        setProjects(customerProjects);
        setInvoices(customerInvoices);
      },
      (failure: unknown) => {
        if (!current) return;
        console.error("Kundenakte konnte nicht geladen werden:", failure);
        setError(`Kundenakte konnte nicht geladen werden: ${errorText(failure)}`);
      },
    );
    return () => {
      current = false;
    };
  }, [customerId]);

  // Reloading replaces every card by the stored state.
  const reloadLists = useCallback(async (id: string) => {
    const lists = await loadFileLists(id);
    if (openId.current !== id) return;
    setContacts(lists.contacts);
    setAddresses(lists.addresses);
    setStoredContacts(lists.contacts);
    setStoredAddresses(lists.addresses);
    setHistory(lists.history);
  }, []);

  // Runs one write of the file; a failure shows behind its prefix and leaves
  // the cards as they are. A write that succeeds clears an earlier failure,
  // which would otherwise stand beside the saved card as if it had failed.
  async function attempt(prefix: string, work: () => Promise<void>): Promise<boolean> {
    try {
      await work();
      if (openId.current === customerId) setError("");
      return true;
    } catch (failure) {
      console.error(prefix, failure);
      if (openId.current === customerId) setError(`${prefix}: ${errorText(failure)}`);
      return false;
    }
  }

  // A card's write, then the file read afresh on its own: a failed reading
  // must not report a stored card as unsaved.
  async function attemptWrite(prefix: string, write: () => Promise<void>): Promise<boolean> {
    if (!(await attempt(prefix, write))) return false;
    await attempt("Gespeichert, aber die Kundenakte konnte nicht neu geladen werden", () => reloadLists(customerId));
    return true;
  }

  function update<K extends keyof Customer>(field: K, value: Customer[K]) {
    setRecord((current) => ({ ...current, [field]: value }));
  }

  async function saveMaster(): Promise<boolean> {
    if (saving) return false;
    const problem = validateCustomer(record);
    if (problem) {
      setError(problem);
      return false;
    }
    setSaving(true);
    const toSave = { ...record, updatedAt: nowIso() };
    let saved = false;
    const reload: { failure: CustomerListNotReloadedError | null } = { failure: null };
    await attempt("Kunde konnte nicht gespeichert werden", async () => {
      try {
        await onSave(toSave);
      } catch (failure) {
        if (!(failure instanceof CustomerListNotReloadedError)) throw failure;
        reload.failure = failure;
      }
      saved = true;
      setRecord((current) => (current.id === toSave.id ? { ...current, updatedAt: toSave.updatedAt } : current));
      setStoredRecord(toSave);
      setError("");
    });
    setSaving(false);
    if (!saved) return false;
    // The root has written "Kunde angelegt" or "Kundendaten geändert"; the
    // history tab shows it without reopening the file. Contacts and addresses
    // are not reloaded, so unsaved cards stay.
    await attempt("Historie konnte nicht geladen werden", async () => {
      const entries = await listCustomerHistory(toSave.id);
      if (openId.current === toSave.id) setHistory(entries);
    });
    // Stored all the same: saying so keeps the user from saving it twice.
    if (reload.failure !== null && openId.current === toSave.id) {
      console.error("Kundenliste nach dem Speichern nicht gelesen:", reload.failure.reason);
      setError(`Gespeichert, aber die Kundenliste konnte nicht neu geladen werden: ${errorText(reload.failure)}`);
    }
    return true;
  }

  function editContact(id: string, field: keyof CustomerContact, value: string) {
    setContacts((list) => list.map((contact) => (contact.id === id ? { ...contact, [field]: value } : contact)));
  }

  async function saveContact(contact: CustomerContact): Promise<boolean> {
    if (contact.lastName.trim() === "") {
      setError("Beim Ansprechpartner ist der Nachname erforderlich.");
      return false;
    }
    return attemptWrite("Ansprechpartner konnte nicht gespeichert werden", async () => {
      await saveCustomerContactWithHistory({ ...contact, updatedAt: nowIso() });
    });
  }

  async function removeContact(contact: CustomerContact) {
    await attemptWrite("Ansprechpartner konnte nicht gelöscht werden", async () => {
      await deleteCustomerContactWithHistory(contact);
    });
  }

  function editAddress(id: string, field: keyof CustomerAddress, value: string) {
    setAddresses((list) => list.map((address) => (address.id === id ? { ...address, [field]: value } : address)));
  }

  async function saveAddress(address: CustomerAddress): Promise<boolean> {
    return attemptWrite("Adresse konnte nicht gespeichert werden", async () => {
      await saveCustomerAddressWithHistory({ ...address, updatedAt: nowIso() });
    });
  }

  async function removeAddress(address: CustomerAddress) {
    await attemptWrite("Adresse konnte nicht gelöscht werden", async () => {
      await deleteCustomerAddressWithHistory(address);
    });
  }

  const tabs: { id: CustomerFileTab; label: string; icon: ReactNode }[] = [
    { id: "master", label: " Stammdaten", icon: <Building2 size={16} aria-hidden="true" /> },
    { id: "contacts", label: " Ansprechpartner", icon: <Users size={16} aria-hidden="true" /> },
    { id: "addresses", label: " Adressen", icon: <MapPin size={16} aria-hidden="true" /> },
    { id: "history", label: " Historie", icon: <History size={16} aria-hidden="true" /> },
    { id: "projects", label: " Projekte", icon: <FolderKanban size={16} aria-hidden="true" /> },
  ];
  const activeTab = stored ? tab : "master";

  const changedCards = <T extends { id: string }>(cards: readonly T[], storedCards: readonly T[]) =>
    cards.filter((card) => !sameEntries(card, storedCards.find((candidate) => candidate.id === card.id)));
  const masterChanged = !sameEntries(storedRecord, record);
  // Saving before leaving stores the master data and every changed card, each
  // through its own save with its own checks.
  const unsaved = useUnsavedChanges({
    dirty: masterChanged || changedCards(contacts, storedContacts).length > 0 || changedCards(addresses, storedAddresses).length > 0,
    save: async () => {
      if (masterChanged && !(await saveMaster())) return false;
      for (const contact of changedCards(contacts, storedContacts)) if (!(await saveContact(contact))) return false;
      for (const address of changedCards(addresses, storedAddresses)) if (!(await saveAddress(address))) return false;
      return true;
    },
    what: `Kunde Nr. ${record.customerNumber}`,
  });
  const close = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) onClose();
    });
  };

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal customer-file" role="dialog" aria-modal="true" aria-labelledby="customer-file-title">
        <ModalHeader titleId="customer-file-title" title={customerFileTitle(record)} subtitle={`Kunde Nr. ${record.customerNumber}`} onClose={close} />
        {unsaved.prompt}
        <div className="customer-tabs" role="tablist">
          {tabs.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={activeTab === entry.id}
              data-tab={entry.id}
              className={activeTab === entry.id ? "active-tab" : undefined}
              disabled={entry.id !== "master" && !stored}
              onClick={() => setTab(entry.id)}
            >
              {entry.icon}
              {entry.label}
            </button>
          ))}
        </div>
        <div className="modal-body form-body">
          <div ref={errorPlace}>
            <ErrorAlert message={error} />
          </div>
          {activeTab === "master" && (
            <MasterTab record={record} saving={saving} update={update} onSave={() => void saveMaster()} onClose={close} />
          )}
          {activeTab === "contacts" && (
            <section className="submodule">
              <div className="submodule-head">
                <h3>Ansprechpartner</h3>
                <button type="button" className="secondary-button" onClick={() => setContacts((list) => [...list, newContactRecord(customerId)])}>
                  <Plus size={16} aria-hidden="true" /> Ansprechpartner
                </button>
              </div>
              {contacts.length === 0 && <p className="empty-state">Noch keine Ansprechpartner vorhanden.</p>}
              {contacts.map((contact) => (
                <div className="nested-card" key={contact.id} data-contact-id={contact.id}>
                  <div className="nested-grid">
                    {(
                      [
                        ["Vorname", "firstName"],
                        ["Nachname", "lastName"],
                        ["Funktion", "role"],
                        ["Telefon", "phone"],
                        ["Mobil", "mobile"],
                        ["E-Mail", "email"],
                      ] as const
                    ).map(([label, field]) => (
                      <label key={field}>
                        {label}
                        <input value={contact[field]} onChange={(event) => editContact(contact.id, field, event.target.value)} />
                      </label>
                    ))}
                  </div>
                  <div className="nested-actions">
                    <button type="button" className="secondary-button" onClick={() => removeContact(contact)}>
                      Löschen
                    </button>
                    <button type="button" className="primary-button" onClick={() => saveContact(contact)}>
                      Speichern
                    </button>
                  </div>
                </div>
              ))}
            </section>
          )}
          {activeTab === "addresses" && (
            <section className="submodule">
              <div className="submodule-head">
                <h3>Adressen &amp; Baustellen</h3>
                <button type="button" className="secondary-button" onClick={() => setAddresses((list) => [...list, newAddressRecord(customerId)])}>
                  <Plus size={16} aria-hidden="true" /> Adresse
                </button>
              </div>
              {addresses.length === 0 && <p className="empty-state">Noch keine zusätzlichen Adressen vorhanden.</p>}
              {addresses.map((address) => (
                <div className="nested-card" key={address.id} data-address-id={address.id}>
                  <div className="nested-grid">
                    <label>
                      Art
                      <select value={address.kind} onChange={(event) => editAddress(address.id, "kind", event.target.value)}>
                        {(Object.keys(addressKindLabels) as CustomerAddressKind[]).map((kind) => (
                          <option key={kind} value={kind}>
                            {addressKindLabels[kind]}
                          </option>
                        ))}
                      </select>
                    </label>
                    <label>
                      Bezeichnung
                      <input
                        value={address.label}
                        placeholder="z. B. Neubau Mustermann"
                        onChange={(event) => editAddress(address.id, "label", event.target.value)}
                      />
                    </label>
                    {(
                      [
                        ["Straße", "street"],
                        ["Hausnummer", "houseNumber"],
                        ["PLZ", "postalCode"],
                        ["Ort", "city"],
                      ] as const
                    ).map(([label, field]) => (
                      <label key={field}>
                        {label}
                        <input value={address[field]} onChange={(event) => editAddress(address.id, field, event.target.value)} />
                      </label>
                    ))}
                  </div>
                  <div className="nested-actions">
                    <button type="button" className="secondary-button" onClick={() => removeAddress(address)}>
                      Löschen
                    </button>
                    <button type="button" className="primary-button" onClick={() => saveAddress(address)}>
                      Speichern
                    </button>
                  </div>
                </div>
              ))}
            </section>
          )}
          {activeTab === "history" && (
            <section className="submodule">
              {history.length === 0 ? (
                <p className="empty-state">Noch keine Einträge vorhanden.</p>
              ) : (
                <div className="history-list">
                  {history.map((entry) => (
                    <div className="history-entry" key={entry.id}>
                      <strong>{entry.title}</strong>
                      <small>{formatDisplayDateTime(entry.createdAt)}</small>
                      {entry.details && <div style={{ marginTop: 4 }}>{entry.details}</div>}
                    </div>
                  ))}
                </div>
              )}
            </section>
          )}
          {activeTab === "projects" && (
            <ProjectsTab projects={projects} invoices={invoices} onOpenProject={onOpenProject} />
          )}
        </div>
      </div>
    </div>
  );
}

interface MasterTabProps {
  record: Customer;
  saving: boolean;
  update: <K extends keyof Customer>(field: K, value: Customer[K]) => void;
  onSave: () => void;
  onClose: () => void;
}

function MasterTab({ record, saving, update, onSave, onClose }: MasterTabProps) {
  const text = (label: string, field: "salutation" | "firstName" | "lastName" | "street" | "houseNumber" | "postalCode" | "city" | "phone" | "mobile" | "email", wide = false) => (
    <label className={wide ? "span-2" : undefined}>
      {label}
      <input value={record[field]} onChange={(event) => update(field, event.target.value)} />
    </label>
  );
  return (
    <form
      className="form-grid"
      onSubmit={(event) => {
        event.preventDefault();
        onSave();
      }}
    >
      <label>
        Kundenart
        <select value={record.type} onChange={(event) => update("type", event.target.value === "company" ? "company" : "private")}>
          <option value="private">Privatperson</option>
          <option value="company">Firma</option>
        </select>
      </label>
      <label>
        Kundennummer
        <input value={record.customerNumber} readOnly disabled />
      </label>
      {record.type === "company" && (
        <label className="span-2">
          Firma
          <input value={record.company} onChange={(event) => update("company", event.target.value)} />
        </label>
      )}
      {text("Anrede", "salutation", true)}
      {text("Vorname", "firstName")}
      {text("Nachname", "lastName")}
      {text("Straße", "street")}
      {text("Hausnummer", "houseNumber")}
      {text("PLZ", "postalCode")}
      {text("Ort", "city")}
      {text("Telefon", "phone")}
      {text("Mobil", "mobile")}
      {text("E-Mail", "email", true)}
      <label className="span-2">
        Notizen
        <textarea rows={4} value={record.notes} onChange={(event) => update("notes", event.target.value)} />
      </label>
      <label className="span-2 checkbox-label">
        <input type="checkbox" checked={record.goodCustomer} onChange={(event) => update("goodCustomer", event.target.checked)} />
        {" Kunde gut"}
      </label>
      <div className="modal-footer span-2">
        <button type="button" className="secondary-button" onClick={onClose}>
          Schließen
        </button>
        <button type="submit" className="primary-button" disabled={saving}>
          Speichern
        </button>
      </div>
    </form>
  );
}

interface ProjectsTabProps {
  projects: readonly Project[];
  invoices: readonly Invoice[];
  onOpenProject: (projectId: string) => void;
}

function ProjectsTab({ projects, invoices, onOpenProject }: ProjectsTabProps) {
  return (
    <section className="submodule">
      <div className="submodule-head">
        <h3>Projekte des Kunden</h3>
        <span className="muted">{projects.length} Projekt(e)</span>
      </div>
      {projects.length === 0 ? (
        <p className="empty-state">Für diesen Kunden sind noch keine Projekte vorhanden.</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>Nr.</th>
              <th>Projekt</th>
              <th>Angebot</th>
              <th>Rechnungen</th>
              <th>Status</th>
              <th>Aktion</th>
            </tr>
          </thead>
          <tbody>
            {projects.map((project) => {
              const projectInvoices = invoices
                .filter((invoice) => invoice.projectId === project.id)
                .sort((a, b) => b.invoiceNumber - a.invoiceNumber)
                .map((invoice) => `Rechnung ${invoice.invoiceNumber}`);
              return (
                <tr key={project.id}>
                  <td>{project.projectNumber}</td>
                  <td>{project.title ? <strong>{project.title}</strong> : DASH}</td>
                  <td>{project.quoteNumber != null ? `Angebot ${project.quoteNumber}` : DASH}</td>
                  <td>{projectInvoices.length > 0 ? projectInvoices.join(", ") : DASH}</td>
                  <td>{projectStatusLabel(project.status)}</td>
                  <td>
                    <button type="button" className="secondary-button" onClick={() => onOpenProject(project.id)}>
                      Öffnen
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </section>
  );
}
