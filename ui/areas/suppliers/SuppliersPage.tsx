import { Plus, Save } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { ibanWarning, listSuppliers, saveSupplier, type Supplier, type SupplierInput } from "./suppliers";

// Supplier master data with bank details and creditor account. The name is
// the key a save finds a supplier by, so a renamed supplier is refused by the
// store and the form stays open with the message.

export type SupplierForm = Omit<SupplierInput, "active"> & Required<Omit<SupplierInput, "id" | "active">>;

export function emptySupplierForm(): SupplierForm {
  return { name: "", street: "", postalCode: "", city: "", countryCode: "DE", iban: "", bic: "", email: "", creditorAccount: "" };
}

const FORM_FIELDS: readonly { key: keyof Omit<SupplierForm, "id" | "countryCode">; placeholder: string }[] = [
  { key: "name", placeholder: "Name" },
  { key: "street", placeholder: "Straße" },
  { key: "postalCode", placeholder: "PLZ" },
  { key: "city", placeholder: "Ort" },
  { key: "iban", placeholder: "IBAN" },
  { key: "bic", placeholder: "BIC" },
  { key: "email", placeholder: "E-Mail" },
  { key: "creditorAccount", placeholder: "Kreditorenkonto" },
];

function placeText(supplier: Supplier): string {
  return `${supplier.postalCode} ${supplier.city}`.trim();
}

export function SuppliersPage() {
  const [message, setMessage] = useState("");
  const [form, setForm] = useState<SupplierForm | null>(null);
  // The form as opened or last stored: what leaving it compares with.
  const [openedForm, setOpenedForm] = useState<SupplierForm | null>(null);
  const [suppliers, reload] = useReloadingList(listSuppliers, "Lieferanten konnten nicht geladen werden:", setMessage);
  const unsaved = useUnsavedChanges({
    dirty: form !== null && !sameEntries(openedForm, form),
    save,
    what: form && form.name.trim() !== "" ? `Lieferant ${form.name}` : "dem Lieferanten",
  });
  const { confirmLeave } = unsaved;

  const open = useCallback(
    (fields: SupplierForm) => {
      void confirmLeave().then((mayLeave) => {
        if (!mayLeave) return;
        setForm(fields);
        setOpenedForm(fields);
        setMessage("");
      });
    },
    [confirmLeave],
  );

  const edit = useCallback(
    (supplier: Supplier) => {
      const { active: _active, ...fields } = supplier;
      open(fields);
    },
    [open],
  );

  const columns = useMemo<ListTableColumn<Supplier>[]>(
    () => [
      {
        header: "Lieferant",
        title: (s) => s.name,
        cell: (s) => (
          <button type="button" className="link-button supplier-open" onClick={() => edit(s)}>
            {s.name}
          </button>
        ),
      },
      { header: "Ort", width: "17%", title: placeText, cell: placeText },
      { header: "IBAN", width: "31%", title: (s) => s.iban, cell: (s) => s.iban },
      { header: "BIC", width: "16%", cell: (s) => s.bic },
      { header: "Kreditor", width: "10%", cell: (s) => s.creditorAccount },
    ],
    [edit],
  );

  // True once the supplier is stored and the form closed.
  async function save(): Promise<boolean> {
    if (!form) return true;
    if (form.name.trim() === "") {
      setMessage("Bitte geben Sie den Namen des Lieferanten ein.");
      return false;
    }
    try {
      await saveSupplier(form);
    } catch (error) {
      console.error("Lieferant konnte nicht gespeichert werden:", error);
      setMessage(`Lieferant konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    }
    setForm(null);
    setOpenedForm(null);
    setMessage("");
    await reload();
    return true;
  }

  return (
    <div className="suppliers-page">
      <div className="page-heading">
        <div>
          <h1>Lieferanten</h1>
          <p>Lieferantenstammdaten einschließlich Bankverbindung und Kreditorenkonto.</p>
        </div>
        <button
          type="button"
          className="primary-button"
          onClick={() => open(emptySupplierForm())}
        >
          <Plus size={18} aria-hidden="true" /> Lieferant
        </button>
      </div>
      <ErrorAlert message={message} />
      {form && (
        <div className="card supplier-form">
          <div className="supplier-form-grid">
            {FORM_FIELDS.map(({ key, placeholder }) => (
              <input
                key={key}
                type="text"
                aria-label={placeholder}
                placeholder={placeholder}
                value={form[key]}
                onChange={(event) => setForm({ ...form, [key]: event.target.value })}
              />
            ))}
          </div>
          {ibanWarning(form.iban) && (
            <p className="iban-warning" role="status">
              {ibanWarning(form.iban)} Speichern ist möglich; überwiesen werden kann erst nach der Korrektur.
            </p>
          )}
          <div className="supplier-form-actions">
            <button type="button" className="primary-button" onClick={() => void save()}>
              <Save size={18} aria-hidden="true" /> Speichern
            </button>
          </div>
        </div>
      )}
      {unsaved.prompt}
      <div className="table-card suppliers-table">
        <ListTable rows={suppliers} columns={columns} rowKey={(s) => s.id} label="Lieferanten" />
      </div>
    </div>
  );
}
