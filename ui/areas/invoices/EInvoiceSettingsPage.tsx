import { Save } from "lucide-react";
import { useEffect, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { errorText } from "../../lib/errorText";
import { getEInvoiceSettings, saveEInvoiceSettings, type EInvoiceSettings } from "./eInvoiceSettings";

// The firm's master data for electronic invoices and SEPA transfers, saved as
// one record.

type Field = keyof EInvoiceSettings;

interface FieldSpec {
  field: Field;
  label: string;
  placeholder?: string;
  multiLine?: boolean;
}

const SECTIONS: ReadonlyArray<readonly [string, readonly FieldSpec[]]> = [
  [
    "Unternehmensdaten",
    [
      { field: "companyName", label: "Firmenname" },
      { field: "email", label: "E-Mail" },
      { field: "street", label: "Straße" },
      { field: "postalCode", label: "PLZ" },
      { field: "city", label: "Ort" },
      { field: "countryCode", label: "Ländercode", placeholder: "DE" },
    ],
  ],
  [
    "Steuerdaten",
    [
      { field: "taxNumber", label: "Steuernummer" },
      { field: "vatId", label: "USt-IdNr.", placeholder: "DE..." },
    ],
  ],
  [
    "Bankverbindung",
    [
      { field: "iban", label: "IBAN" },
      { field: "bic", label: "BIC" },
      { field: "bankName", label: "Bank" },
    ],
  ],
  [
    "Zahlung & öffentliche Auftraggeber",
    [
      { field: "buyerReferenceDefault", label: "Standard-Leitweg-ID / Buyer Reference" },
      { field: "paymentTerms", label: "Zahlungsbedingungen", multiLine: true },
    ],
  ],
];

export const eInvoiceSaveFailedText = "E-Rechnungs-Einstellungen konnten nicht gespeichert werden:";

export function EInvoiceSettingsPage() {
  const [settings, setSettings] = useState<EInvoiceSettings | null>(null);
  // As loaded or last stored: what leaving the page compares with.
  const [stored, setStored] = useState<EInvoiceSettings | null>(null);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    let active = true;
    getEInvoiceSettings().then(
      (loaded) => {
        if (!active) return;
        setSettings(loaded);
        setStored(loaded);
      },
      // The loading text stays: there is nothing to edit.
      (cause) => console.error("E-Rechnungs-Einstellungen konnten nicht geladen werden:", cause),
    );
    return () => {
      active = false;
    };
  }, []);

  async function save(): Promise<boolean> {
    if (!settings) return true;
    setError("");
    try {
      await saveEInvoiceSettings(settings);
      setStored(settings);
      setSaved(true);
      return true;
    } catch (cause) {
      console.error(eInvoiceSaveFailedText, cause);
      setSaved(false);
      setError(`${eInvoiceSaveFailedText} ${errorText(cause)}`);
      return false;
    }
  }

  const unsaved = useUnsavedChanges({
    dirty: () => settings !== null && !sameEntries(stored, settings),
    save,
    what: "den E-Rechnungs-Einstellungen",
  });

  if (!settings) return <div className="einvoice-settings">Lade E-Rechnungs-Einstellungen…</div>;

  function change(field: Field, value: string) {
    setSettings((current) => (current ? { ...current, [field]: value } : current));
    setSaved(false);
  }

  return (
    <div className="einvoice-settings">
      <div className="page-heading">
        <div>
          <h1>E-Rechnung</h1>
          <p>Firmen-, Steuer- und Zahlungsdaten für elektronische Rechnungen.</p>
        </div>
      </div>
      <ErrorAlert message={error} />
      {unsaved.prompt}
      <div className="settings-card einvoice-settings-card">
        {SECTIONS.map(([title, fields]) => (
          <section key={title}>
            <h2>{title}</h2>
            <div className="form-grid">
              {fields.map(({ field, label, placeholder, multiLine }) => (
                <label key={field} className={multiLine ? "span-2" : undefined}>
                  {label}
                  {multiLine ? (
                    <textarea value={settings[field]} rows={3} onChange={(e) => change(field, e.target.value)} />
                  ) : (
                    <input
                      type="text"
                      value={settings[field]}
                      placeholder={placeholder}
                      onChange={(e) => change(field, e.target.value)}
                    />
                  )}
                </label>
              ))}
            </div>
          </section>
        ))}
        <div className="einvoice-note">
          Vor dem XML-Export prüft Lasuro-Ruvuva die wichtigsten Stammdaten. Eine vollständige XRechnung-Konformität muss
          zusätzlich mit den offiziellen Prüfregeln validiert werden.
        </div>
        <div>
          <button type="button" className="primary-button" onClick={() => void save()}>
            <Save size={18} aria-hidden="true" /> Speichern
          </button>
          {saved && (
            <span className="saved-note" role="status">
              gespeichert
            </span>
          )}
        </div>
      </div>
    </div>
  );
}
