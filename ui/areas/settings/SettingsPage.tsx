import { useEffect, useState } from "react";
import { NumberField } from "../../components/NumberField";
import { getPdfOutputFolder, setPdfOutputFolder, type CompanySettings } from "../../db/companySettings";
import { openFileDialog } from "../../documents/fileExchange";
import { errorText } from "../../lib/errorText";
import { PrintLetterheadSection, type PrintLetterheadProps } from "./PrintLetterheadSection";
import { CardTitle, DefaultTextsCard, TextBlocksCard } from "./settingsTextCards";

// The firm's master data, the PDF folder and the settings other areas read:
// letterhead and printing, default document texts and text blocks. The four
// values the root keeps change only through its callbacks.

export interface SettingsPageProps extends PrintLetterheadProps {
  companySettings: CompanySettings;
  onCompanySettingsChange: (settings: CompanySettings) => void;
}

type TextField = Exclude<keyof CompanySettings, "standardVatRate">;

const COMPANY_INPUTS: ReadonlyArray<readonly [keyof CompanySettings, string]> = [
  ["companyName", "Firmenname"],
  ["owner", "Inhaber"],
  ["street", "Straße"],
  ["houseNumber", "Hausnummer"],
  ["postalCode", "PLZ"],
  ["city", "Ort"],
  ["phone", "Telefon"],
  ["email", "E-Mail"],
  ["website", "Webseite"],
  ["taxNumber", "Steuernummer"],
  ["vatId", "USt-ID"],
  ["standardVatRate", "Standard-Mehrwertsteuer (%)"],
  ["bankName", "Bankname"],
  ["iban", "IBAN"],
  ["bic", "BIC"],
];

function PdfFolderCard() {
  const [folder, setFolder] = useState("");
  const [message, setMessage] = useState("");

  useEffect(() => {
    let alive = true;
    getPdfOutputFolder().then(
      (stored) => alive && setFolder(stored),
      (error) => alive && setMessage(`PDF-Ordner konnte nicht geladen werden: ${errorText(error)}`),
    );
    return () => {
      alive = false;
    };
  }, []);

  async function chooseFolder() {
    setMessage("");
    try {
      const chosen = await openFileDialog({ directory: true, multiple: false, title: "Ordner für PDF-Dateien auswählen" });
      if (typeof chosen !== "string" || chosen === "") return;
      await setPdfOutputFolder(chosen);
      setFolder(chosen);
      setMessage("PDF-Speicherordner wurde gespeichert.");
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  async function resetFolder() {
    try {
      await setPdfOutputFolder("");
      setFolder("");
      setMessage("PDF-Speicherordner wurde zurückgesetzt.");
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  return (
    <section className="settings-card">
      <CardTitle title="PDF-Speicherordner" text="Standardordner für gespeicherte PDF-Ausdrucke." />
      <label>
        Ordner für PDF-Dateien
        <input readOnly value={folder} placeholder="Kein Standardordner ausgewählt" />
      </label>
      <div className="settings-actions">
        <button type="button" className="primary-button" onClick={() => void chooseFolder()}>
          Ordner auswählen
        </button>
        <button type="button" className="secondary-button" disabled={!folder} onClick={() => void resetFolder()}>
          Zurücksetzen
        </button>
      </div>
      {message ? <p className="muted">{message}</p> : null}
    </section>
  );
}

export function SettingsPage(props: SettingsPageProps) {
  const { companySettings, onCompanySettingsChange, settingsLoaded } = props;
  const locked = !settingsLoaded;

  function changeField(field: TextField, text: string) {
    onCompanySettingsChange({ ...companySettings, [field]: text });
  }

  return (
    <div className="settings-page">
      <div className="page-heading">
        <div>
          <h1>Einstellungen</h1>
          <p>Grundlegende Einstellungen für Lasuro-Ruvuva.</p>
        </div>
      </div>

      <section className="settings-card">
        <CardTitle title="Firmendaten" text="Stammdaten für Rechnungen, Angebote und Dokumente." />
        {locked ? (
          <div className="error-box" role="alert">
            Firmendaten, Briefkopf-Grafik, Fußzeile und Briefpapier-Auswahl konnten beim Start nicht geladen werden. Sie sind gesperrt, damit
            die gespeicherten Werte nicht mit leeren Feldern überschrieben werden. Bitte Lasuro-Ruvuva neu starten.
          </div>
        ) : null}
        <div className="settings-grid">
          {COMPANY_INPUTS.map(([field, label]) =>
            field === "standardVatRate" ? (
              <label key={field}>
                {label}
                {/* Stored at once: only an entry the field reads reaches the settings. */}
                <NumberField
                  label={label}
                  min={0}
                  max={100}
                  decimals={2}
                  emptyAsZero
                  disabled={locked}
                  value={companySettings.standardVatRate}
                  onChange={(rate) => onCompanySettingsChange({ ...companySettings, standardVatRate: rate ?? 0 })}
                />
              </label>
            ) : (
              <label key={field}>
                {label}
                <input value={companySettings[field as TextField]} disabled={locked} onChange={(event) => changeField(field as TextField, event.target.value)} />
              </label>
            ),
          )}
        </div>
        <hr />
        <PrintLetterheadSection
          letterheadMode={props.letterheadMode}
          onLetterheadModeChange={props.onLetterheadModeChange}
          companyLogoPath={props.companyLogoPath}
          onCompanyLogoChange={props.onCompanyLogoChange}
          footerText={props.footerText}
          onFooterTextChange={props.onFooterTextChange}
          settingsLoaded={settingsLoaded}
        />
      </section>

      <PdfFolderCard />
      <DefaultTextsCard />
      <TextBlocksCard />
    </div>
  );
}
